/*
 * Converts scope entries into a literal base and a glob tail, then compiles them into the allow
 * and deny patterns that resolved paths are tested against. Keeping the base literal lets it be
 * resolved through symbolic links and escaped, while only the tail acts as a pattern. Deny entries
 * are also kept uncompiled, because asking whether a directory contains a denied place needs their
 * bases rather than a match.
 */
#include "wendro/plugins/fs/path_scope.h"

#include <set>

#include "wendro/modules/path/path_text.h"
#include "wendro/plugins/fs/kernel_path.h"

namespace wendro::plugins::fs {

namespace {

bool has_glob_syntax(std::string_view component) {
  return component.find_first_of("*?[") != std::string_view::npos;
}

// Either side may be empty, and the root already ends in a slash: "/" and "a" give "/a", not
// "//a".
std::string join(const std::string& base, const std::string& tail) {
  if (tail.empty()) return base;
  if (base.empty()) return tail;
  return base == "/" ? "/" + tail : base + "/" + tail;
}

}  // namespace

// For example "a[1]*" becomes "a[[]1][*]"; a "]" needs no set of its own because it is special
// only after an opening "[".
std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string forbidden_path_text(std::string_view path) {
  return "forbidden path: " + std::string(path);
}

Result<FsScopeEntry> convert_fs_scope_entry(const nlohmann::json& value,
                                            const VariableResolver& variables) {
  const nlohmann::json* text = &value;
  if (value.is_object()) {
    auto it = value.find("path");
    if (it == value.end()) return make_error("a file-system scope entry needs a path");
    text = &*it;
  }
  if (!text->is_string()) return make_error("a file-system scope entry needs a path");
  const std::string path = text->get<std::string>();

  // The first component may be a variable; the rest is kept, less its ".." components.
  const std::vector<std::string_view> parts = app::path_components(path);
  std::string base = app::is_absolute_path(path) ? "/" : "";
  size_t first = 0;
  if (base.empty() && !parts.empty() && parts[0].starts_with('$')) {
    if (auto dir = variables(parts[0])) {
      if (dir->empty()) return FsScopeEntry{};  // its directory is unknown: dropped
      base = app::normalize_path(*dir);
      first = 1;
    }
  }
  std::string tail;
  for (size_t i = first; i < parts.size(); ++i) {
    if (parts[i] == ".." && i > 0) continue;
    if (tail.empty() && !has_glob_syntax(parts[i])) {
      base = join(base, std::string(parts[i]));
    } else {
      tail = join(tail, std::string(parts[i]));
    }
  }
  FsScopeEntry entry{base, tail};
  // Compiled only to report a bad pattern at conversion; build compiles it again. The base is
  // escaped because a variable's directory may itself contain glob characters.
  auto compiled = url::GlobPattern::compile(join(escape_glob(base), tail));
  if (!compiled) return make_error(compiled.error());
  return entry;
}

url::GlobOptions PathScope::matching() {
  url::GlobOptions options;
  options.case_sensitive = true;
  options.require_literal_separator = true;
  options.require_literal_leading_dot = true;
  return options;
}

Result<PathScope> PathScope::build(const acl::ScopeEntries<FsScopeEntry>& entries,
                                   const std::vector<event::DroppedPath>& dropped) {
  PathScope scope;
  std::set<std::string> allow;
  std::set<std::string> deny;
  // The sets drop duplicates, so an entry whose canonical form equals the given one is compiled
  // once.
  auto add_entry = [](std::set<std::string>& to, const FsScopeEntry& entry,
                      std::vector<FsScopeEntry>* kept) {
    if (entry.empty()) return;
    to.insert(join(escape_glob(entry.base), entry.tail));
    if (kept) kept->push_back(entry);
    // Only an absolute base can be resolved; when resolving fails, the entry still counts in the
    // form it was given.
    if (!entry.base.empty() && entry.base.front() == '/') {
      auto canonical = resolve_kernel_path(entry.base, true);
      if (canonical) to.insert(join(escape_glob(*canonical), entry.tail));
      if (canonical && kept) kept->push_back(FsScopeEntry{*canonical, entry.tail});
    }
  };
  for (const FsScopeEntry& e : entries.allow) add_entry(allow, e, nullptr);
  for (const FsScopeEntry& e : entries.deny) add_entry(deny, e, &scope.deny_entries_);
  for (const event::DroppedPath& d : dropped) {
    for (const std::string& path : {app::normalize_path(d.path), d.canonical}) {
      if (path.empty() || path.front() != '/') continue;
      allow.insert(escape_glob(path));
      if (d.directory) allow.insert(join(escape_glob(path), "**"));
    }
  }
  for (const auto& [texts, into] :
       {std::pair{&allow, &scope.allow_}, std::pair{&deny, &scope.deny_}}) {
    for (const std::string& text : *texts) {
      auto compiled = url::GlobPattern::compile(text);
      if (!compiled) return make_error(compiled.error());
      into->push_back(std::move(compiled).value());
    }
  }
  return scope;
}

bool PathScope::holds_denied(std::string_view path) const {
  for (const FsScopeEntry& entry : deny_entries_) {
    const std::string_view base = entry.base;
    // The equal case comes first, which keeps the index below in range. An entry with the same
    // base counts only with a tail, as without one it names the directory itself and nothing
    // inside it.
    if (base == path) {
      if (!entry.tail.empty()) return true;
    } else if (base.starts_with(path) && (path == "/" || base[path.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// A path that no allow pattern matches is refused, so an empty scope admits nothing.
bool PathScope::admits(std::string_view path) const {
  const url::GlobOptions options = matching();
  for (const auto& pattern : deny_) {
    if (pattern.matches(path, options)) return false;
  }
  for (const auto& pattern : allow_) {
    if (pattern.matches(path, options)) return true;
  }
  return false;
}

}  // namespace wendro::plugins::fs
