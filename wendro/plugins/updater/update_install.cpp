#include "wendro/plugins/updater/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "wendro/core/utf8.h"
#include "wendro/plugins/updater/archive_library.h"
#include "wendro/plugins/updater/os_error.h"
#include "wendro/plugins/updater/program_run.h"
#include "wendro/plugins/updater/secret_text.h"
#include "wendro/plugins/updater/temp_place.h"

namespace wendro::plugins::updater {

namespace {

constexpr std::string_view kPasswordPrompt = "Enter your password to install the update:";

// The password from zenity, else from kdialog; none when both are refused or missing.
// Every copy of it is wiped: the dialogs' output here, the buffers of the capture in
// run_program, and the password itself when it goes.
std::optional<SecretText> ask_password() {
  auto zenity = run_program(
      "zenity",
      {"--password", "--title=Authentication Required", "--text=" + std::string(kPasswordPrompt)},
      ProgramStreams::CaptureOutput);
  if (zenity) {
    if (zenity->success()) return password_from_output(zenity->output);
    wipe_text(zenity->output);
  }
  auto kdialog = run_program("kdialog", {"--password", std::string(kPasswordPrompt)},
                             ProgramStreams::CaptureOutput);
  if (kdialog) {
    if (kdialog->success()) return password_from_output(kdialog->output);
    wipe_text(kdialog->output);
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
    const SecretText fed({password->view(), "\n"});
    password.reset();
    auto sudo =
        run_program("sudo", {"-S", "dpkg", "-i", file}, ProgramStreams::FeedInput, fed.view());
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

// The new program file while it is written: a file of its own beside the program (so on
// the same file system), which takes the program's place in one rename once its bytes are
// on the disk. Until then the program path holds the whole old program; from the rename on,
// the whole new one. Removed when it goes without having taken that place.
class NewProgramFile {
 public:
  static Result<NewProgramFile> create(const std::string& program_file) {
    const auto slash = program_file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : program_file.substr(0, slash);
    const std::string name =
        slash == std::string::npos ? program_file : program_file.substr(slash + 1);
    std::string path = (dir.empty() ? std::string() : dir) + "/." + name + ".wendro-new-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    return NewProgramFile(fd, std::move(path), dir.empty() ? "/" : dir);
  }
  NewProgramFile(NewProgramFile&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), path_(std::exchange(o.path_, {})), dir_(std::move(o.dir_)) {}
  NewProgramFile& operator=(NewProgramFile&&) = delete;
  ~NewProgramFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }

  Status write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  // Gives the file `mode` and flushes it to the disk; then it is complete.
  Status finish(mode_t mode) {
    if (::fchmod(fd_, mode) != 0) return os_error(errno);
    if (::fsync(fd_) != 0) return os_error(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return os_error(errno);
    return {};
  }

  // Puts the finished file in the program's place in one step, then flushes the directory
  // so that the new name survives a crash.
  Status take_place_of(const std::string& program_file, const ReplaceStepHook& step) {
    if (::rename(path_.c_str(), program_file.c_str()) != 0) return os_error(errno);
    path_.clear();
    if (step) step(ReplaceStep::Renamed);
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);  // best effort: the program is in place already
      ::close(dir);
    }
    return {};
  }

 private:
  NewProgramFile(int fd, std::string path, std::string dir)
      : fd_(fd), path_(std::move(path)), dir_(std::move(dir)) {}
  int fd_ = -1;
  std::string path_;
  std::string dir_;
};

// Unpacks the first regular-file entry named *.AppImage of a gzip+tar into `out`: its
// permissions, or none when no entry qualifies. Only regular files qualify: a directory or
// link entry must not become the program.
Result<std::optional<mode_t>> unpack_appimage(std::span<const std::uint8_t> bytes,
                                              NewProgramFile& out) {
  const Result<ArchiveLibrary>& library = process_archive();
  if (!library) return make_error(library.error());
  const ArchiveFunctions& a = library->functions();
  std::unique_ptr<archive, decltype(a.read_free)> reader(a.read_new(), a.read_free);
  if (!reader) return make_error("out of memory");
  a.read_support_filter_gzip(reader.get());
  a.read_support_format_tar(reader.get());
  if (a.read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::optional<mode_t>();  // no entry can be read
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = a.read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF || r == ARCHIVE_FATAL) break;
    if (r == ARCHIVE_RETRY) continue;  // this entry cannot be read: skip it
    const char* name = a.entry_pathname(entry);
    if (!name || a.entry_filetype(entry) != AE_IFREG || !has_appimage_extension(name)) continue;
    const mode_t mode = a.entry_perm(entry) & 0777;
    const int copied = a.read_data_into_fd(reader.get(), out.fd());
    if (copied != ARCHIVE_OK && copied != ARCHIVE_WARN) {
      const char* why = a.error_string(reader.get());
      return make_error(why ? why : "failed to unpack the archive entry");
    }
    return std::optional<mode_t>(mode);
  }
  return std::optional<mode_t>();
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
                        const Logger& log, const ReplaceStepHook& step) {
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
  // The backup is a second name of the old program: the program path itself is never
  // empty, so a process that dies part-way leaves the whole old program there. Where the
  // file system has no hard links the old program is still in place until the last step.
  const std::string backup = place.path() + "/current_app.AppImage";
  (void)::link(program_file.c_str(), backup.c_str());
  if (step) step(ReplaceStep::BackupKept);

  // The new program is written beside the old one; any failure before it takes the old
  // one's place leaves the old one untouched and removes the new file.
  auto created = NewProgramFile::create(program_file);
  if (!created) return make_error(created.error());
  NewProgramFile next = std::move(*created);
  if (step) step(ReplaceStep::NewFileOpened);

  const auto bytes = package.bytes();
  mode_t mode = saved_mode;
  if (bytes.size() >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08) {
    log.log(LogLevel::Debug, kLogTarget, "extracting AppImage");
    auto unpacked = unpack_appimage(bytes, next);
    if (!unpacked) return make_error(unpacked.error());
    if (!*unpacked) return make_error("binary for the current target not found in the archive");
    mode = **unpacked;
  } else {
    log.log(LogLevel::Debug, kLogTarget, "rewriting AppImage");
    if (auto written = next.write(bytes); !written) return written;
  }
  if (auto finished = next.finish(mode); !finished) return finished;
  if (step) step(ReplaceStep::NewFileWritten);
  if (auto placed = next.take_place_of(program_file, step); !placed) return placed;
  if (step) step(ReplaceStep::Done);
  return {};  // `place` goes on the way out, and the backup of the old program with it
}

Status install_update(const VerifiedPackage& package, const std::string& program_file,
                      const Logger& log, const PackageManagerPaths& paths) {
  if (choose_install_method(program_file, paths) == InstallMethod::DebPackage)
    return install_deb(package, program_file, log);
  return replace_appimage(package, program_file, log, {});
}

}  // namespace wendro::plugins::updater
