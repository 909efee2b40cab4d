#include "wendro/plugins/log/rotating_log_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <vector>

#include "tests/log/log_dir_fixture.h"

namespace {

using wendro::plugins::RotatingLogFile;
namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 40000;

// A record of `size` bytes, line feed included.
std::string record(std::size_t size, char fill = 'x') {
  return std::string(size - 1, fill) + "\n";
}

class RotatingLogFileTest : public wendro::test::TempDirTest {
 protected:
  std::string path() const { return dir_ + "/app.log"; }
  std::unique_ptr<RotatingLogFile> open_writer(std::size_t pending_limit = kLimit) {
    auto w = std::make_unique<RotatingLogFile>(path(), kLimit, pending_limit);
    auto opened = w->open();
    EXPECT_TRUE(opened.ok()) << opened.error();
    return w;
  }
  void write(RotatingLogFile& w, const std::string& r) {
    w.append(r);
    auto flushed = w.flush();
    EXPECT_TRUE(flushed.ok()) << flushed.error();
  }
};

TEST_F(RotatingLogFileTest, OpenCreatesAnEmptyFile) {
  auto w = open_writer();
  EXPECT_TRUE(fs::exists(path()));
  EXPECT_EQ(fs::file_size(path()), 0u);
  EXPECT_EQ(w->current_size(), 0u);
}

TEST_F(RotatingLogFileTest, SizeRule) {
  struct Case {
    const char* name;
    std::size_t existing;              // bytes in the file before the writer opens it
    std::vector<std::size_t> records;  // written one after the other
    std::size_t expected_size_at_open;
    std::string expected_content_tail;  // the file after the records: exact when short
    std::size_t expected_final_size;
  } cases[] = {
      {"exactly the limit at start begins anew", 40000, {}, 0, "", 0},
      {"one byte less is kept", 39999, {}, 39999, "", 39999},
      {"a record that does not fit begins a new file", 39990, {20}, 39990, record(20), 20},
      {"a record that fits exactly is appended", 39980, {20}, 39980, "", 40000},
      {"a full file stays until the next record", 39980, {20, 10}, 39980, record(10), 10},
      {"an oversized record is written whole into an empty file", 0, {40001}, 0, "", 40001},
      {"the record after an oversized one begins a new file", 0, {40001, 5}, 0, record(5), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path());
    if (c.existing > 0) write_file(path(), std::string(c.existing, 'o'));
    auto w = open_writer();
    EXPECT_EQ(fs::file_size(path()), c.expected_size_at_open);
    for (std::size_t size : c.records) write(*w, record(size));
    EXPECT_EQ(fs::file_size(path()), c.expected_final_size);
    if (!c.expected_content_tail.empty()) {
      EXPECT_EQ(read_file(path()), c.expected_content_tail);
    }
  }
}

// The file becomes unwritable while the writer runs: the path is replaced by a directory,
// or by the full device. The records stay pending and reach the file, in order, when it
// can be written again.
TEST_F(RotatingLogFileTest, FailedWritesKeepTheirBytesForTheNextGoodFlush) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> break_path;
    std::string expected_error;
  } cases[] = {
      {"a directory in place of the file", [](const std::string& p) { fs::create_directory(p); },
       "Is a directory (os error 21)"},
      {"the path leads to a full device",
       [](const std::string& p) { fs::create_symlink("/dev/full", p); },
       "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path());
    auto w = open_writer();
    write(*w, "first\n");
    fs::remove(path());
    c.break_path(path());

    w->append("second\n");
    auto failed = w->flush();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), c.expected_error);
    w->append("third\n");
    EXPECT_EQ(w->flush().error(), c.expected_error);
    EXPECT_EQ(w->pending_size(), std::string("second\nthird\n").size());

    fs::remove_all(path());
    write(*w, "fourth\n");
    // "first" went with the file that was removed; the rest arrives in order.
    EXPECT_EQ(read_file(path()), "second\nthird\nfourth\n");
    EXPECT_EQ(w->pending_size(), 0u);
  }
}

TEST_F(RotatingLogFileTest, PendingBytesAreBoundedByDroppingTheOldestRecords) {
  auto w = open_writer(/*pending_limit=*/100);
  fs::remove(path());
  fs::create_directory(path());
  for (char c : std::string("abcdefgh")) {
    w->append(record(30, c));
    EXPECT_FALSE(w->flush().ok());
    EXPECT_LE(w->pending_size(), 100u);
  }
  // Three records fit under the bound; the five older ones were dropped.
  EXPECT_EQ(w->dropped_records(), 5u);
  // A record larger than the bound is kept whole; everything older goes.
  w->append(record(150, 'z'));
  EXPECT_FALSE(w->flush().ok());
  EXPECT_EQ(w->pending_size(), 150u);
  EXPECT_EQ(w->dropped_records(), 8u);
  // Nothing is dropped when the next flush succeeds, even past the bound.
  fs::remove(path());
  write(*w, record(30, 'y'));
  EXPECT_EQ(read_file(path()), record(150, 'z') + record(30, 'y'));
  EXPECT_EQ(w->dropped_records(), 8u);
}

// Another writer rotates the file: this writer's next record goes to the new file, not into
// the deleted one.
TEST_F(RotatingLogFileTest, FollowsAFileRotatedByAnotherWriter) {
  auto a = open_writer();
  auto b = open_writer();
  write(*a, record(39990, 'a'));
  write(*b, record(20, 'b'));  // rotates: a's descriptor now points at a deleted file
  write(*a, record(20, 'a'));
  EXPECT_EQ(read_file(path()), record(20, 'b') + record(20, 'a'));
}

// A file deleted by someone else is begun anew at the next record.
TEST_F(RotatingLogFileTest, RecreatesAFileDeletedFromOutside) {
  auto w = open_writer();
  write(*w, "one\n");
  fs::remove(path());
  write(*w, "two\n");
  EXPECT_EQ(read_file(path()), "two\n");
}

// Two processes hold the same nearly full file open. The first record rotates it; the
// other process must then write into the new file (not into the deleted one) and must not
// rotate the new file away on the strength of the old size. Everything both write after
// that fits in one file, so every line must be there.
TEST_F(RotatingLogFileTest, TwoProcessesNearTheLimitLoseNoLine) {
  constexpr int kProcesses = 2;
  constexpr int kRecords = 1500;  // 8 bytes each: 24000 bytes in all, less than one file
  // Too full for even one more line: the first record of either process rotates it.
  write_file(path(), std::string(kLimit - 4, 'o'));
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      RotatingLogFile w(path(), kLimit, kLimit);
      if (!w.open()) _exit(2);
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) _exit(3);
      while (::read(go[0], &byte, 1) > 0) {
      }  // both have the old file open when the writing starts
      char line[16];
      for (int i = 0; i < kRecords; ++i) {
        std::snprintf(line, sizeof line, "p%d %04d\n", p, i);
        w.append(line);
        if (!w.flush()) _exit(4);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(ready[1]);
  close(go[0]);
  char byte;
  for (int p = 0; p < kProcesses; ++p) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  close(ready[0]);

  const std::string content = read_file(path());
  ASSERT_EQ(content.size(), static_cast<std::size_t>(kProcesses * kRecords * 8));
  std::map<int, std::vector<int>> seen;
  for (std::size_t at = 0; at < content.size(); at += 8) {
    int process = -1, index = -1;
    ASSERT_EQ(std::sscanf(content.c_str() + at, "p%d %d", &process, &index), 2);
    ASSERT_EQ(content[at + 7], '\n');
    seen[process].push_back(index);
  }
  for (int p = 0; p < kProcesses; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kRecords)) << "process " << p;
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

// Where the file system has no locks, the writer goes on without them; any other lock
// failure is an error as before.
TEST_F(RotatingLogFileTest, FileSystemsWithoutLocks) {
  struct Case {
    const char* name;
    RotatingLogFile::LockCall lock;
    std::string expected_error;  // empty: the writer works without the lock
  } cases[] = {
      {"ENOLCK", [](int, int) { return errno = ENOLCK, -1; }, ""},
      {"EOPNOTSUPP", [](int, int) { return errno = EOPNOTSUPP, -1; }, ""},
      {"ENOSYS", [](int, int) { return errno = ENOSYS, -1; }, ""},
      {"EINVAL", [](int, int) { return errno = EINVAL, -1; }, ""},
      {"EIO", [](int, int) { return errno = EIO, -1; }, "Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path());
    write_file(path(), std::string(kLimit, 'o'));  // full: the open rotates it
    RotatingLogFile w(path(), kLimit, kLimit, c.lock);
    auto opened = w.open();
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_FALSE(w.locking());
    write(w, record(39990));
    write(w, record(20, 'b'));  // rotates
    EXPECT_EQ(read_file(path()), record(20, 'b'));
  }
}

// A write stopped part-way by the file-size limit: the record is finished in the same file
// when it fits there, and otherwise the new file begins with the whole record, never with
// the rest of it.
TEST_F(RotatingLogFileTest, PartlyWrittenRecordsStayWhole) {
  const std::string old = std::string(39949, 'o') + "\n";  // 39,950 bytes
  const std::string first = record(45, 'a');               // only 40 bytes fit under the limit
  struct Case {
    const char* name;
    std::string second;
    std::string expected;
  } cases[] = {
      {"the next record begins a new file", record(30, 'b'), first + record(30, 'b')},
      {"the record is finished in the same file", record(5, 'b'), old + first + record(5, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path());
    write_file(path(), old);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      RotatingLogFile w(path(), kLimit, kLimit);
      if (!w.open()) _exit(2);
      rlimit limit{39990, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      w.append(first);
      auto failed = w.flush();
      if (failed.ok() || failed.error() != "File too large (os error 27)") _exit(4);
      if (w.pending_size() != first.size()) _exit(5);
      limit.rlim_cur = RLIM_INFINITY;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(6);
      w.append(c.second);
      if (!w.flush() || w.pending_size() != 0) _exit(7);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path()), c.expected);
  }
}

}  // namespace
