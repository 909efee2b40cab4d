/*
 * Checks how the scope entries attached to commands and plug-ins are converted from JSON into
 * typed entries and then kept for later calls. The fixture builds a real access control from the
 * built-in tables, and a test first asks for the grants of a command, then hands them with a
 * converter to command_scope_entries, or names a plug-in for global_scope_entries. Converters
 * count their calls, which is how the tests tell a kept result from a new conversion. The counts
 * therefore depend on the order of calls within a test, starting from zero in each.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/capability_tables.h"
#include "context/permission_catalogue.h"
#include "wendro/acl/access_control.h"

namespace {

using wendro::acl::AccessControl;
using wendro::acl::CommandGrant;
using wendro::acl::EntryConverter;

// Two entry forms, as two plug-ins would have them.
struct UrlEntry {
  std::string url;
  bool operator==(const UrlEntry&) const = default;
};
// Needs no equality operator, since the tests read path directly. What matters is that it is a
// distinct type, because converted entries are kept separately for each entry type.
struct PathEntry {
  std::string path;
};

class ScopeEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tables = kestrow::build_capability_tables(kestrow::build_permission_catalogue(),
                                                   "https://kestrow.cloud/*");
    // The states are built from the tables before the tables are moved into the access control
    // below; after the move there would be nothing dependable to build them from.
    auto states = kestrow::build_scope_states(tables);
    auto base = wendro::url::parse_url("wendro://localhost");
    // Stops the set-up here on a bad address, so that value() is not taken from an error two lines
    // on.
    ASSERT_TRUE(base.ok());
    access_ = std::make_unique<AccessControl>(std::move(tables), std::move(states), false,
                                              std::move(base).value());
  }

  std::vector<CommandGrant> grants(const std::string& command) {
    // Asks on behalf of a local page whose window and web view are both labelled main. A refusal
    // is reported with the command's name, and value_or then gives an empty list, so the test
    // carries on without reading an absent value.
    auto admitted = access_->admitted_grants(command, "main", "main",
                                             access_->call_origin("wendro://localhost/"));
    EXPECT_TRUE(admitted.has_value()) << command;
    return admitted.value_or(std::vector<CommandGrant>{});
  }

  // Converts {"url": text}; counts its calls; fails while `fail` is set.
  EntryConverter<UrlEntry> url_converter() {
    // The lambda holds the fixture's this pointer, so a converter must not be used after its test
    // ends. Copies of it share the same counter and failure switch.
    return [this](const nlohmann::json& value) -> wendro::Result<UrlEntry> {
      // Counted before the failure check, so failed conversions add to the total too.
      ++url_calls_;
      if (fail_) return wendro::make_error("bad scope entry");
      return UrlEntry{value.at("url").get<std::string>()};
    };
  }

  std::unique_ptr<AccessControl> access_;
  // Atomic because the concurrent test may run the converter on several threads.
  std::atomic<int> url_calls_ = 0;
  bool fail_ = false;
};

std::vector<UrlEntry> urls(std::initializer_list<const char*> texts) {
  std::vector<UrlEntry> out;
  for (const char* t : texts) out.push_back(UrlEntry{t});
  return out;
}

TEST_F(ScopeEntriesTest, CommandScopesOfAdmittedGrantsAreJoinedInOrder) {
  const auto convert = url_converter();
  auto opener = access_->command_scope_entries(grants("plugin:opener|open_url"), convert);
  ASSERT_TRUE(opener.ok()) << opener.error();
  EXPECT_EQ(opener->allow, urls({"https://**", "http://**"}));
  EXPECT_TRUE(opener->deny.empty());

  auto send = access_->command_scope_entries(grants("plugin:http|fetch_send"), convert);
  ASSERT_TRUE(send.ok());
  // The same pair of values appears twice: joining scopes keeps duplicates and does not sort or
  // merge them.
  EXPECT_EQ(send->allow, urls({"https://**", "http://localhost:3000/**", "https://**",
                               "http://localhost:3000/**"}));

  // No scope id anywhere, or no grants at all: two empty lists, nothing converted.
  const int before = url_calls_;
  auto window = access_->command_scope_entries(grants("plugin:window|close"), convert);
  ASSERT_TRUE(window.ok());
  EXPECT_TRUE(window->allow.empty() && window->deny.empty());
  EXPECT_TRUE(access_->command_scope_entries({}, convert).ok());
  EXPECT_EQ(url_calls_, before);
}

TEST_F(ScopeEntriesTest, EachScopeIsConvertedOncePerForm) {
  const auto convert = url_converter();
  const auto open_url = grants("plugin:opener|open_url");
  ASSERT_TRUE(access_->command_scope_entries(open_url, convert).ok());
  EXPECT_EQ(url_calls_, 2);  // the two values of scope 1
  ASSERT_TRUE(access_->command_scope_entries(open_url, convert).ok());
  EXPECT_EQ(url_calls_, 2);

  ASSERT_TRUE(access_->global_scope_entries("opener", convert).ok());
  // The global scope of opener has four values of its own, so the count goes from 2 to 6. The kept
  // command scope is not reused for it, and the second request below adds nothing.
  EXPECT_EQ(url_calls_, 6);
  auto again = access_->global_scope_entries("opener", convert);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(url_calls_, 6);
  EXPECT_EQ(again->allow, urls({"mailto:*", "tel:*", "http://*", "https://*"}));

  // Another form of the same scope converts on its own.
  int path_calls = 0;
  EntryConverter<PathEntry> to_path =
      [&](const nlohmann::json& value) -> wendro::Result<PathEntry> {
    ++path_calls;
    return PathEntry{value.dump()};
  };
  // Both values were already converted to UrlEntry, yet the first call here converts them again
  // for PathEntry. The second call finds them kept, which leaves the count at 2.
  ASSERT_TRUE(access_->command_scope_entries(open_url, to_path).ok());
  ASSERT_TRUE(access_->command_scope_entries(open_url, to_path).ok());
  EXPECT_EQ(path_calls, 2);
}

TEST_F(ScopeEntriesTest, FailedConversionIsNotKept) {
  const auto convert = url_converter();
  const auto open_url = grants("plugin:opener|open_url");
  fail_ = true;
  auto failed = access_->command_scope_entries(open_url, convert);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "bad scope entry");
  auto failed_global = access_->global_scope_entries("opener", convert);
  ASSERT_FALSE(failed_global.ok());
  EXPECT_EQ(failed_global.error(), "bad scope entry");
  // How many calls the failing requests made depends on where conversion stops, so the count is
  // read here instead of being assumed.
  const int after_failures = url_calls_;

  fail_ = false;
  auto ok = access_->command_scope_entries(open_url, convert);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->allow, urls({"https://**", "http://**"}));
  EXPECT_TRUE(access_->global_scope_entries("opener", convert).ok());
  // After a failure nothing partial is reused: the two command values and the four global values
  // are all converted anew.
  EXPECT_EQ(url_calls_, after_failures + 2 + 4);
}

TEST_F(ScopeEntriesTest, GlobalScopesAreKeptApartPerPlugin) {
  EntryConverter<PathEntry> any = [](const nlohmann::json& value) -> wendro::Result<PathEntry> {
    // Takes the value of the first member whatever its key, so one converter reads the entries of
    // both plug-ins. It expects an object whose first member is a string.
    return PathEntry{value.begin().value().get<std::string>()};
  };
  auto opener = access_->global_scope_entries("opener", any);
  auto fs = access_->global_scope_entries("fs", any);
  ASSERT_TRUE(opener.ok() && fs.ok());
  ASSERT_EQ(opener->allow.size(), 4u);
  ASSERT_EQ(fs->allow.size(), 10u);  // duplicates kept
  EXPECT_EQ(fs->allow[0].path, "$APPDATA");
  EXPECT_EQ(fs->allow[4].path, "$APPDATA");
  EXPECT_EQ(fs->allow[9].path, "$DESKTOP/**");

  int calls = 0;
  EntryConverter<PathEntry> counted = [&](const nlohmann::json&) -> wendro::Result<PathEntry> {
    ++calls;
    return PathEntry{};
  };
  auto http = access_->global_scope_entries("http", counted);
  ASSERT_TRUE(http.ok());
  // A plug-in without global scope values gives success with two empty lists, not an error, and
  // the converter is never called.
  EXPECT_TRUE(http->allow.empty() && http->deny.empty());
  EXPECT_EQ(calls, 0);
}

TEST_F(ScopeEntriesTest, ConcurrentFirstUseConvertsOnce) {
  const auto convert = url_converter();
  const auto fetch = grants("plugin:http|fetch");
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        // Eight threads make 50 requests each, so up to 400 lookups compete for the first
        // conversion. The final count of 2 shows that the scope's two values were converted once
        // for all of them. The access check beside it mixes another kind of read into the same
        // load.
        auto entries = access_->command_scope_entries(fetch, convert);
        if (!entries.ok() || entries->allow.size() != 2) ++failures;
        (void)access_->check("plugin:http|fetch", "main", "main",
                             access_->call_origin("https://kestrow.cloud/"));
      }
    });
  }
  // The threads use locals of this test by reference, so they must end before the counts are read
  // and the locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(url_calls_, 2);
}

}  // namespace
