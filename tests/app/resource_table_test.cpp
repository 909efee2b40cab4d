/*
 * Checks the table that hands out numeric ids for shared resource records, and the plug-in command
 * by which a page closes one. Records are looked up by id and type, and can be taken out, closed
 * singly or closed all at once. Each web view has its own table, so an id is valid only for the
 * web view that holds the record. The tests follow a record's life through a counter that its
 * close method raises.
 */
#include "wendro/app/resource_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/app/resources_plugin.h"

namespace wendro::app {
namespace {

// The counter lives outside the record, so it can still be read once the record is gone; it must
// outlive the table that holds the record.
struct Counted : Resource {
  explicit Counted(int* closes) : closes(closes) {}
  const char* kind() const override { return "counted"; }
  void close() override { ++*closes; }
  int* closes;
};
// Does not override close, so it serves both as a second kind and as a record that does not show
// in the close counts.
struct Other : Resource {
  const char* kind() const override { return "other"; }
};

TEST(ResourceTable, RecordsAreFoundByIdAndKind) {
  ResourceTable table;
  int closes = 0;
  const Rid a = table.add(std::make_shared<Counted>(&closes));
  const Rid b = table.add(std::make_shared<Other>());
  EXPECT_NE(a, b);
  EXPECT_NE(table.get<Counted>(a), nullptr);
  EXPECT_EQ(table.get<Counted>(b), nullptr) << "a record of another kind is not handed out";
  EXPECT_EQ(table.get<Other>(a), nullptr);
  EXPECT_EQ(table.get<Other>(12345), nullptr);
  EXPECT_EQ(table.take<Other>(a), nullptr) << "take leaves a record of another kind";
  EXPECT_NE(table.get<Counted>(a), nullptr);
  EXPECT_NE(table.take<Other>(b), nullptr);
  EXPECT_EQ(table.find(b), nullptr);
  // Neither lookups nor the refused take closed the Counted record, which is still in the table.
  EXPECT_EQ(closes, 0);
}

TEST(ResourceTable, CloseAndClearCloseEachRecordOnceAndIdsAreNotReused) {
  ResourceTable table;
  int closes = 0;
  const Rid a = table.add(std::make_shared<Counted>(&closes));
  auto held = table.get<Counted>(a);
  EXPECT_TRUE(table.close(a));
  // The id is dropped on the first close, so a second one reports false and does not reach the
  // record, even though held still keeps it alive.
  EXPECT_FALSE(table.close(a));
  EXPECT_EQ(closes, 1);
  EXPECT_NE(held, nullptr) << "a holder keeps the record alive after close";
  table.add(std::make_shared<Counted>(&closes));
  table.add(std::make_shared<Counted>(&closes));
  const Rid c = table.add(std::make_shared<Other>());
  EXPECT_GT(c, a);
  table.clear();
  // One close came from close(a) and two from clear(). The record already closed is not closed
  // again, and the Other record is not counted.
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(table.size(), 0u);
}

TEST(ResourceTable, ConcurrentAddsGetDistinctIds) {
  ResourceTable table;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread appends to its own vector and the outer one
  // never moves.
  std::vector<std::vector<Rid>> ids(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) ids[t].push_back(table.add(std::make_shared<Other>()));
    });
  }
  for (auto& th : threads) th.join();
  std::set<Rid> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  // Four threads add 500 records each; a repeated id would collapse in the set and give fewer than
  // 2000.
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(table.size(), 2000u);
}

TEST(ResourcesPlugin, CloseRemovesTheCallersRecordAndRefusesOthers) {
  test::FakeAppHandle app{{"main", "other"}};
  ResourcesPlugin plugin;
  int closes = 0;
  const Rid rid = app.resources("main")->add(std::make_shared<Counted>(&closes));

  // Another web view's table does not hold it.
  auto elsewhere = test::call_plugin(plugin, app, "close", nlohmann::json{{"rid", rid}}, "other");
  EXPECT_EQ(test::error_text(elsewhere.answer()),
            "The resource id " + std::to_string(rid) + " is invalid.");

  auto closed = test::call_plugin(plugin, app, "close", nlohmann::json{{"rid", rid}});
  EXPECT_TRUE(closed.handled);
  // Success carries a JSON null, as the command has nothing to return.
  EXPECT_EQ(test::ok_value(closed.answer()), nullptr);
  EXPECT_EQ(closes, 1);

  struct Case {
    nlohmann::json args;
    std::string text;
  };
  // An id that was already closed gives the same text as one held elsewhere. A negative number and
  // a numeric string are refused while the argument is read, before any lookup in the table.
  const Case cases[] = {
      {{{"rid", rid}}, "The resource id " + std::to_string(rid) + " is invalid."},
      {{{"rid", -1}},
       "invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32"},
      {{{"rid", "1"}},
       "invalid args `rid` for command `close`: invalid type: string \"1\", expected u32"},
      {nlohmann::json::object(),
       "invalid args `rid` for command `close`: command close missing required key rid"},
  };
  for (const auto& c : cases) {
    auto answer = test::call_plugin(plugin, app, "close", c.args);
    EXPECT_EQ(test::error_text(answer.answer()), c.text) << c.args.dump();
  }
  // An unknown command is left unhandled instead of being answered with an error.
  EXPECT_FALSE(test::call_plugin(plugin, app, "open").handled);
}

TEST(ResourcesPlugin, RecordsGoWithTheirWebView) {
  test::FakeAppHandle app{{"main"}};
  int closes = 0;
  app.resources("main")->add(std::make_shared<Counted>(&closes));
  app.remove_webview("main");
  // Removing the web view closes its remaining records and then its table is gone too, so no
  // explicit close from the page is needed.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(app.resources("main"), nullptr);
}

}  // namespace
}  // namespace wendro::app
