// The file-system scope: which resolved paths a command may act on.
//
// Entries of the capability tables ("$APPDATA", "$APPDATA/**", texts or {"path": text})
// are converted once per process (their variables resolved then) into `FsScopeEntry`;
// each command builds a `PathScope` from them and from the dropped files, with every
// entry's canonical form, and tests the paths it will touch, deny before allow.
//
// Matching: "*", "?" and "[...]" never match "/", "**" matches whole components, a name
// that begins with "." is only matched by a pattern component that begins with a literal
// ".", and letters match in their own case only: on this system's case-sensitive file
// systems "Desktop" and "desktop" are two directories, so ignoring case would admit a
// directory beside the granted one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/acl/access_control.h"
#include "wendro/core/result.h"
#include "wendro/event/dropped_paths.h"
#include "wendro/url/glob.h"

namespace wendro::plugins::fs {

// One converted entry: a literal directory `base` and a glob `tail` below it (either may
// be empty). Empty `base` and `tail` together: the entry's directory could not be
// determined, and it admits nothing.
struct FsScopeEntry {
  std::string base;
  std::string tail;
  bool empty() const { return base.empty() && tail.empty(); }
  friend bool operator==(const FsScopeEntry&, const FsScopeEntry&) = default;
};

// The directory a variable ("$APPDATA", "$DESKTOP", ...) stands for: none for a name that
// is no variable (the text is then taken as it is), an empty text for a variable whose
// directory cannot be determined (the entry is then dropped without an error).
using VariableResolver = std::function<std::optional<std::string>(std::string_view name)>;

// Converts one scope value: a text or an object whose "path" member is a text. The first
// component is replaced when it is a variable the resolver knows; ".." components after
// the first are dropped; the path is normalised. Fails with the glob error of a pattern
// that does not compile, or when the value has no path text.
Result<FsScopeEntry> convert_fs_scope_entry(const nlohmann::json& value,
                                            const VariableResolver& variables);

// `text` with "*", "?" and "[" turned into one-character sets, so it matches only itself.
std::string escape_glob(std::string_view text);

class PathScope {
 public:
  // Builds the patterns: each entry as it stands and in its canonical form (its base
  // resolved through symbolic links now), and each dropped path (a directory with
  // everything below it) with the canonical form recorded when it was dropped.
  static Result<PathScope> build(const acl::ScopeEntries<FsScopeEntry>& entries,
                                 const std::vector<event::DroppedPath>& dropped);

  // Whether the resolved, absolute, normalised `path` is admitted.
  bool admits(std::string_view path) const;

  // Whether a place a deny entry names lies inside the directory `path` (resolved): moving
  // the directory would take that place along.
  bool holds_denied(std::string_view path) const;

  static url::GlobOptions matching();

 private:
  std::vector<url::GlobPattern> allow_;
  std::vector<url::GlobPattern> deny_;
  std::vector<FsScopeEntry> deny_entries_;  // as given and in canonical form
};

// "forbidden path: {}"
std::string forbidden_path_text(std::string_view path);

}  // namespace wendro::plugins::fs
