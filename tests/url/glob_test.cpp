// Glob patterns under the three option sets, and the compile errors.
#include "wendro/url/glob.h"

#include <gtest/gtest.h>

namespace wendro::url {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool label;   // label_glob_options()
  bool fs;      // fs_scope_glob_options()
  bool opener;  // opener_scope_glob_options()
};

TEST(GlobPattern, MatchesUnderEachOptionSet) {
  const Case cases[] = {
      {"main", "main", true, true, true},
      {"main", "Main", false, true, false},
      {"main", "main2", false, false, false},
      {"m?in", "main", true, true, true},
      {"m?in", "m/in", true, false, true},
      {"*", "", true, true, true},
      {"*", "a/b", true, false, true},
      {"win-*", "win-settings", true, true, true},
      {"/home/u/*", "/home/u/.hidden", true, false, true},
      {"/home/u/*", "/home/u/notes.txt", true, true, true},
      {"/home/u/*", "/home/u/a/b.txt", true, false, true},
      {"/home/u/**", "/home/u/a/b/c.txt", true, true, true},
      {"/home/u/**", "/home/u/a/.git/config", true, false, true},
      {"/home/u/**", "/home/u", false, false, false},
      {"/home/u/**", "/home/u/", true, true, true},
      {"/home/u/**/*.txt", "/home/u/x/y/z.txt", true, true, true},
      {"/home/u/**/*.txt", "/home/u/z.txt", true, true, true},
      {"/HOME/U/**", "/home/u/a", false, true, false},
      {"**", ".profile", true, false, true},
      {".*", ".profile", true, true, true},
      {"[abc]x", "bx", true, true, true},
      {"[a-c]x", "Bx", false, true, false},
      {"[!a-c]x", "dx", true, true, true},
      {"[!a-c]x", "ax", false, false, false},
      {"[!a-c]x", "/x", true, false, true},
      {"[]]", "]", true, true, true},
      {"[!]]", "a", true, true, true},
      {"[*]", "*", true, true, true},
      {"[*]", "a", false, false, false},
      {"https://*", "https://kestrow.cloud/login", true, false, true},
      {"mailto:*", "mailto:someone@example.com", true, true, true},
      {"tel:*", "tel:+441234", true, true, true},
      {"http://*", "ftp://example.com", false, false, false},
      {"caf\xC3\xA9?", "caf\xC3\xA9!", true, true, true},
      {"?", "\xC3\xA9", true, true, true},
  };
  for (const auto& c : cases) {
    auto g = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern << ": " << g.error();
    EXPECT_EQ(g->matches(c.text, label_glob_options()), c.label) << c.pattern << " / " << c.text;
    EXPECT_EQ(g->matches(c.text, fs_scope_glob_options()), c.fs) << c.pattern << " / " << c.text;
    EXPECT_EQ(g->matches(c.text, opener_scope_glob_options()), c.opener)
        << c.pattern << " / " << c.text;
  }
}

TEST(GlobPattern, CompileErrors) {
  const struct {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"a/***", "wildcards are either regular `*` or recursive `**`"},
      {"***", "wildcards are either regular `*` or recursive `**`"},
      {"a**/b", "recursive wildcards must form a single path component"},
      {"a/**b", "recursive wildcards must form a single path component"},
      {"**a", "recursive wildcards must form a single path component"},
      {"[", "invalid range pattern"},
      {"[]", "invalid range pattern"},
      {"[!]", "invalid range pattern"},
      {"[abc", "invalid range pattern"},
      {"x[!ab", "invalid range pattern"},
  };
  for (const auto& c : cases) {
    auto g = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(g.ok()) << c.pattern;
    EXPECT_EQ(g.error(), c.error) << c.pattern;
  }
}

TEST(GlobPattern, KeepsItsTextAndCopiesMatchAlike) {
  auto g = GlobPattern::compile("$APPDATA/**");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->text(), "$APPDATA/**");
  GlobPattern copy = *g;
  EXPECT_TRUE(copy.matches("$APPDATA/logs/a.log", fs_scope_glob_options()));
}

TEST(GlobPattern, ManyStarsDoNotBlowUp) {
  auto g = GlobPattern::compile("*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g.ok());
  EXPECT_FALSE(g->matches(std::string(200, 'a'), label_glob_options()));
}

}  // namespace
}  // namespace wendro::url
