// Glob patterns for window/web-view labels, file-system scopes and opener URL scopes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::url {

struct GlobOptions {
  bool case_sensitive = true;                // false: A-Z and a-z match each other
  bool require_literal_separator = false;    // true: "*", "?" and "[...]" never match "/"
  bool require_literal_leading_dot = false;  // true: a leading "." only matches literally
};

// Window and web-view labels: case-sensitive, "*" also matches "/".
GlobOptions label_glob_options();
// File-system scopes: A-Z case ignored, "*" does not cross "/", leading "." literal.
GlobOptions fs_scope_glob_options();
// Opener URL scopes: case-sensitive, "*" also matches "/".
GlobOptions opener_scope_glob_options();

class GlobPattern {
 public:
  // Errors: "wildcards are either regular `*` or recursive `**`",
  // "recursive wildcards must form a single path component", "invalid range pattern".
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text, const GlobOptions& options) const;
  const std::string& text() const { return text_; }

  struct Token;

 private:
  std::string text_;
  std::shared_ptr<const std::vector<Token>> tokens_;
};

}  // namespace wendro::url
