#include "wendro/plugins/updater/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "wendro/plugins/updater/os_error.h"
#include "wendro/plugins/updater/program_run.h"
#include "wendro/plugins/updater/temp_place.h"
#include "wendro/plugins/updater/utf8.h"

namespace wendro::plugins::updater {

namespace {

constexpr std::string_view kPasswordPrompt = "Enter your password to install the update:";

// Text of the password dialogs' output: invalid UTF-8 replaced, white space around it removed.
std::string password_text(const std::string& raw) {
  std::string out = utf8_lossy(raw);
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t b = 0, e = out.size();
  while (b < e && space(out[b])) ++b;
  while (e > b && space(out[e - 1])) --e;
  std::string password = out.substr(b, e - b);
  sodium_memzero(out.data(), out.size());
  return password;
}

// Clears a password's bytes before its memory goes.
struct Wipe {
  std::string& text;
  ~Wipe() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

// The password from zenity, else from kdialog; none when both are refused or missing.
std::optional<std::string> ask_password() {
  auto zenity = run_program(
      "zenity",
      {"--password", "--title=Authentication Required", "--text=" + std::string(kPasswordPrompt)},
      ProgramStreams::CaptureOutput);
  if (zenity) {
    Wipe wipe{zenity->output};
    if (zenity->success()) return password_text(zenity->output);
  }
  auto kdialog = run_program("kdialog", {"--password", std::string(kPasswordPrompt)},
                             ProgramStreams::CaptureOutput);
  if (kdialog) {
    Wipe wipe{kdialog->output};
    if (kdialog->success()) return password_text(kdialog->output);
  }
  return std::nullopt;
}

Status dpkg_install(const std::string& file, const Logger& log) {
  auto pkexec = run_program("pkexec", {"dpkg", "-i", file}, ProgramStreams::Inherit);
  if (pkexec && pkexec->success()) {
    log.log(LogLevel::Debug, kLogTarget, "installed deb with pkexec");
    return {};
  }
  if (auto password = ask_password()) {
    std::string fed = std::move(*password) + "\n";
    Wipe wipe_fed{fed};
    Wipe wipe_password{*password};
    auto sudo = run_program("sudo", {"-S", "dpkg", "-i", file}, ProgramStreams::FeedInput, fed);
    if (!sudo) return make_error(sudo.error());
    if (sudo->success()) {
      log.log(LogLevel::Debug, kLogTarget, "installed deb with GUI sudo");
      return {};
    }
  }
  auto sudo = run_program("sudo", {"dpkg", "-i", file}, ProgramStreams::Inherit);
  if (!sudo) return make_error(sudo.error());
  if (!sudo->success()) return make_error("Failed to install .deb package");
  log.log(LogLevel::Debug, kLogTarget, "installed deb with sudo");
  return {};
}

Status write_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode,
                  int extra_flags) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | extra_flags, mode);
  if (fd < 0) return os_error(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return os_error(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return os_error(errno);
  return {};
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Whether the path's last component has the extension "AppImage" (after its last ".",
// where a name that only begins with "." has none).
bool has_appimage_extension(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "AppImage";
}

enum class Unpacked { Installed, NotFound };

// Unpacks the first regular-file entry named *.AppImage of a gzip+tar to `target`. Only
// regular files qualify: a directory or link entry must not become the program path.
Result<Unpacked> unpack_appimage(std::span<const std::uint8_t> bytes, const std::string& target) {
  ArchivePtr reader(archive_read_new(), archive_read_free);
  if (!reader) return make_error("out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return Unpacked::NotFound;  // no entry can be read
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF || r == ARCHIVE_FATAL) break;
    if (r == ARCHIVE_RETRY) continue;  // this entry cannot be read: skip it
    const char* name = archive_entry_pathname(entry);
    if (!name || archive_entry_filetype(entry) != AE_IFREG || !has_appimage_extension(name))
      continue;
    const mode_t mode = archive_entry_perm(entry) & 0777;
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return os_error(errno);
    const int copied = archive_read_data_into_fd(reader.get(), fd);
    const int close_errno = ::close(fd) == 0 ? 0 : errno;
    if (copied != ARCHIVE_OK && copied != ARCHIVE_WARN) {
      const char* why = archive_error_string(reader.get());
      return make_error(why ? why : "failed to unpack the archive entry");
    }
    if (close_errno) return os_error(close_errno);
    if (::chmod(target.c_str(), mode) != 0) return os_error(errno);
    return Unpacked::Installed;
  }
  return Unpacked::NotFound;
}

}  // namespace

InstallMethod choose_install_method(const std::string& program_file,
                                    const PackageManagerPaths& paths) {
  if (!is_valid_utf8(program_file) || !program_file.starts_with("/usr"))
    return InstallMethod::AppImageReplacement;
  std::error_code ec;
  const bool dpkg_state = std::filesystem::exists(paths.dpkg_state, ec);
  const bool apt_config = std::filesystem::exists(paths.apt_config, ec);
  auto owned = run_program("dpkg", {"-S", program_file}, ProgramStreams::CaptureOutput);
  const bool known = owned && owned->success();
  return dpkg_state && apt_config && known ? InstallMethod::DebPackage
                                           : InstallMethod::AppImageReplacement;
}

Status install_deb(const VerifiedPackage& package, const std::string& program_file,
                   const Logger& log) {
  static constexpr std::string_view kDebSignature = "!<arch>\ndebian-binary";
  const auto bytes = package.bytes();
  if (bytes.size() < 21 || std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                            kDebSignature.size()) != kDebSignature) {
    log.warn(kLogTarget, "update is not a valid deb package");
    return make_error("invalid updater binary format");
  }
  TempDir place;
  std::string file;
  for (const auto& candidate : temp_candidates(program_file)) {
    auto dir = make_temp_dir(candidate, "wendro_deb_update");
    if (!dir) continue;
    file = dir->path() + "/package.deb";
    if (write_file(file, bytes, 0666, O_EXCL)) {
      place = std::move(*dir);
      break;
    }
    // `dir` goes here and takes the half-written file with it.
  }
  if (!place) return make_error("failed to create temporary directory");
  return dpkg_install(file, log);  // `place` is removed on the way out, whatever happened
}

Status replace_appimage(const VerifiedPackage& package, const std::string& program_file,
                        const Logger& log) {
  struct stat program {};
  if (::stat(program_file.c_str(), &program) != 0) return os_error(errno);

  TempDir place;
  for (const auto& candidate : temp_candidates(program_file)) {
    auto dir = make_temp_dir(candidate, "wendro_current_app");
    if (!dir) return make_error(dir.error());
    struct stat where {};
    if (::stat(dir->path().c_str(), &where) != 0) return os_error(errno);
    if (where.st_dev == program.st_dev) {
      place = std::move(*dir);
      break;
    }
  }
  if (!place) return make_error("temp directory is not on the same mount point as the AppImage");

  if (::chmod(place.path().c_str(), 0700) != 0) return os_error(errno);
  const mode_t saved_mode = program.st_mode & 07777;
  const std::string backup = place.path() + "/current_app.AppImage";
  if (::rename(program_file.c_str(), backup.c_str()) != 0) return os_error(errno);

  // From here on every failure puts the old program back.
  auto restore = [&](const std::string& why) -> Status {
    if (::rename(backup.c_str(), program_file.c_str()) != 0) {
      const int err = errno;
      // The old program now exists only as the backup: keep it and say where it is.
      const std::string kept = place.release();
      log.error(kLogTarget,
                "the previous program could not be moved back after a failed "
                "update; it is kept at " +
                    kept + "/current_app.AppImage");
      return os_error(err);
    }
    return make_error(why);
  };

  const auto bytes = package.bytes();
  if (bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08) {
    log.log(LogLevel::Debug, kLogTarget, "extracting AppImage");
    auto unpacked = unpack_appimage(bytes, program_file);
    if (!unpacked) return restore(unpacked.error());
    if (*unpacked == Unpacked::NotFound)
      return restore("binary for the current target not found in the archive");
    return {};
  }
  log.log(LogLevel::Debug, kLogTarget, "rewriting AppImage");
  if (auto written = write_file(program_file, bytes, 0666, 0); !written)
    return restore(written.error());
  if (::chmod(program_file.c_str(), saved_mode) != 0) return restore(os_error_text(errno));
  return {};
}

Status install_update(const VerifiedPackage& package, const std::string& program_file,
                      const Logger& log, const PackageManagerPaths& paths) {
  if (choose_install_method(program_file, paths) == InstallMethod::DebPackage)
    return install_deb(package, program_file, log);
  return replace_appimage(package, program_file, log);
}

}  // namespace wendro::plugins::updater
