/*
 * Decides whether a page's command call goes on, and supplies the scope values tied to the grants
 * that admit it. A page address first becomes a local or remote origin; check matches that origin
 * and the window and web view labels against the command's grants, and the scope ids of the grants
 * it returns lead to the converted values. Two mutexes split the state: access_lock_ covers
 * lookups by command, scope and plug-in, while last_origin_lock_ covers the one-entry memories of
 * call_origin and holds_grants. grant_holders_ is filled in the constructor and read without a
 * lock afterwards.
 */
#include "wendro/acl/access_control.h"

#include "wendro/url/glob.h"

namespace wendro::acl {
namespace {

// An empty pattern list matches nothing, so a grant that leaves one label list empty depends
// wholly on the other.
bool any_label_matches(const std::vector<url::GlobPattern>& patterns, std::string_view label) {
  const url::GlobOptions options = url::label_glob_options();
  for (const url::GlobPattern& pattern : patterns) {
    if (pattern.matches(label, options)) return true;
  }
  return false;
}

// A local grant compares the kind alone, whatever the call's URL. A remote grant without a usable
// pattern admits nothing.
bool origin_passes(const GrantOrigin& grant, const CallOrigin& call) {
  if (grant.kind != call.kind) return false;
  if (grant.kind == OriginKind::Local) return true;
  return grant.remote && grant.remote->pattern && grant.remote->pattern->test(call.url);
}

}  // namespace

bool grant_filter(const CommandGrant& grant, const CallOrigin& origin,
                  std::string_view window_label, std::string_view webview_label) {
  if (!origin_passes(grant.origin, origin)) return false;
  // One matching list is enough: a grant with window label "main" and no web view labels admits a
  // web view "side" inside window "main".
  return any_label_matches(grant.webview_labels, webview_label) ||
         any_label_matches(grant.window_labels, window_label);
}

std::string not_allowed_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not allowed by ACL");
  return text;
}

std::optional<std::string> access_refusal(std::string_view command, bool has_admitted_grants,
                                          bool has_own_manifest) {
  // Without an own manifest, a command such as "save" is not subject and goes on with no grants;
  // with one, it needs an admitting grant.
  const bool subject = command.starts_with("plugin:") || has_own_manifest;
  // The channel fetch starts with "plugin:" and so is subject, which is why it needs its own
  // exception here.
  if (!subject || has_admitted_grants || command == kChannelFetchCommand) return std::nullopt;
  return not_allowed_text(command);
}

AccessControl::AccessControl(CapabilityTables tables, ScopeStates scope_states,
                             bool has_own_manifest, url::Url base_url)
    : tables_(std::move(tables)),
      scope_states_(std::move(scope_states)),
      has_own_manifest_(has_own_manifest),
      base_url_(std::move(base_url)) {
  // Grants of the same origin and labels admit the same pages; many commands share them.
  auto same = [](const CommandGrant& a, const CommandGrant& b) {
    auto texts = [](const std::vector<url::GlobPattern>& patterns) {
      std::vector<std::string> out;
      for (const auto& p : patterns) out.push_back(p.text());
      return out;
    };
    const auto remote_text = [](const CommandGrant& g) {
      return g.origin.remote ? g.origin.remote->text : std::string();
    };
    // The scope id is left out of the comparison, so a kept holder stands for its origin and
    // labels alone and must not be used to find scopes. Label lists compare in order; the same
    // labels in another order just add a redundant holder.
    return a.origin.kind == b.origin.kind && remote_text(a) == remote_text(b) &&
           texts(a.webview_labels) == texts(b.webview_labels) &&
           texts(a.window_labels) == texts(b.window_labels);
  };
  for (const auto& [command, grants] : tables_.allowed_commands) {
    // Grants of a denied command can never admit a call, so they must not make a page count as
    // holding grants.
    if (tables_.denied_commands.contains(command)) continue;
    for (const CommandGrant& grant : grants) {
      bool known = false;
      for (const CommandGrant& h : grant_holders_) known = known || same(h, grant);
      if (!known) grant_holders_.push_back(grant);
    }
  }
}

bool AccessControl::holds_grants(const CallOrigin& origin, std::string_view window_label,
                                 std::string_view webview_label) const {
  // A page asks again and again with the same address: the last answer is kept.
  {
    std::lock_guard lock(last_origin_lock_);
    if (last_holds_ && last_holds_->origin.kind == origin.kind &&
        last_holds_->origin.url == origin.url && last_holds_->window_label == window_label &&
        last_holds_->webview_label == webview_label) {
      return last_holds_->holds;
    }
  }
  // Matching runs outside the lock. Two threads may work out the same answer twice, which is
  // harmless because the holders do not change, and the later store replaces the earlier one.
  bool holds = false;
  for (const CommandGrant& grant : grant_holders_) {
    if (grant_filter(grant, origin, window_label, webview_label)) {
      holds = true;
      break;
    }
  }
  std::lock_guard lock(last_origin_lock_);
  last_holds_ = HoldsGrants{origin, std::string(window_label), std::string(webview_label), holds};
  return holds;
}

std::vector<GrantOrigin> AccessControl::granted_origins(std::string_view window_label,
                                                        std::string_view webview_label) const {
  std::vector<GrantOrigin> out;
  for (const CommandGrant& grant : grant_holders_) {
    // This is the label half of grant_filter; the origin is what the caller wants to learn, so it
    // is not tested.
    if (!any_label_matches(grant.webview_labels, webview_label) &&
        !any_label_matches(grant.window_labels, window_label))
      continue;
    bool known = false;
    // Holders that differ only in labels can share an origin: local grants for "main" and for "*"
    // both match window "main" but yield one entry.
    for (const GrantOrigin& o : out) {
      known =
          known || (o.kind == grant.origin.kind &&
                    (o.kind == OriginKind::Local || o.remote->text == grant.origin.remote->text));
    }
    if (!known) out.push_back(grant.origin);
  }
  return out;
}

CallOrigin AccessControl::call_origin(std::string_view page_url) const {
  // A page makes its calls from one address: the kind of the last address is kept, and
  // an address is parsed only when it changes.
  {
    std::lock_guard lock(last_origin_lock_);
    // The copy is made while the lock is held, since another thread may replace the stored origin.
    if (last_origin_ && last_origin_->url == page_url) return *last_origin_;
  }
  // An address that does not parse stays remote, so local grants do not admit it.
  OriginKind kind = OriginKind::Remote;
  if (Result<url::Url> parsed = url::parse_url(page_url)) {
    const url::Url& url = parsed.value();
    const bool builtin = url.scheme() == kBuiltinScheme && url.hostname() == kBuiltinHost;
    const bool on_base = url.scheme() == base_url_.scheme() &&
                         url.hostname() == base_url_.hostname() && url.port() == base_url_.port();
    if (builtin || on_base) kind = OriginKind::Local;
  }
  CallOrigin origin{kind, std::string(page_url)};
  std::lock_guard lock(last_origin_lock_);
  last_origin_ = origin;
  return origin;
}

std::optional<std::vector<CommandGrant>> AccessControl::admitted_grants(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  std::lock_guard lock(access_lock_);
  return admitted_grants_locked(command, window_label, webview_label, origin);
}

// The caller must hold access_lock_. It is not recursive, so check calls this function rather than
// admitted_grants, which would lock it again.
std::optional<std::vector<CommandGrant>> AccessControl::admitted_grants_locked(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  // A denied entry refuses every caller.
  if (tables_.denied_commands.contains(command)) return std::nullopt;
  auto allowed = tables_.allowed_commands.find(command);
  if (allowed == tables_.allowed_commands.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const CommandGrant& grant : allowed->second) {
    if (grant_filter(grant, origin, window_label, webview_label)) kept.push_back(grant);
  }
  // Callers read a present value as "admitted", so an empty list has to become absent.
  if (kept.empty()) return std::nullopt;
  return kept;
}

Result<std::optional<std::vector<CommandGrant>>> AccessControl::check(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
  std::optional<std::vector<CommandGrant>> grants;
  bool own_manifest = false;
  {
    std::lock_guard lock(access_lock_);
    grants = admitted_grants_locked(command, window_label, webview_label, origin);
    own_manifest = has_own_manifest_;
  }
  if (auto refusal = access_refusal(command, grants.has_value(), own_manifest)) {
    return make_error(std::move(*refusal));
  }
  // The value is absent here for a call that goes on without grants, such as the channel fetch.
  return grants;
}

bool AccessControl::has_own_manifest() const {
  std::lock_guard lock(access_lock_);
  return has_own_manifest_;
}

Result<std::vector<AccessControl::Converted>> AccessControl::command_scope_values(
    const std::vector<CommandGrant>& grants, std::type_index form,
    const ErasedConversion& convert) const {
  // The lock is held through lookup, conversion and insertion, so two threads do not convert the
  // same scope at once. The converter therefore must not call back into methods that take
  // access_lock_.
  std::lock_guard lock(access_lock_);
  std::vector<Converted> values;
  for (const CommandGrant& grant : grants) {
    // Values follow grant order without removing duplicates: grants with scope ids 4, none and 4
    // yield the value of scope 4 twice.
    if (!grant.scope_id) continue;
    auto scope = tables_.command_scopes.find(*grant.scope_id);
    auto store = scope_states_.command_scopes.find(*grant.scope_id);
    if (scope == tables_.command_scopes.end() || store == scope_states_.command_scopes.end()) {
      continue;  // an id without values bounds nothing
    }
    Converted value = store->second->find({}, form);
    if (value == nullptr) {
      Result<Converted> converted = convert(scope->second);
      // One failed conversion fails the whole call, though scopes converted before it stay stored
      // for later calls.
      if (!converted) return make_error(converted.error());
      value = store->second->insert({}, form, std::move(converted).value());
    }
    values.push_back(std::move(value));
  }
  return values;
}

Result<AccessControl::Converted> AccessControl::global_scope_value(
    std::string_view plugin, std::type_index form, const ErasedConversion& convert) const {
  std::lock_guard lock(access_lock_);
  auto scope = tables_.global_scopes.find(plugin);
  // A null value is a success meaning "no global scope"; global_scope_entries turns it into empty
  // lists.
  if (scope == tables_.global_scopes.end()) return Converted{};
  // All plug-ins share this one store, so the plug-in name is part of the key along with the form.
  if (Converted value = scope_states_.global->find(plugin, form)) return value;
  Result<Converted> converted = convert(scope->second);
  if (!converted) return make_error(converted.error());
  return scope_states_.global->insert(plugin, form, std::move(converted).value());
}

}  // namespace wendro::acl
