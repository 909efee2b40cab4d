// Glob patterns under the three option sets, and the compile errors.
#include "wendro/url/glob.h"

#include <gtest/gtest.h>

namespace wendro::url {
namespace {

// One pattern and text pair with the answer expected under each of the three option sets.
struct Case {
  const char* pattern;
  const char* text;
  bool label;   // label_glob_options()
  bool fs;      // fs_scope_glob_options()
  bool opener;  // opener_scope_glob_options()
};

// The file-system column differs from the others in three ways: it ignores case, it keeps "*", "?"
// and bracket sets from matching "/", and its wildcards refuse a dot that starts a path component,
// so ".profile" needs the pattern ".*" rather than "**". The label and opener columns agree in
// every row, so a change that separates those two option sets needs new rows to show it.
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
      // Invalid UTF-8 stands for its bytes: an overlong "*", "?" or "/" is no wildcard or
      // separator, and a surrogate or a value past U+10FFFF is not one character.
      {"\xC0\xAA", "", false, false, false},
      {"\xC0\xAA", "x", false, false, false},
      {"\xC0\xAA", "\xC0\xAA", true, true, true},
      {"a\xE0\x80\xBF", "ax", false, false, false},
      {"\xF0\x80\x80\xAA", "zz", false, false, false},
      {"a*", "a\xC0\xAF\x62", true, true, true},
      {"?", "\xED\xA0\x80", false, false, false},
      {"???", "\xED\xA0\x80", true, true, true},
      {"?", "\xF4\x90\x80\x80", false, false, false},
  };
  for (const auto& c : cases) {
    // Options are given when matching, not when compiling, so one compiled pattern serves all
    // three checks.
    auto g = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern << ": " << g.error();
    EXPECT_EQ(g->matches(c.text, label_glob_options()), c.label) << c.pattern << " / " << c.text;
    EXPECT_EQ(g->matches(c.text, fs_scope_glob_options()), c.fs) << c.pattern << " / " << c.text;
    EXPECT_EQ(g->matches(c.text, opener_scope_glob_options()), c.opener)
        << c.pattern << " / " << c.text;
  }
}

// Three or more stars in a row are refused, and "**" must have a "/" or an end of the pattern on
// both sides. "[]" and "[!]" fail because their "]" counts as a member, which leaves the set
// unclosed.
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
    // Must end the test on an unexpected success, since the next line reads error().
    ASSERT_FALSE(g.ok()) << c.pattern;
    EXPECT_EQ(g.error(), c.error) << c.pattern;
  }
}

TEST(GlobPattern, KeepsItsTextAndCopiesMatchAlike) {
  // "$APPDATA" is plain text to the pattern: compiling does not expand it, so the text matched
  // below has to begin with the same characters.
  auto g = GlobPattern::compile("$APPDATA/**");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->text(), "$APPDATA/**");
  GlobPattern copy = *g;
  EXPECT_TRUE(copy.matches("$APPDATA/logs/a.log", fs_scope_glob_options()));
}

// Inputs on which matching used to take seconds to minutes (the leading-dot and separator
// refusals defeated the search's cut-off) or overflowed the stack (one level per "*").
TEST(GlobPattern, HostileInputsMatchCorrectly) {
  // Each "*a" needs one "a" and its star may match nothing. With 75000 pairs, a text of 75000 "a"s
  // and a "b" just matches the pattern ending in "b", and one "a" fewer fails.
  std::string many_stars;
  for (int i = 0; i < 75000; ++i) many_stars += "*a";
  // Makes 2100 bytes in which every component starts with a dot, the place where file-system
  // wildcards refuse to match.
  std::string segments;
  for (int i = 0; i < 700; ++i) segments += "/.a";
  struct Case {
    std::string pattern;
    std::string text;
    GlobOptions options;
    bool expected;
  } cases[] = {
      {"*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), label_glob_options(), false},
      {"*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a') + "b", label_glob_options(), true},
      // Three stars on 2 KB: each star stops at every "/" under the file-system rules.
      {"*/*/*x", segments.substr(1) + "/ab", fs_scope_glob_options(), false},
      {"*a*a*a", std::string(2048, 'a') + "/", fs_scope_glob_options(), false},
      {"*?*?*?*?n", std::string(524, 'a'), fs_scope_glob_options(), false},
      {"*?*?*?*?n", std::string(523, 'a') + "n", fs_scope_glob_options(), true},
      {"**/*?*?*?*?n", segments + "/n", fs_scope_glob_options(), false},
      {many_stars + "b", std::string(75000, 'a') + "b", label_glob_options(), true},
      {many_stars + "b", std::string(74999, 'a') + "b", label_glob_options(), false},
      {many_stars, std::string(75000, 'a') + "/", fs_scope_glob_options(), false},
  };
  // Only the answers are compared and no time is measured, so a return of the slow or deeply
  // nested search would show as a hanging or crashing run, not as a failed expectation.
  for (const auto& c : cases) {
    auto g = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern.substr(0, 40);
    // The message is cut to 40 characters because the longest pattern here has 150001.
    EXPECT_EQ(g->matches(c.text, c.options), c.expected)
        << c.pattern.substr(0, 40) << " on " << c.text.substr(0, 40) << "... (" << c.text.size()
        << " characters)";
  }
}

}  // namespace
}  // namespace wendro::url
