/*
 * Runs the two ways of installing an update, dpkg under raised rights and rewriting the AppImage
 * file, against scratch directories and shell scripts that stand in for the system's programs. The
 * fixture points TMPDIR, XDG_CACHE_HOME and PATH at those directories, and the scripts append
 * their arguments to one calls file that the tests read back. Packages are signed and verified
 * before an install function gets them. Two tests fork: one to mount file systems apart from the
 * parent, one to kill a replacement at a chosen step. The last test checks that password buffers
 * are zeroed.
 */
#include "wendro/plugins/updater/update_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "tests/updater/signing_fixture.h"
#include "wendro/plugins/updater/secret_text.h"

namespace {

using namespace wendro::plugins::updater;
using wendro::test::read_file;
using wendro::test::SigningKey;
using wendro::test::TempDir;
using wendro::test::write_file;
namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty when the variable was not set, which differs from set to empty text: the destructor then
  // unsets it.
  std::optional<std::string> old_;
};

// Gathers log lines as "<level> <target>: <message>". The sink holds this object's address, so the
// object must stay where it was built and outlive the logger's use.
struct LogCapture {
  wendro::Logger logger;
  std::mutex mutex;
  std::vector<std::string> lines;
  LogCapture() {
    logger.set_sink(
        [this](wendro::LogLevel level, std::string_view target, std::string_view message) {
          std::lock_guard lock(mutex);
          lines.push_back(std::string(level == wendro::LogLevel::Debug  ? "debug "
                                      : level == wendro::LogLevel::Warn ? "warn "
                                                                        : "error ") +
                          std::string(target) + ": " + std::string(message));
        },
        wendro::LogLevel::Trace);
  }
};

// Puts a space after each name, so an empty directory gives "" and a single file gives
// "Kestrow.AppImage ". Directory order is unspecified, so exact comparison suits at most one
// entry.
std::string entries(const std::string& dir) {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir)) out += e.path().filename().string() + " ";
  return out;
}

class Install : public ::testing::Test {
 protected:
  // One key pair serves the whole suite. It is made here, before SetUp narrows PATH for the first
  // test.
  static void SetUpTestSuite() { key_ = new SigningKey(); }
  static void TearDownTestSuite() { delete key_; }

  void SetUp() override {
    tmp_ = scratch_.file("tmp");
    cache_ = scratch_.file("cache");
    bin_ = scratch_.file("bin");
    app_dir_ = scratch_.file("app");
    for (const auto& d : {tmp_, cache_, bin_, app_dir_}) fs::create_directory(d);
    env_.emplace_back("TMPDIR", tmp_);
    env_.emplace_back("XDG_CACHE_HOME", cache_);
    env_.emplace_back("PATH", bin_);  // only the stand-ins are found
  }

  // A test may set a variable a second time, and that object remembers the fixture's value.
  // Undoing the newest first ends at the original value; the other order would leave TMPDIR
  // pointing into the scratch directory.
  void TearDown() override {
    while (!env_.empty()) env_.pop_back();  // the latest setting first
  }

  VerifiedPackage signed_package(const std::string& bytes) {
    auto p =
        verify_package(key_->pubkey_setting(), key_->sign(bytes), wendro::test::bytes_of(bytes));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has one to return.
    EXPECT_TRUE(p.ok()) << p.error();
    return std::move(p).value();
  }

  // A stand-in for `name` that records its arguments (and, for `sudo -S`, the line it was
  // fed and a lot of output, as a talkative dpkg would), prints `output` and exits `status`.
  void stand_in(const std::string& name, int status, const std::string& output = "") {
    // The output lies in a file of its own, so its text needs no shell quoting inside the script.
    write_file(bin_ + "/" + name + ".out", output);
    // The script restores a normal PATH for head and cat, as it inherits the fixture's. -i is
    // looked for in three places: dpkg -i has it first, pkexec dpkg -i second and sudo -S dpkg -i
    // third. The last argument is then the package, whose first 7 bytes are logged. The 300000
    // bytes on each output stream exceed the usual 64 KiB pipe buffer, so a caller that does not
    // drain both would hang.
    write_file(
        bin_ + "/" + name,
        "#!/bin/sh\nPATH=/usr/bin:/bin\nlog='" + scratch_.file("calls") +
            "'\n"
            "printf '%s' '" +
            name +
            "' >> \"$log\"\n"
            "for a in \"$@\"; do printf ' [%s]' \"$a\" >> \"$log\"; last=\"$a\"; done\n"
            "if [ \"$1\" = -i ] || [ \"$2\" = -i ] || [ \"$3\" = -i ]; then\n"
            "  [ -f \"$last\" ] && printf ' (file %s)' \"$(head -c 7 \"$last\")\" >> \"$log\"\n"
            "fi\n"
            "if [ '" +
            name +
            "' = sudo ] && [ \"$1\" = -S ]; then\n"
            "  IFS= read -r pw; printf ' fed=%s' \"$pw\" >> \"$log\"\n"
            "  head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2\n"
            "fi\n"
            "echo >> \"$log\"\n"
            "cat '" +
            bin_ + "/" + name +
            ".out'\n"
            "exit " +
            std::to_string(status) + "\n",
        0755);
  }

  std::string calls() const { return read_file(scratch_.file("calls")); }

  static SigningKey* key_;
  TempDir scratch_;
  std::string tmp_, cache_, bin_, app_dir_;
  // A list builds its elements in place and does not move them. A growing vector would copy them
  // and destroy the old ones, and each destructor would undo its setting.
  std::list<ScopedEnv> env_;
  LogCapture log_;
};
SigningKey* Install::key_ = nullptr;

const std::string kDeb =
    std::string("!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n");

TEST_F(Install, MethodChoice) {
  TempDir no_such;
  struct Case {
    std::string program;
    int dpkg_status;
    bool paths_exist;
    InstallMethod method;
    std::string calls;
  };
  const Case cases[] = {
      {"/usr/bin/kestrow-rms", 0, true, InstallMethod::DebPackage,
       "dpkg [-S] [/usr/bin/kestrow-rms]\n"},
      // A program under /usr that dpkg does not own.
      {"/usr/local/bin/kestrow-rms", 1, true, InstallMethod::AppImageReplacement,
       "dpkg [-S] [/usr/local/bin/kestrow-rms]\n"},
      // The paths are examined, and dpkg is asked all the same.
      {"/usr/bin/kestrow-rms", 0, false, InstallMethod::AppImageReplacement,
       "dpkg [-S] [/usr/bin/kestrow-rms]\n"},
      // A plain text prefix: "/usrx" counts, "/opt" and non-UTF-8 paths ask nobody.
      {"/usrx/app", 0, true, InstallMethod::DebPackage, "dpkg [-S] [/usrx/app]\n"},
      {"/opt/Kestrow.AppImage", 0, true, InstallMethod::AppImageReplacement, ""},
      {"/usr/bin/\xff", 0, true, InstallMethod::AppImageReplacement, ""},
  };
  for (const auto& c : cases) {
    fs::remove(scratch_.file("calls"));
    stand_in("dpkg", c.dpkg_status);
    // The existing paths are the scratch directory itself, so mere existence is what counts here.
    // The others name files that were not created in a fresh directory.
    PackageManagerPaths paths;
    if (!c.paths_exist)
      paths = {no_such.file("dpkg"), no_such.file("apt")};
    else
      paths = {scratch_.path(), scratch_.path()};
    EXPECT_EQ(choose_install_method(c.program, paths), c.method) << c.program;
    EXPECT_EQ(calls(), c.calls) << c.program;
  }
  // A dpkg that cannot be started counts as "not owned".
  fs::remove(bin_ + "/dpkg");
  EXPECT_EQ(choose_install_method("/usr/bin/kestrow-rms", {scratch_.path(), scratch_.path()}),
            InstallMethod::AppImageReplacement);
}

TEST_F(Install, DebPrivilegeChain) {
  struct Case {
    const char* what;
    std::map<std::string, std::pair<int, std::string>> programs;  // status, output
    std::string error;                                            // empty: installed
    std::vector<std::string> calls;                               // call lines, prefix match
    std::string debug;                                            // debug line on success
    std::string fed = {};  // the line sudo -S read, if it ran
  };
  // The order is pkexec, then a password from zenity or else kdialog for sudo -S, then plain sudo.
  // A pkexec or dialog that is missing or exits non-zero passes the turn on, but a sudo that
  // cannot be started ends the chain with its start error.
  const Case cases[] = {
      {"pkexec", {{"pkexec", {0, ""}}}, "", {"pkexec [dpkg] [-i] ["}, "installed deb with pkexec"},
      {"zenity password to sudo -S",
       {{"pkexec", {126, ""}}, {"zenity", {0, "  s3cret pw \n"}}, {"sudo", {0, ""}}},
       "",
       {"pkexec [dpkg] [-i] [",
        "zenity [--password] [--title=Authentication Required] "
        "[--text=Enter your password to install the update:]",
        "sudo [-S] [dpkg] [-i] ["},
       "installed deb with GUI sudo",
       "s3cret pw"},
      {"kdialog when zenity is refused",
       {{"pkexec", {1, ""}},
        {"zenity", {1, "ignored"}},
        {"kdialog", {0, "kpw\n"}},
        {"sudo", {0, ""}}},
       "",
       {"pkexec", "zenity", "kdialog [--password] [Enter your password to install the update:]",
        "sudo [-S]"},
       "installed deb with GUI sudo",
       "kpw"},
      {"plain sudo after a refused sudo -S",
       {{"pkexec", {1, ""}}, {"zenity", {0, "pw"}}, {"sudo", {1, ""}}},
       "Failed to install .deb package",
       {"pkexec", "zenity", "sudo [-S]", "sudo [dpkg] [-i] ["},
       ""},
      {"everything refused",
       {{"pkexec", {1, ""}}, {"zenity", {1, ""}}, {"kdialog", {1, ""}}, {"sudo", {1, ""}}},
       "Failed to install .deb package",
       {"pkexec", "zenity", "kdialog", "sudo [dpkg] [-i] ["},
       ""},
      {"no pkexec, no dialogs, sudo works",
       {{"sudo", {0, ""}}},
       "",
       {"sudo [dpkg] [-i] ["},
       "installed deb with sudo"},
      {"no sudo at all",
       {{"pkexec", {1, ""}}},
       "No such file or directory (os error 2)",
       {"pkexec"},
       ""},
      {"password given but sudo missing",
       {{"zenity", {0, "pw"}}},
       "No such file or directory (os error 2)",
       {"zenity"},
       ""},
  };
  const auto package = signed_package(kDeb);
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(bin_)) fs::remove(e.path());
    fs::remove(scratch_.file("calls"));
    log_.lines.clear();
    for (const auto& [name, behaviour] : c.programs)
      stand_in(name, behaviour.first, behaviour.second);

    auto done = install_deb(package, app_dir_ + "/kestrow-rms", log_.logger);
    if (c.error.empty()) {
      EXPECT_TRUE(done.ok()) << c.what << ": " << done.error();
    } else {
      EXPECT_EQ(done.ok() ? "<ok>" : done.error(), c.error) << c.what;
    }

    std::vector<std::string> lines;
    std::string all = calls();
    for (std::size_t at = 0; at < all.size();) {
      auto end = all.find('\n', at);
      lines.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    // ASSERT, because the loop below indexes both lists with one counter.
    ASSERT_EQ(lines.size(), c.calls.size()) << c.what << "\n" << all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(c.calls[i])) << c.what << ": " << lines[i];
      // Dialog calls have no -i and carry no package, so they skip these checks.
      if (lines[i].find("[-i]") != std::string::npos) {
        // dpkg gets the package file in a fresh temporary directory while it runs.
        EXPECT_NE(lines[i].find(tmp_ + "/wendro_deb_update"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("/package.deb] (file !<arch>)"), std::string::npos) << lines[i];
      }
    }
    // The script reads with an empty IFS, which keeps outer blanks, and the newline here marks the
    // end of the text. So "  s3cret pw \n" from zenity must have been trimmed to "s3cret pw"
    // before sudo got it.
    if (!c.fed.empty()) {
      EXPECT_NE(all.find(" fed=" + c.fed + "\n"), std::string::npos) << all;
    }
    // The password is never logged; the temporary directory is gone in every outcome.
    for (const auto& line : log_.lines) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    if (!c.debug.empty()) {
      // The whole list is compared, so a success after refusals, as with kdialog, may log this one
      // line and nothing about the earlier attempts.
      EXPECT_EQ(log_.lines,
                std::vector<std::string>{"debug wendro_plugin_updater::updater: " + c.debug});
    }
    EXPECT_EQ(entries(tmp_), "") << c.what;
  }
}

TEST_F(Install, DebRefusesOtherBytesAndFindsAWritablePlace) {
  stand_in("pkexec", 0);
  // Correctly signed and with the ar magic, but the first member is not debian-binary. A check of
  // the magic alone would let it through.
  auto wrong =
      install_deb(signed_package("!<arch>\nnot-a-debian-package"), app_dir_ + "/x", log_.logger);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "invalid updater binary format");
  EXPECT_EQ(log_.lines,
            std::vector<std::string>{
                "warn wendro_plugin_updater::updater: update is not a valid deb package"});
  // The refusal comes before a program with raised rights is started.
  EXPECT_EQ(calls(), "");

  // An unusable temporary directory and cache: the program's own directory serves.
  env_.emplace_back("TMPDIR", scratch_.file("missing"));
  // Both settings stay in force for the rest of the test, so the last part has just the program's
  // directory left, and that one does not exist.
  env_.emplace_back("XDG_CACHE_HOME", scratch_.file("missing-too"));
  auto done = install_deb(signed_package(kDeb), app_dir_ + "/kestrow-rms", log_.logger);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_NE(calls().find("[" + app_dir_ + "/wendro_deb_update"), std::string::npos) << calls();
  EXPECT_EQ(entries(app_dir_), "");

  // Nowhere to write at all.
  fs::remove(scratch_.file("calls"));
  auto nowhere =
      install_deb(signed_package(kDeb), scratch_.file("gone") + "/kestrow-rms", log_.logger);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "failed to create temporary directory");
  EXPECT_EQ(calls(), "");
}

// A gzip-compressed tar in memory with the given (name, content, mode) entries.
std::string tar_gz(const std::vector<std::tuple<std::string, std::string, int>>& files) {
  std::size_t room = 1 << 22;  // random content does not shrink: room for all of it
  // Adds 64 KiB for each file on top of its content, as space for headers and padding.
  for (const auto& file : files) room += std::get<1>(file).size() + (1 << 16);
  std::string out(room, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // libarchive counts the bytes it has written in used, which must therefore live until the
  // archive is closed.
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& [name, content, mode] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, mode);
    // The size has to be set before the header is written, because a tar header comes ahead of the
    // data and states its length.
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  // Closing flushes the gzip stream; used is final after this, and out is cut to it.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on each run and for each call with the same n, so failures
  // can be repeated. Such bytes hardly compress, which keeps the archives large.
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_F(Install, AppImageReplacement) {
  const std::string program = app_dir_ + "/Kestrow.AppImage";
  // The literal is split after \x7f because E is a hex digit and would be taken into the escape.
  const std::string new_image =
      "\x7f"
      "ELF new AppImage " +
      random_bytes(2000);
  std::string truncated = tar_gz({{"Kestrow.AppImage", random_bytes(200000), 0755}});
  // Keeps 60 percent: of some 200000 bytes about 120000 stay, so the entry's header is readable
  // and its data breaks off during unpacking.
  truncated.resize(truncated.size() * 6 / 10);
  struct Case {
    const char* what;
    std::string package;
    // "*" accepts whatever text the failure carries.
    std::string error;    // empty: installed
    std::string content;  // program file afterwards
    // The old file has 0751 and the archive entries 0755, so the value shows where the permissions
    // came from: plain bytes keep 0751, an unpacked entry brings its own.
    unsigned mode;        // its permissions afterwards
    std::string debug;
  };
  const Case cases[] = {
      {"plain bytes keep the old permissions", new_image, "", new_image, 0751,
       "rewriting AppImage"},
      {"any other format is written as it is", "PK\x03\x04 zip?", "", "PK\x03\x04 zip?", 0751,
       "rewriting AppImage"},
      {"first AppImage entry of a gzip+tar",
       tar_gz({{"README", "read me", 0644},
               {"dir/.AppImage", "hidden name, no extension", 0755},
               {"dir/Kestrow.AppImage", new_image, 0755},
               {"later.AppImage", "not this one", 0755}}),
       "", new_image, 0755, "extracting AppImage"},
      {"entry name in the wrong case", tar_gz({{"app.appimage", new_image, 0755}}),
       "binary for the current target not found in the archive", "old program", 0751,
       "extracting AppImage"},
      {"unpacking fails half-way", truncated, "*", "old program", 0751, "extracting AppImage"},
  };
  for (const auto& c : cases) {
    write_file(program, "old program", 0751);
    log_.lines.clear();
    auto done = replace_appimage(signed_package(c.package), program, log_.logger);
    if (c.error.empty()) {
      EXPECT_TRUE(done.ok()) << c.what << ": " << done.error();
    } else if (c.error == "*") {
      EXPECT_FALSE(done.ok()) << c.what;
    } else {
      EXPECT_EQ(done.ok() ? "<ok>" : done.error(), c.error) << c.what;
    }
    EXPECT_EQ(read_file(program), c.content) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(log_.lines,
              std::vector<std::string>{"debug wendro_plugin_updater::updater: " + c.debug})
        << c.what;
    // The backup and its directory are gone; nothing else was left beside the program.
    EXPECT_EQ(entries(tmp_), "") << c.what;
    EXPECT_EQ(entries(app_dir_), "Kestrow.AppImage ") << c.what;
  }
  fs::remove(program);
  auto missing = replace_appimage(signed_package(new_image), program, log_.logger);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Runs `body` in a child process with a mount namespace of its own; its text comes back
// ("skip: <why>" when the namespace or a mount cannot be made).
std::string in_own_mount_namespace(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "skip: no pipe";
  // A failed check in the child would change just the child's copy of the test state, so findings
  // travel back as text through the pipe.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The mounts are made private after unshare, since with shared propagation a mount made in the
    // child would also appear in the parent's namespace. The child leaves by _exit, so it runs no
    // exit handlers and does not go on with the parent's tests.
    std::string text;
    if (::unshare(CLONE_NEWNS) != 0)
      text = std::string("skip: unshare: ") + std::strerror(errno);
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      text = std::string("skip: private mounts: ") + std::strerror(errno);
    else
      text = body();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its write end by now, otherwise read would not report the end of the
  // text. Reading comes before waitpid, so a long text cannot leave the child blocked on a full
  // pipe.
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

TEST_F(Install, AppImageOnAnotherDevice) {
  const std::string mounted = scratch_.file("tmpfs");
  fs::create_directory(mounted);
  // The mounts go away with the child's namespace, so the parent has nothing to unmount.
  const std::string result = in_own_mount_namespace([&]() -> std::string {
    if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=4m") != 0)
      return std::string("skip: tmpfs: ") + std::strerror(errno);
    std::string report;
    // 1. The program lies in its own directory on the tmpfs: the temporary directory and the
    //    cache are on another device and are passed over for the program's directory.
    const std::string on_tmpfs = mounted + "/Kestrow.AppImage";
    write_file(on_tmpfs, "old", 0755);
    auto done = replace_appimage(signed_package("new"), on_tmpfs, log_.logger);
    report += "same-dir: " + (done.ok() ? std::string("ok") : done.error()) +
              " content=" + read_file(on_tmpfs) + " left=[" + entries(tmp_) + entries(cache_) +
              entries(mounted) + "]\n";
    // 2. Every candidate on another device: the program file is a bind mount of a tmpfs file
    //    into a directory of the main file system.
    const std::string program = app_dir_ + "/Kestrow.AppImage";
    // A bind mount of a file needs an existing file to cover, so an empty one is made.
    write_file(program, "", 0755);
    // Part 1 left "new" in this file; it must be "old" again for the result to show that nothing
    // was replaced.
    write_file(on_tmpfs, "old", 0755);
    // The program file now belongs to the tmpfs while its directory lies on the main file system.
    // So even the directory that helped in part 1 is on another device, and a rename between the
    // two would fail.
    if (::mount(on_tmpfs.c_str(), program.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return report + "skip: bind mount: " + std::strerror(errno);
    done = replace_appimage(signed_package("new"), program, log_.logger);
    report += "all-other: " + (done.ok() ? std::string("ok") : done.error()) +
              " content=" + read_file(program) + " left=[" + entries(tmp_) + entries(cache_) +
              entries(app_dir_) + "]\n";
    return report;
  });
  if (result.starts_with("skip: ")) GTEST_SKIP() << result;
  // A skip after the first report line is not at the start of the text, so it fails here and does
  // not count as a skipped test.
  ASSERT_EQ(result.find("skip: "), std::string::npos) << result;
  EXPECT_EQ(result,
            "same-dir: ok content=new left=[Kestrow.AppImage ]\n"
            "all-other: temp directory is not on the same mount point as the AppImage content=old "
            "left=[Kestrow.AppImage ]\n");
}

// A process that dies at any point of the replacement (killed between its steps, or by the
// file-size limit in the middle of writing) leaves the whole old or the whole new program
// at the program path, never a part of one.
TEST_F(Install, AppImageReplacementSurvivesADeathAtAnyPoint) {
  const std::string program = app_dir_ + "/Kestrow.AppImage";
  // 8 MiB is above the 6 MiB file-size limit set below, so writing the new image is cut off part
  // of the way.
  const std::string old_image = "old " + random_bytes(8 << 20);
  const std::string new_image = "new " + random_bytes(8 << 20);
  // Both packages are signed and verified in the parent, so the child does nothing but the
  // replacement.
  const VerifiedPackage plain = signed_package(new_image);
  const VerifiedPackage archived = signed_package(tar_gz({{"Kestrow.AppImage", new_image, 0751}}));
  struct Case {
    const char* what;
    const VerifiedPackage* package;
    std::optional<ReplaceStep> killed_at;  // none: the file-size limit stops the write
    bool expect_new;
  } cases[] = {
      {"after the backup", &plain, ReplaceStep::BackupKept, false},
      {"before the write", &plain, ReplaceStep::NewFileOpened, false},
      {"during the write", &plain, std::nullopt, false},
      {"during the unpacking", &archived, std::nullopt, false},
      {"after the write", &plain, ReplaceStep::NewFileWritten, false},
      {"after the rename", &plain, ReplaceStep::Renamed, true},
      {"before the backup goes", &plain, ReplaceStep::Done, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A killed child cannot clean up, so what it left behind must go before the next case.
    for (const auto& d : {tmp_, app_dir_}) {
      fs::remove_all(d);
      fs::create_directory(d);
    }
    write_file(program, old_image, 0751);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // SIGXFSZ dumps core by default, which would leave a large file behind.
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (!c.killed_at) {
        // The soft limit is 6291456 bytes. A write beyond it raises SIGXFSZ, whose default action
        // ends the process.
        rlimit size{6 << 20, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &size);
      }
      // SIGKILL cannot be caught, so no destructor or handler runs after the chosen step. An empty
      // killed_at equals no step, which leaves the end to the file-size limit.
      const auto step = [&](ReplaceStep at) {
        if (c.killed_at == at) ::raise(SIGKILL);
      };
      (void)replace_appimage(*c.package, program, log_.logger, step);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that gets through the replacement exits with 0 and fails here, so a step that is not
    // reported cannot pass unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.killed_at ? SIGKILL : SIGXFSZ);
    const std::string now = read_file(program);
    EXPECT_EQ(now.size(), (c.expect_new ? new_image : old_image).size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 8 MiB strings on a mismatch.
    EXPECT_TRUE(now == (c.expect_new ? new_image : old_image));
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
  }
}

// The password from a dialog's output: every buffer that held it is zeroed, a move hands
// the bytes over without a copy, and the text fed to sudo is built without one either.
TEST(Password, EveryCopyIsWiped) {
  struct Case {
    const char* what;
    // Not const: password_from_output empties and wipes this very string.
    std::string output;
    // White space at both ends is gone, and the byte \xff has become U+FFFD, which is EF BF BD in
    // UTF-8.
    std::string password;
  } cases[] = {
      {"short (kept inside the string object)", "pw\n", "pw"},
      {"long, with white space and a byte that is not UTF-8",
       "  a long password that is kept on the heap \xff \r\n",
       "a long password that is kept on the heap \xEF\xBF\xBD"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Address and capacity are noted before the call, since afterwards the string is empty and its
    // size no longer tells how far the password reached.
    const char* buffer = c.output.data();
    const std::size_t capacity = c.output.capacity();
    SecretText password = password_from_output(c.output);
    EXPECT_EQ(password.view(), c.password);
    EXPECT_TRUE(c.output.empty());
    // The same address shows that the buffer was kept, which makes it valid to read in the next
    // check.
    EXPECT_EQ(c.output.data(), buffer);
    // Looks at the full capacity and not the size, so bytes left behind the end of the emptied
    // string would show up.
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));

    const char* held = password.view().data();
    SecretText moved = std::move(password);
    // The same address after the move, for the short password too, shows that the characters are
    // not stored inside the SecretText object, where a move would have to copy them.
    EXPECT_EQ(moved.view().data(), held);
    EXPECT_TRUE(password.empty());
    // Built from the parts directly: joining them in a std::string first would leave a copy that
    // nobody wipes. The newline ends the line that sudo -S reads.
    const SecretText fed({moved.view(), "\n"});
    EXPECT_EQ(fed.view(), c.password + "\n");
  }
}

}  // namespace
