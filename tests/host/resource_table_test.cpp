/*
 * Checks a table that keeps shared records under ids and counts what they use against fixed
 * limits. A caller reserves an amount first and gets an allowance, then moves it into add together
 * with the record, so that closing the record gives the share back. An allowance that is reset or
 * dropped returns its share as well. A reservation is tied to the document that was current when
 * it was made; releasing that document closes its records, while those that outlive it stay until
 * they are closed or the table is cleared.
 */
#include "wendro/host/resource_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/support/counted_resource.h"

namespace wendro::app {
namespace {

using Counted = test::CountedResource;
// A second kind of record, for lookups that must fail on the kind. It has no close counter, so
// closing one leaves the counts in the tests unchanged.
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
  // The counter belongs to record a alone, so zero shows that neither the failed lookups nor the
  // refused take closed it.
  EXPECT_EQ(closes, 0);
}

TEST(ResourceTable, CloseAndClearCloseEachRecordOnceAndIdsAreNotReused) {
  ResourceTable table;
  int closes = 0;
  const Rid a = table.add(std::make_shared<Counted>(&closes));
  // This second owner lets the test tell closing from destruction: close drops the table's
  // reference and runs the record's close once, but the object lives on.
  auto held = table.get<Counted>(a);
  EXPECT_TRUE(table.close(a));
  EXPECT_FALSE(table.close(a));
  EXPECT_EQ(closes, 1);
  EXPECT_NE(held, nullptr) << "a holder keeps the record alive after close";
  table.add(std::make_shared<Counted>(&closes));
  table.add(std::make_shared<Counted>(&closes));
  const Rid c = table.add(std::make_shared<Other>());
  EXPECT_GT(c, a);
  table.clear();
  // One close came from close(a) and two from clear, so clear did not close the first record
  // again.
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(table.size(), 0u);
}

TEST(ResourceTable, ConcurrentAddsGetDistinctIds) {
  ResourceTable table;
  std::vector<std::thread> threads;
  // Each thread writes only to its own vector, so the table is the only object the threads change
  // together.
  std::vector<std::vector<Rid>> ids(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) ids[t].push_back(table.add(std::make_shared<Other>()));
    });
  }
  for (auto& th : threads) th.join();
  std::set<Rid> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  // The set drops duplicates, so 4 threads times 500 adds reach 2000 only if no id was handed out
  // twice.
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(table.size(), 2000u);
}

// Counts its closes like the base, but survives release_document because it says that it outlives
// the document.
struct WindowOwned : Counted {
  using Counted::Counted;
  bool outlives_document() const override { return true; }
};

TEST(ResourceTable, EachLimitRefusesWhatWouldGoPastItAndRecordsGiveTheirShareBack) {
  const struct {
    Limited what;
    std::uint64_t most;
  } limits[] = {
      {Limited::ImagePixels, kMaxImagePixels},
      {Limited::OpenFiles, kMaxOpenFiles},
      {Limited::Watches, kMaxWatches},
      {Limited::WatchedDirectories, kMaxWatchedDirectories},
      {Limited::PluginListeners, kMaxPluginListeners},
      {Limited::HttpRequests, kMaxHttpRequests},
  };
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit_text(limit.what));
    ResourceTable table;
    int closes = 0;
    // Reserving all but one unit lets the next reservation land exactly on the limit, which must
    // still be accepted, and the one after it be the first refused.
    auto most = table.reserve(limit.what, limit.most - 1);
    ASSERT_TRUE(most);
    // From here the count stands at the limit, where adding UINT64_MAX would wrap to one below it
    // and pass a plain comparison of the sum.
    auto last = table.reserve(limit.what, 1);
    ASSERT_TRUE(last);
    auto past = table.reserve(limit.what, 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), limit_text(limit.what));
    // An amount that would wrap the count around is refused too.
    EXPECT_FALSE(table.reserve(limit.what, UINT64_MAX));
    // Another limit is not touched.
    const Limited other = limit.what == Limited::OpenFiles ? Limited::Watches : Limited::OpenFiles;
    // The allowance is a temporary, so its unit goes back at the end of this statement.
    EXPECT_TRUE(table.reserve(other, 1));

    // The unit was counted when it was reserved; moving the allowance into the table hands it to
    // the record and must not count it again.
    auto rid = table.add(std::make_shared<Counted>(&closes), std::move(*last));
    ASSERT_TRUE(rid);
    EXPECT_EQ(table.used(limit.what), limit.most);
    EXPECT_TRUE(table.close(*rid));
    EXPECT_EQ(table.used(limit.what), limit.most - 1) << "a closed record gives its share back";
    most->reset();
    EXPECT_EQ(table.used(limit.what), 0u);
  }
}

TEST(ResourceTable, AllowancesGrowAndShrinkWithinTheLimit) {
  ResourceTable table;
  // Reserving zero gives an allowance that is bound to the table but holds nothing yet, ready to
  // grow as directories are found.
  auto dirs = table.reserve(Limited::WatchedDirectories, 0);
  ASSERT_TRUE(dirs);
  EXPECT_TRUE(dirs->grow(kMaxWatchedDirectories));
  auto past = dirs->grow(1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), limit_text(Limited::WatchedDirectories));
  dirs->shrink(10);
  // The exact figure also shows that the refused grow added nothing: the limit less the 10 given
  // back.
  EXPECT_EQ(table.used(Limited::WatchedDirectories), kMaxWatchedDirectories - 10);
  Allowance moved = std::move(*dirs);
  // The source of a move must be left empty, or the same share would be given back twice.
  EXPECT_EQ(dirs->amount(), 0u);
  { Allowance gone = std::move(moved); }
  EXPECT_EQ(table.used(Limited::WatchedDirectories), 0u) << "a dropped allowance gives all back";
  EXPECT_FALSE(Allowance().grow(1)) << "an allowance of no table holds nothing";
}

// A key held by several keyed allowances (a directory under several watches) counts once,
// until the last of them lets go; a new key past the limit is refused.
TEST(ResourceTable, AKeySharedByAllowancesCountsOnce) {
  ResourceTable table;
  auto a = table.keyed(Limited::WatchedDirectories);
  auto b = table.keyed(Limited::WatchedDirectories);
  // Holding a key twice in one allowance is the same as holding it once. The second let_go below
  // must therefore not take away b's hold, which would bring the count to 0.
  EXPECT_TRUE(a.hold(7));
  EXPECT_TRUE(a.hold(7));
  EXPECT_TRUE(b.hold(7));
  EXPECT_EQ(table.used(Limited::WatchedDirectories), 1u);
  a.let_go(7);
  a.let_go(7);  // no longer held: nothing changes
  EXPECT_EQ(table.used(Limited::WatchedDirectories), 1u) << "b still holds it";
  b.let_go(7);
  EXPECT_EQ(table.used(Limited::WatchedDirectories), 0u);

  // Keys 0 up to the limit less one fill the count, so the key equal to the limit is the first new
  // one that must be refused.
  for (std::uint64_t key = 0; key < kMaxWatchedDirectories; ++key) ASSERT_TRUE(a.hold(key));
  auto past = b.hold(kMaxWatchedDirectories);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), limit_text(Limited::WatchedDirectories));
  EXPECT_TRUE(b.hold(5)) << "a key held already is no more";
  KeyedAllowance moved = std::move(a);
  EXPECT_EQ(a.size(), 0u);
  { KeyedAllowance gone = std::move(moved); }
  // Dropping a's keys leaves key 5, which b took while a still held it.
  EXPECT_EQ(table.used(Limited::WatchedDirectories), 1u) << "only b's key is left";
  b.reset();
  EXPECT_EQ(table.used(Limited::WatchedDirectories), 0u);
  EXPECT_FALSE(KeyedAllowance().hold(1)) << "an allowance of no table holds nothing";
}

TEST(ResourceTable, ADocumentGoingClosesItsRecordsButNotTheWindows) {
  ResourceTable table;
  int document_closes = 0, window_closes = 0;
  auto pixels = table.reserve(Limited::ImagePixels, 16 * 1024 * 1024);
  ASSERT_TRUE(pixels);
  const Rid image = *table.add(std::make_shared<Counted>(&document_closes), std::move(*pixels));
  const Rid plain = table.add(std::make_shared<Counted>(&document_closes));
  const Rid menu = table.add(std::make_shared<WindowOwned>(&window_closes));
  // A record whose call was still running when its document went.
  auto late = table.reserve(Limited::OpenFiles, 1);
  ASSERT_TRUE(late);
  // Taken before the release, as release_document makes another document current and this number
  // then marks work that came too late.
  const std::uint64_t old_document = table.document();

  table.release_document();
  EXPECT_EQ(document_closes, 2);
  EXPECT_EQ(window_closes, 0);
  EXPECT_EQ(table.find(image), nullptr);
  EXPECT_EQ(table.find(plain), nullptr);
  EXPECT_NE(table.find(menu), nullptr) << "a window's menu or tray icon stays";
  EXPECT_EQ(table.used(Limited::ImagePixels), 0u);

  // The allowance carries its old document with it, so add can refuse the record although the
  // limit has room, and the reserved file is given back.
  auto added = table.add(std::make_shared<Counted>(&document_closes), std::move(*late));
  ASSERT_FALSE(added) << "the old document's late record is not kept";
  EXPECT_EQ(document_closes, 3) << "and it is closed at once";
  EXPECT_EQ(table.used(Limited::OpenFiles), 0u);
  EXPECT_EQ(table.size(), 1u);
  // Work of the old document that adds its record later (a response head) is refused too,
  // and the record stays its caller's, not closed.
  auto held = std::make_shared<Counted>(&document_closes);
  EXPECT_FALSE(table.add_to_document(old_document, held));
  EXPECT_EQ(document_closes, 3);
  EXPECT_EQ(table.size(), 1u);
  // The same record is accepted under the current document's number, so the refusal above came
  // from the document and not from the record.
  auto current = table.add_to_document(table.document(), held);
  ASSERT_TRUE(current);
  EXPECT_EQ(table.find(*current), held);
  EXPECT_TRUE(table.close(*current));

  // The new document reserves and adds as usual.
  auto fresh = table.reserve(Limited::OpenFiles, 1);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(table.add(std::make_shared<Counted>(&document_closes), std::move(*fresh)));
  table.clear();
  EXPECT_EQ(window_closes, 1) << "everything goes with the web view";
  EXPECT_EQ(table.used(Limited::OpenFiles), 0u);
}

}  // namespace
}  // namespace wendro::app
