/*
 * Runs the file system commands against a real directory tree and checks both the answers and what
 * is left on disk. The scope allows the tree's app directory and what lies beneath it, and
 * relative paths are resolved through base directory number 14. Opened files, line readers and
 * watches stay in a resource table under an id, which later commands use and which also counts
 * them against limits. Watches report from the shared inotify hub to a page that records the
 * scripts sent to it.
 */
#include "wendro/plugins/fs/fs_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "tests/fs/fs_fixture.h"
#include "tests/support/plugin_call.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/plugins/fs/no_symlink_dir.h"

namespace wendro::plugins::fs {
namespace {

using nlohmann::json;

// The page that channels send to: keeps the scripts (from any thread).
class RecordingPage : public ipc::PageSink {
 public:
  // A watch reports while the test thread is reading, so access to the list goes through the
  // mutex.
  void evaluate(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  ipc::PendingPayloads& payloads() override { return payloads_; }
  // How many scripts so far mention `text`.
  std::size_t count(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Adds a true or false, so a script counts once however often the text occurs in it.
    for (const auto& s : scripts_) n += s.find(text) != std::string::npos;
    return n;
  }
  // Waits (up to 20 s) until `count(text)` reaches `n`.
  bool wait_for(const std::string& text, std::size_t n) {
    // The steady clock is not moved by changes to the system time, so the wait cannot be cut short
    // or stretched by them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count(text) < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Counts once more after the loop, so a script that arrives during the last sleep is still
    // seen.
    return count(text) >= n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> scripts_;
  ipc::PendingPayloads payloads_;
};

class FsCommandsTest : public ::testing::Test {
 protected:
  FsCommandsTest() {
    acl::ScopeEntries<FsScopeEntry> entries;
    // Two patterns are needed: the first covers the directory itself, the second what is below it.
    // The lambda gives the tree's app directory for any variable name it is asked about.
    for (const char* text : {"$APPDATA", "$APPDATA/**"}) {
      entries.allow.push_back(*convert_fs_scope_entry(
          text, [&](std::string_view) { return std::optional<std::string>(tree_.app()); }));
    }
    // Filled in here because the guard needs the scope built above, which is also why the member
    // is optional.
    guard_.emplace(
        *PathScope::build(entries, {}),
        [this](std::int64_t n) -> Result<std::string> {
          // The one base directory these tests know; `at` puts this number into the options. Other
          // numbers are answered with an error.
          if (n == 14) return tree_.app();
          return make_error("unknown base directory " + std::to_string(n));
        },
        "/");
  }

  // Runs one command from arguments to answer on the calling thread. The resolver writes to a
  // local variable by reference, so the command has to answer before `run_fs_command` returns, and
  // the check below insists on it.
  ipc::Answer run(const std::string& command, ipc::Body args, ipc::Headers headers = {}) {
    std::optional<ipc::Answer> answer;
    ipc::CommandCall call;
    call.command = command;
    call.args = std::move(args);
    call.headers = std::move(headers);
    call.resolver = ipc::Resolver([&](ipc::Answer a) { answer = std::move(a); });
    call.page = page_;
    run_fs_command(call, *guard_, table_, hub_);
    EXPECT_TRUE(answer.has_value()) << command;
    // A command that did not answer yields an error with a recognisable text, so the helpers built
    // on this have something to compare.
    return answer.value_or(ipc::Answer::error_text("<no answer>"));
  }
  json ok(const std::string& command, ipc::Body args) {
    return test::ok_value(run(command, std::move(args)));
  }
  // For commands that answer raw bytes. An answer in JSON gives "<not bytes>", so a command that
  // changed its kind of answer fails the comparison.
  std::string bytes_text(const std::string& command, ipc::Body args) {
    auto a = run(command, std::move(args));
    EXPECT_TRUE(a.ok) << test::error_text(a);
    const auto* bytes = std::get_if<ipc::Bytes>(&a.body);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<not bytes>";
  }
  std::string error(const std::string& command, ipc::Body args) {
    return test::error_text(run(command, std::move(args)));
  }
  // {path, options: {baseDir: AppData, ...more}}
  static json at(const std::string& path, json more = json::object()) {
    // Set last, so it replaces a `baseDir` that the caller passed in `more`.
    more["baseDir"] = 14;
    return {{"path", path}, {"options", more}};
  }
  // Adds an argument beside `path` and `options`, not inside the options: `with(at("t.txt"),
  // "len", 3)` gives `{path, options: {baseDir: 14}, len: 3}`.
  static json with(json args, const char* key, json value) {
    args[key] = std::move(value);
    return args;
  }

  // Declared first, so it exists before the constructor reads it and is destroyed last. The
  // guard's base directory lambda reads it through `this`.
  test::FsTree tree_;
  std::optional<PathGuard> guard_;
  std::shared_ptr<app::ResourceTable> table_ = std::make_shared<app::ResourceTable>();
  LazyInotifyHub hub_;
  std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
};

// One long walk in which the steps build on each other: the files made at the top are read,
// measured, renamed, copied and removed further down, so their order matters.
TEST_F(FsCommandsTest, FilesInTheScope) {
  // Writing does not create missing parent directories; the recursive `mkdir` below makes the same
  // write succeed.
  EXPECT_EQ(error("write_file", with(at("notes/a.bin"), "data", {1, 2, 255})),
            "No such file or directory (os error 2)");
  EXPECT_EQ(ok("mkdir", at("notes/deep/er", {{"recursive", true}})), nullptr);
  ok("write_file", with(at("notes/a.bin"), "data", {1, 2, 255}));
  // The length is given because the content is binary; the number 255 from the page must arrive as
  // the single byte 0xff.
  EXPECT_EQ(tree_.read("data/app/notes/a.bin"), std::string("\x01\x02\xff", 3));
  EXPECT_EQ(bytes_text("read_file", at("notes/a.bin")), std::string("\x01\x02\xff", 3));

  ok("write_text_file", with(at("t.txt"), "data", "one\r\n"));
  ok("write_text_file", with(at("t.txt", {{"append", true}}), "data", "two\nthree"));
  // Read back byte for byte, with the carriage return kept. The line reader below drops the line
  // ending, so the same first line comes out as "one".
  EXPECT_EQ(bytes_text("read_text_file", at("t.txt")), "one\r\ntwo\nthree");
  EXPECT_EQ(error("write_text_file", with(at("t.txt", {{"createNew", true}}), "data", "x")),
            "File exists (os error 17)");
  EXPECT_EQ(error("write_text_file", with(at("none.txt", {{"create", false}}), "data", "x")),
            "No such file or directory (os error 2)");

  // Lines, then the reader is gone.
  const auto rid = ok("read_text_file_lines", at("t.txt")).get<app::Rid>();
  for (const char* line : {"one", "two", "three"}) {
    EXPECT_EQ(ok("read_text_file_lines_next", json{{"rid", rid}}), line);
  }
  // Null marks the end and also closes the reader, so the id is already invalid for the next call.
  // The last line, "three", was delivered although no newline follows it.
  EXPECT_EQ(ok("read_text_file_lines_next", json{{"rid", rid}}), nullptr);
  EXPECT_EQ(error("read_text_file_lines_next", json{{"rid", rid}}),
            "The resource id " + std::to_string(rid) + " is invalid.");

  EXPECT_EQ(ok("exists", at("t.txt")), true);
  // A missing parent directory is a plain false, not an error.
  EXPECT_EQ(ok("exists", at("nope/t.txt")), false);
  // 5 bytes for "one\r\n" and 9 for "two\nthree".
  EXPECT_EQ(ok("size", at("t.txt")), 14);
  // A directory's size is that of the file contents below it: 3 bytes from a.bin and nothing from
  // the empty directories.
  EXPECT_EQ(ok("size", at("notes")), 3);
  ok("truncate", with(at("t.txt"), "len", 3));
  EXPECT_EQ(tree_.read("data/app/t.txt"), "one");

  // `stat` follows the link and describes the file behind it; `lstat` describes the link itself.
  const json info = ok("stat", at("link-in"));
  EXPECT_EQ(info["isFile"], true);
  EXPECT_EQ(info["isSymlink"], false);
  EXPECT_EQ(ok("lstat", at("link-in"))["isSymlink"], true);
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The time is in milliseconds since the epoch. The tree was made moments ago, so a minute of
  // slack is ample, while a value in seconds would miss by far.
  EXPECT_NEAR(static_cast<double>(info["mtime"].get<std::int64_t>()), static_cast<double>(now_ms),
              60'000.0);

  // Source and destination have separate base directory options, unlike the single `baseDir` of
  // the other commands.
  ok("rename", json{{"oldPath", "t.txt"},
                    {"newPath", "notes/t2.txt"},
                    {"options", {{"oldPathBaseDir", 14}, {"newPathBaseDir", 14}}}});
  ok("copy_file",
     json{{"fromPath", tree_.app() + "/notes/t2.txt"}, {"toPath", tree_.app() + "/copy.txt"}});
  EXPECT_EQ(tree_.read("data/app/copy.txt"), "one");
  // The two paths differ as text but lead to one file. Opening the destination for a copy would
  // empty the source, so the content is checked again after the refusal.
  EXPECT_EQ(error("copy_file", json{{"fromPath", tree_.app() + "/copy.txt"},
                                    {"toPath", tree_.app() + "/./copy.txt"}}),
            "the source and the destination are the same file");
  EXPECT_EQ(tree_.read("data/app/copy.txt"), "one");
  EXPECT_FALSE(tree_.exists("data/app/t.txt"));

  const json listing = ok("read_dir", at("notes"));
  ASSERT_EQ(listing.size(), 3u);
  // Collected in a set because a directory is read in no particular order. The nested "er" is
  // absent, as the listing covers one level.
  std::set<std::string> names;
  for (const json& e : listing) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"a.bin", "deep", "t2.txt"}));

  EXPECT_EQ(error("remove", at("notes")), "Directory not empty (os error 39)");
  ok("remove", at("notes", {{"recursive", true}}));
  EXPECT_FALSE(tree_.exists("data/app/notes"));
}

// The mode a page asks for is cut down to read and write bits for files, and to the ordinary nine
// permission bits for directories. The process umask then takes away more.
TEST_F(FsCommandsTest, ModesFromPagesMakeNothingThatRuns) {
  auto mode_of = [&](const std::string& relative) {
    // `lstat` looks at the entry itself, and the mask keeps the setuid, setgid and sticky bits
    // along with the permissions. If the call fails, the zeroed structure gives mode 0.
    struct stat st {};
    EXPECT_EQ(::lstat(tree_.path(relative).c_str(), &st), 0) << relative;
    return st.st_mode & 07777;
  };
  struct Case {
    std::uint32_t asked;
    mode_t umask;
    mode_t file, directory;  // what is made
  };
  // For a file the result is asked & 0666 & ~umask, for a directory asked & 0777 & ~umask. Asking
  // 07777 with umask 077 gives 0600 and 0700. With umask 0 nothing but the command itself can have
  // removed the bits.
  const Case cases[] = {
      {04755, 022, 0644, 0755}, {0755, 022, 0644, 0755},  {02777, 0, 0666, 0777},
      {01777, 0, 0666, 0777},   {07777, 077, 0600, 0700}, {0600, 0, 0600, 0600},
      {0333, 0, 0222, 0333},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.asked << " umask " << c.umask);
    // The umask belongs to the whole process, so the old value is kept and put back before the
    // results are checked.
    const mode_t saved = ::umask(c.umask);
    // A fresh name per row, because a mode given when opening a file takes effect just when that
    // file is created.
    const std::string name = "m" + std::to_string(n++);
    ok("write_file", with(at(name + ".bin", {{"mode", c.asked}}), "data", {1}));
    ok("write_text_file", with(at(name + ".sh", {{"mode", c.asked}}), "data", "#!/bin/sh\n"));
    const auto rid =
        ok("open", at(name + ".h", {{"write", true}, {"create", true}, {"mode", c.asked}}))
            .get<app::Rid>();
    // The handle served to create the file; it is closed here so that it does not stay in the
    // table.
    table_->close(rid);
    ok("mkdir", at(name + ".d", {{"mode", c.asked}}));
    ok("mkdir", at(name + ".r/deep", {{"mode", c.asked}, {"recursive", true}}));
    ::umask(saved);
    for (const char* ext : {".bin", ".sh", ".h"}) {
      EXPECT_EQ(mode_of("data/app/" + name + ext), c.file) << ext;
    }
    EXPECT_EQ(mode_of("data/app/" + name + ".d"), c.directory);
    EXPECT_EQ(mode_of("data/app/" + name + ".r/deep"), c.directory);
  }

  // A copy keeps the source's read and write bits but never its execute or special bits.
  tree_.write("data/app/tool", "x");
  // Set by `chmod`, which the umask does not affect, so the source really has its setuid and
  // execute bits. 04755 & 0666 leaves the 0644 expected of the copies.
  ASSERT_EQ(::chmod(tree_.path("data/app/tool").c_str(), 04755), 0);
  for (const char* to : {"tool-copy", "m0.bin"}) {  // a new file, and one that exists
    ok("copy_file", json{{"fromPath", tree_.app() + "/tool"}, {"toPath", tree_.app() + "/" + to}});
    EXPECT_EQ(mode_of(std::string("data/app/") + to), 0644u) << to;
  }
}

// Tries to leave the scope by absolute path, by "..", through links to files and directories, and
// by way of a hidden name. The answers are checked first and the disk afterwards, since an error
// text alone would not show that nothing was changed.
TEST_F(FsCommandsTest, RefusedCommandsTouchNothing) {
  const std::string outside = tree_.path("outside");
  struct Case {
    const char* command;
    json args;
    const char* refused;  // the path named in the error
  };
  // The error names the path after ".." is resolved, so "../made" appears as data/made. Rename is
  // tried with either end outside, and the outside one is named. Removing "sub" is refused because
  // of the .git inside it.
  const Case cases[] = {
      {"write_file", {{"path", outside + "/w.txt"}, {"data", {1}}}, "outside/w.txt"},
      {"write_text_file", with(at(".env"), "data", "x"), "data/app/.env"},
      {"write_text_file", with(at("dangling"), "data", "x"), "data/app/dangling"},
      {"write_text_file", with(at("dir-out/w.txt"), "data", "x"), "data/app/dir-out/w.txt"},
      {"mkdir", at("../made", {{"recursive", true}}), "data/made"},
      {"remove", {{"path", outside + "/secret"}}, "outside/secret"},
      {"remove", at("sub", {{"recursive", true}}), "data/app/sub/.git"},
      {"rename",
       {{"oldPath", tree_.app() + "/file.txt"}, {"newPath", outside + "/moved"}},
       "outside/moved"},
      {"rename",
       {{"oldPath", outside + "/secret"}, {"newPath", tree_.app() + "/got"}},
       "outside/secret"},
      {"copy_file",
       {{"fromPath", tree_.app() + "/link-out"}, {"toPath", tree_.app() + "/c"}},
       "data/app/link-out"},
      {"truncate", at("link-out"), "data/app/link-out"},
      {"open", at("dir-out/secret", {{"write", true}}), "data/app/dir-out/secret"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(c.command, c.args), "forbidden path: " + tree_.path(c.refused))
        << c.command << " " << c.args.dump();
  }
  EXPECT_FALSE(tree_.exists("outside/w.txt"));  // also where dir-out/w.txt leads
  EXPECT_FALSE(tree_.exists("data/app/.env"));
  EXPECT_FALSE(tree_.exists("outside/new.txt"));  // where the link "dangling" leads
  EXPECT_FALSE(tree_.exists("outside/moved"));
  EXPECT_FALSE(tree_.exists("data/app/got"));
  EXPECT_FALSE(tree_.exists("data/app/c"));
  EXPECT_FALSE(tree_.exists("data/made"));
  // The recursive removal met a forbidden entry inside "sub", and the permitted file next to it is
  // still there: the refusal holds for the whole tree.
  EXPECT_TRUE(tree_.exists("data/app/sub/a.txt"));
  EXPECT_EQ(tree_.read("data/app/sub/.git/config"), "content of data/app/sub/.git/config");
  // Neither removed, nor truncated through link-out, nor opened for writing through dir-out.
  EXPECT_EQ(tree_.read("outside/secret"), "content of outside/secret");
  // Source of the refused rename, still in its place and unchanged.
  EXPECT_EQ(tree_.read("data/app/file.txt"), "content of data/app/file.txt");
}

// Follows one handle through writing, seeking, reading and cutting, with the position carried from
// call to call, and then tries the ways a handle command can be refused.
TEST_F(FsCommandsTest, FileHandles) {
  const auto rid =
      ok("open", at("h.bin", {{"write", true}, {"read", true}, {"create", true}})).get<app::Rid>();
  // The numbers are the bytes of "hello", and the answer is how many were written.
  EXPECT_EQ(ok("write", json{{"rid", rid}, {"data", {104, 101, 108, 108, 111}}}), 5);
  EXPECT_EQ(ok("seek", json{{"rid", rid}, {"offset", 1}, {"whence", 0}}), 1);
  // The length is an upper bound: four bytes remain after position 1, and those are what comes
  // back.
  EXPECT_EQ(bytes_text("read", json{{"rid", rid}, {"len", 1u << 30}}), "ello");  // 1 GB asked
  // At the end of the file the answer is an empty body, not an error.
  EXPECT_EQ(bytes_text("read", json{{"rid", rid}, {"len", 10}}), "");
  // Whence 2 counts from the end: 5 - 2 = 3. The answer is the new position from the start.
  EXPECT_EQ(ok("seek", json{{"rid", rid}, {"offset", -2}, {"whence", 2}}), 3);
  EXPECT_EQ(ok("fstat", json{{"rid", rid}})["size"], 5);
  ok("ftruncate", json{{"rid", rid}, {"len", 2}});
  EXPECT_EQ(tree_.read("data/app/h.bin"), "he");

  // A valid id of another kind of resource. `read` must refuse it with the same text as an unknown
  // id.
  const auto lines = ok("read_text_file_lines", at("file.txt")).get<app::Rid>();
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Wrong arguments are reported in the command's own words, while a seek to before the start has
  // well-formed arguments and comes back as the system's error 22.
  const Case cases[] = {
      {"read",
       {{"rid", lines}, {"len", 4}},
       "The resource id " + std::to_string(lines) + " is invalid."},  // another kind
      {"read",
       {{"rid", rid}, {"len", -1}},
       "invalid args `len` for command `read`: invalid value: integer `-1`, expected u32"},
      {"read",
       {{"rid", "1"}, {"len", 1}},
       "invalid args `rid` for command `read`: invalid type: string \"1\", expected u32"},
      {"seek", {{"rid", rid}, {"offset", -10}, {"whence", 0}}, "Invalid argument (os error 22)"},
      {"seek",
       {{"rid", rid}, {"offset", 0}, {"whence", 3}},
       "invalid args `whence` for command `seek`: invalid value: integer `3`, expected 0 "
       "(start), 1 (current) or 2 (end)"},
      {"ftruncate",
       {{"rid", rid}, {"len", -5}},
       "invalid args `len` for command `ftruncate`: invalid value: integer `-5`, expected u64"},
      {"write",
       {{"rid", rid}, {"data", {1, 256}}},
       "invalid args `data` for command `write`: invalid value: integer `256`, expected u8"},
      {"open", at("h.bin", {{"read", "yes"}}),
       "invalid args `read` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {"open",
       {{"path", 7}},
       "invalid args `path` for command `open`: invalid type: integer `7`, "
       "expected a string"},
      {"open",
       {{"path", "h.bin"}, {"options", json::array()}},
       "invalid args `options` for command `open`: invalid "
       "type: sequence, expected struct options"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.args.dump();

  ASSERT_TRUE(table_->close(rid));
  EXPECT_EQ(error("read", json{{"rid", rid}, {"len", 1}}),
            "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_EQ(error("unwatch", json{{"rid", lines}}),
            "The resource id " + std::to_string(lines) + " is invalid.");
  EXPECT_NE(table_->find(lines), nullptr);  // a refused unwatch leaves the record alone
}

TEST_F(FsCommandsTest, RawBodyWithPathAndOptionsInHeaders) {
  // 3 MiB of one repeated byte, sent as raw bytes and not as JSON numbers.
  ipc::Bytes body(3 << 20, 0x5a);
  auto a = run("write_file", body,
               {{"path", "raw%20file.bin"}, {"options", "%7B%22baseDir%22%3A14%7D"}});
  ASSERT_TRUE(a.ok) << test::error_text(a);
  // The headers are percent-decoded: `%20` in the path became a space, and the options header
  // became `{"baseDir":14}`.
  EXPECT_EQ(tree_.read("data/app/raw file.bin"), std::string(body.begin(), body.end()));
  // The script-message road sends the body as numbers.
  a = run("write_file", json::array({65, 66}), {{"path", tree_.app() + "/ab.txt"}});
  ASSERT_TRUE(a.ok) << test::error_text(a);
  EXPECT_EQ(tree_.read("data/app/ab.txt"), "AB");
  // A path that comes in a header passes through the same scope check as one in the arguments.
  EXPECT_EQ(test::error_text(run("write_file", body, {{"path", tree_.path("outside/raw")}})),
            "forbidden path: " + tree_.path("outside/raw"));
  EXPECT_EQ(test::error_text(run("write_file", body, {})),
            "invalid args `path` for command `write_file`: command write_file missing required key "
            "path");
}

// A FIFO is refused by every call that would read or write it, whether or not its other
// end is open (with a writer that never writes, a read would wait for ever; with a reader
// that never reads, a write would once the pipe is full). Metadata calls still work.
TEST_F(FsCommandsTest, AFifoHoldsNoWorker) {
  // Made inside the scope, so the refusals below are about the kind of file and not about its
  // path.
  const std::string pipe = tree_.path("data/app/pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(error("read_file", at("pipe")), kNotAFileText) << "nobody at the other end";
  // System error 6 is what a non-blocking open for writing gives when a FIFO has no reader.
  EXPECT_EQ(error("write_file", with(at("pipe"), "data", {1})),
            "No such device or address (os error 6)");
  // Both ends held open, as a page could through two handles before this change.
  Fd other_end(::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  // On Linux, opening a FIFO for reading and writing succeeds without a partner and holds both
  // ends. From here on an open for writing succeeds too, so the refusals have to come from looking
  // at the kind of file.
  ASSERT_GE(other_end.get(), 0);
  const struct {
    const char* command;
    json args;
  } cases[] = {
      {"read_file", at("pipe")},
      {"read_text_file", at("pipe")},
      {"read_text_file_lines", at("pipe")},
      {"write_file", with(at("pipe"), "data", {1})},
      {"open", at("pipe", {{"read", true}})},
      {"open", at("pipe", {{"write", true}})},
      {"create", at("pipe")},
      {"truncate", at("pipe")},
      {"copy_file",
       {{"fromPath", "pipe"},
        {"toPath", "copy"},
        {"options", {{"fromPathBaseDir", 14}, {"toPathBaseDir", 14}}}}},
      {"copy_file",
       {{"fromPath", "file.txt"},
        {"toPath", "pipe"},
        {"options", {{"fromPathBaseDir", 14}, {"toPathBaseDir", 14}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), kNotAFileText) << c.args.dump();
  // The refused opens left no record behind and gave back the places they counted against the
  // limit.
  EXPECT_EQ(table_->size(), 0u);
  EXPECT_EQ(table_->used(app::Limited::OpenFiles), 0u);
  EXPECT_EQ(ok("exists", at("pipe")), true);
  EXPECT_EQ(ok("stat", at("pipe"))["isFile"], false);
  EXPECT_EQ(ok("size", at("pipe")), 0);
}

// Every file handle and line reader of a web view holds a descriptor: past the limit an
// open is refused before anything is opened, and a closed one makes room again.
TEST_F(FsCommandsTest, OpenFilesAreBoundedPerWebView) {
  std::vector<app::Rid> rids;
  // One place goes to a line reader and the rest to file handles, which shows that both kinds draw
  // on the same limit.
  rids.push_back(ok("read_text_file_lines", at("file.txt")).get<app::Rid>());
  while (rids.size() < app::kMaxOpenFiles) {
    auto a = run("open", at("file.txt", {{"read", true}}));
    ASSERT_TRUE(a.ok) << rids.size() << ": " << test::error_text(a);
    rids.push_back(test::ok_value(a).get<app::Rid>());
  }
  const std::string limit = app::limit_text(app::Limited::OpenFiles);
  EXPECT_EQ(error("open", at("file.txt", {{"read", true}})), limit);
  EXPECT_EQ(error("create", at("new.txt")), limit);
  // `create` would have made the file by opening it, so its absence shows that the limit is
  // checked first.
  EXPECT_FALSE(tree_.exists("data/app/new.txt")) << "refused before anything was opened";
  EXPECT_EQ(error("read_text_file_lines", at("file.txt")), limit);
  // Reading a whole file holds no descriptor beyond the call.
  EXPECT_EQ(bytes_text("read_file", at("file.txt")), "content of data/app/file.txt");

  // Closed through the table itself; the place is free at once for the `create` below.
  ASSERT_TRUE(table_->close(rids.back()));
  rids.pop_back();
  EXPECT_TRUE(run("create", at("new.txt")).ok);
  // Reading a line reader to its end closes it and gives its place back.
  while (!ok("read_text_file_lines_next", json{{"rid", rids.front()}}).is_null()) {
  }
  // `create` had filled the table to the limit again, and the line reader's end gave one place
  // back.
  EXPECT_EQ(table_->used(app::Limited::OpenFiles), app::kMaxOpenFiles - 1);
  // Drops what the document still holds in one step, including the handle from `create`, whose id
  // was not kept.
  table_->release_document();
  EXPECT_EQ(table_->used(app::Limited::OpenFiles), 0u);
  EXPECT_EQ(error("read", json{{"rid", rids.back()}, {"len", 1}}),
            app::invalid_rid_text(rids.back()));
}

// Answers are JSON and so must be UTF-8. The stray byte 0xff is replaced by U+FFFD, which is EF BF
// BD in UTF-8, instead of making the listing fail or leaving the entry out.
TEST_F(FsCommandsTest, NamesThatAreNotUtf8AreListedReadably) {
  tree_.write("data/app/sub/bad\xff-name", "x");
  const json listing = ok("read_dir", at("sub"));
  bool found = false;
  for (const json& e : listing) found = found || e["name"] == "bad\xEF\xBF\xBD-name";
  EXPECT_TRUE(found) << listing.dump();
  EXPECT_EQ(listing.dump().find(".git") != std::string::npos, true);  // listed, not opened
}

// Every watch shares one inotify instance: a directory watched twice is watched once by
// the kernel, and each watch still gets its events until it is stopped.
TEST_F(FsCommandsTest, WatchesShareOneInotifyInstance) {
  // The same hub that the commands use, fetched here so the test can read its count of watched
  // directories.
  auto hub = hub_.get();
  ASSERT_TRUE(hub);
  const auto first =
      ok("watch",
         json{{"paths", {"sub"}}, {"options", {{"baseDir", 14}}}, {"onEvent", "__CHANNEL__:1"}});
  const auto second = ok("watch", json{{"paths", {"sub"}},
                                       {"options", {{"baseDir", 14}, {"delayMs", 50}}},
                                       {"onEvent", "__CHANNEL__:2"}});
  // The hub counts directories, not watches: two watches on "sub" make one.
  EXPECT_EQ((*hub)->watch_count(), 1u);
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), 1u) << "counted once for both";
  tree_.write("data/app/sub/one.txt", "1");
  EXPECT_TRUE(page_->wait_for("one.txt", 2)) << "both watches see the change";

  EXPECT_EQ(ok("unwatch", json{{"rid", first}}), nullptr);
  EXPECT_EQ((*hub)->watch_count(), 1u) << "the other watch still needs the directory";
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), 1u);
  // Written after the first watch was stopped, so the report about it has to come from the second.
  tree_.write("data/app/sub/two.txt", "2");
  EXPECT_TRUE(page_->wait_for("two.txt", 1));
  EXPECT_EQ(ok("unwatch", json{{"rid", second}}), nullptr);
  // The last watch on the directory is gone, so the kernel's watch goes with it, and the table's
  // counts return to zero.
  EXPECT_EQ((*hub)->watch_count(), 0u);
  EXPECT_EQ(table_->used(app::Limited::Watches), 0u);
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), 0u);
}

TEST_F(FsCommandsTest, WatchesAndWatchedDirectoriesAreBoundedPerWebView) {
  auto watch = [&](const char* path, bool recursive) {
    return run("watch", json{{"paths", {path}},
                             {"options", {{"baseDir", 14}, {"recursive", recursive}}},
                             {"onEvent", "__CHANNEL__:1"}});
  };
  // The watches share one directory, so the directory count stays at 1 and the limit on watches is
  // the one that is reached.
  for (std::uint64_t i = 0; i < app::kMaxWatches; ++i) {
    auto a = watch("sub", false);
    ASSERT_TRUE(a.ok) << i << ": " << test::error_text(a);
  }
  EXPECT_EQ(test::error_text(watch("sub", false)), app::limit_text(app::Limited::Watches));
  // Stands for the page going away: the watches are stopped without an `unwatch` for each.
  table_->release_document();
  EXPECT_EQ((*hub_.get())->watch_count(), 0u) << "the old document's watches are gone";

  // A recursive watch over more directories than a web view may watch fails as a whole.
  for (std::uint64_t i = 0; i < app::kMaxWatchedDirectories; ++i)
    std::filesystem::create_directories(tree_.path("data/app/many/d" + std::to_string(i)));
  // The tree holds the limit's number of subdirectories, and "many" itself makes one more.
  EXPECT_EQ(test::error_text(watch("many", true)),
            app::limit_text(app::Limited::WatchedDirectories));
  // The directories added before the limit was hit are taken back, so a failed watch costs
  // nothing.
  EXPECT_EQ((*hub_.get())->watch_count(), 0u);
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), 0u);
  EXPECT_EQ(table_->used(app::Limited::Watches), 0u);
  // Without d0, "many" and its remaining subdirectories come to exactly the limit.
  std::filesystem::remove_all(tree_.path("data/app/many/d0"));
  auto all = watch("many", true);
  EXPECT_TRUE(all.ok) << "exactly at the limit";
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), app::kMaxWatchedDirectories);
  // A directory that is watched already counts no more when another watch shares it; a
  // directory not watched yet is one past the limit.
  auto shared = watch("many/d1", false);
  EXPECT_TRUE(shared.ok) << test::error_text(shared);
  // Lies outside "many", so it is not watched yet and needs a place of its own.
  std::filesystem::create_directories(tree_.path("data/app/other"));
  EXPECT_EQ(test::error_text(watch("other", false)),
            app::limit_text(app::Limited::WatchedDirectories));
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), app::kMaxWatchedDirectories);
  // The shared directory is given back only when its last watch goes.
  EXPECT_EQ(ok("unwatch", json{{"rid", test::ok_value(all)}}), nullptr);
  // Stopping the recursive watch frees its directories except many/d1, which the second watch
  // still holds.
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), 1u);
  EXPECT_EQ(ok("unwatch", json{{"rid", test::ok_value(shared)}}), nullptr);
  EXPECT_EQ(table_->used(app::Limited::WatchedDirectories), 0u);
}

}  // namespace
}  // namespace wendro::plugins::fs
