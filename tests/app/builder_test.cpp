/*
 * Checks the rules for registering plug-ins with the application builder: order is kept, a
 * repeated name replaces the earlier entry, and reserved names are refused without changing the
 * list.
 */
#include "wendro/app/builder.h"

#include <gtest/gtest.h>

namespace {

// Handles no command; the tag is there to tell two plug-ins of the same name apart, which the name
// alone could not show.
class NamedPlugin final : public wendro::app::Plugin {
 public:
  NamedPlugin(std::string name, int tag) : name_(std::move(name)), tag_(tag) {}
  std::string_view name() const override { return name_; }
  bool handle(wendro::ipc::CommandCall&, wendro::app::AppHandle&) override { return false; }
  int tag() const { return tag_; }

 private:
  std::string name_;
  int tag_;
};

TEST(Builder, PluginListKeepsRegistrationOrderAndReplacesByName) {
  auto builder = wendro::app::Builder::create();
  ASSERT_TRUE(builder.ok()) << builder.error();
  EXPECT_EQ(builder->page_key().size(), 20u);
  for (auto [name, tag] : {std::pair{"shell", 1}, {"fs", 2}, {"opener", 3}, {"shell", 4}})
    ASSERT_TRUE(builder->plugin(std::make_unique<NamedPlugin>(name, tag)).ok());
  std::vector<std::pair<std::string, int>> seen;
  // The downcast is valid because this test registers nothing but NamedPlugin objects.
  for (const auto& p : builder->plugins())
    seen.emplace_back(p->name(), static_cast<const NamedPlugin&>(*p).tag());
  // Registering "shell" again removes the first entry and appends the new one.
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, int>>{{"fs", 2}, {"opener", 3}, {"shell", 4}}));
}

TEST(Builder, ReservedNamesAreRefused) {
  auto builder = wendro::app::Builder::create();
  ASSERT_TRUE(builder.ok());
  for (const char* name : {"core", "wendro"}) {
    auto added = builder->plugin(std::make_unique<NamedPlugin>(name, 0));
    EXPECT_FALSE(added.ok()) << name;
  }
  // A refused plug-in must leave no trace, so the list is checked as well as the result.
  EXPECT_TRUE(builder->plugins().empty());
}

}  // namespace
