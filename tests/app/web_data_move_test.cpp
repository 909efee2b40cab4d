#include "wendro/app/web_data_move.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace wendro::app {
namespace {

namespace fs = std::filesystem;

// An application data directory in a fresh temporary directory.
class WebDataMoveTest : public ::testing::Test {
 protected:
  WebDataMoveTest() {
    std::string pattern = (fs::temp_directory_path() / "web_data_XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    app_ = root_ + "/data/com.example.app";
    web_ = app_ + "/webview";
  }
  ~WebDataMoveTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> names(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  bool finished() { return fs::exists(web_ + "/" + std::string(kWebDataMovedMarker)); }

  std::string root_, app_, web_;
};

TEST_F(WebDataMoveTest, AnEarlierVersionsStoresMoveInAndTheAppsFilesStay) {
  // What WebKit left in the data directory, beside the application's own files.
  write(app_ + "/cookies.sqlite", "cookie db");
  write(app_ + "/cookies.sqlite-wal", "wal");
  write(app_ + "/hsts-storage.sqlite", "hsts");
  write(app_ + "/localstorage/https_rms.example_0.localstorage", "ls");
  write(app_ + "/databases/indexeddb/v1/https_rms.example_0/x/IndexedDB.sqlite3", "idb");
  write(app_ + "/storage/salt", "salt");
  write(app_ + "/WebKitCache/Version 17/salt", "cache");
  write(app_ + "/CacheStorage/salt", "cs");
  write(app_ + "/serviceworkers/ServiceWorkerRegistrations-8.sqlite3", "sw");
  write(app_ + "/mediakeys/v1/salt", "mk");
  write(app_ + "/logs/Kestrow RMS.log", "log");
  write(app_ + "/settings.json", "{}");
  write(app_ + "/exports/day.csv", "csv");

  ASSERT_TRUE(move_web_data(app_, web_).ok());
  EXPECT_EQ(names(app_), (std::set<std::string>{"exports", "logs", "settings.json", "webview"}));
  EXPECT_EQ(names(web_),
            (std::set<std::string>{std::string(kWebDataMovedMarker), "cookies.sqlite",
                                   "cookies.sqlite-wal", "hsts-storage.sqlite", "localstorage",
                                   "databases", "storage", "WebKitCache", "CacheStorage",
                                   "serviceworkers", "mediakeys"}));
  EXPECT_EQ(read(web_ + "/cookies.sqlite"), "cookie db");
  EXPECT_EQ(read(web_ + "/databases/indexeddb/v1/https_rms.example_0/x/IndexedDB.sqlite3"), "idb");
  EXPECT_EQ(read(app_ + "/logs/Kestrow RMS.log"), "log");

  // Once done, it stays done: a folder of that name made later is the application's own.
  write(app_ + "/storage/mine.txt", "mine");
  ASSERT_TRUE(move_web_data(app_, web_).ok());
  EXPECT_EQ(read(app_ + "/storage/mine.txt"), "mine");
  EXPECT_EQ(read(web_ + "/storage/salt"), "salt");
}

TEST_F(WebDataMoveTest, AnInterruptedMoveGoesOnAndLosesNothing) {
  // A start that ended after moving the cookies, before the rest and the marker.
  write(web_ + "/cookies.sqlite", "moved cookies");
  write(app_ + "/localstorage/a.localstorage", "ls");
  // Found in both places (WebKit made a new one after a failed move): both are kept.
  write(app_ + "/storage/salt", "old");
  write(web_ + "/storage/salt", "new");
  ASSERT_FALSE(finished());

  ASSERT_TRUE(move_web_data(app_, web_).ok());
  EXPECT_TRUE(finished());
  EXPECT_EQ(read(web_ + "/cookies.sqlite"), "moved cookies");
  EXPECT_EQ(read(web_ + "/localstorage/a.localstorage"), "ls");
  EXPECT_EQ(read(web_ + "/storage.earlier/salt"), "old");
  EXPECT_EQ(read(web_ + "/storage/salt"), "new");
  EXPECT_FALSE(fs::exists(app_ + "/storage"));
}

TEST_F(WebDataMoveTest, AFirstStartMakesTheDirectoriesAndAFailureIsReported) {
  ASSERT_TRUE(move_web_data(app_, web_).ok());
  EXPECT_TRUE(fs::is_directory(web_));
  EXPECT_TRUE(finished());
  EXPECT_EQ(fs::status(web_).permissions() & fs::perms::all, fs::perms::owner_all);

  // A data directory that cannot be used: the failure names it, nothing is marked done.
  const std::string file = root_ + "/not-a-dir";
  write(file, "x");
  auto failed = move_web_data(file, file + "/webview");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find(file), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace wendro::app
