// The access check of page calls, and the scope values that admitted calls carry.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/acl/capability_tables.h"
#include "wendro/acl/command_grant.h"
#include "wendro/acl/scope_state.h"
#include "wendro/core/result.h"
#include "wendro/url/url.h"

namespace wendro::acl {

// The address of the built-in pages, as scheme and host: their calls are local.
inline constexpr std::string_view kBuiltinScheme = "wendro";
inline constexpr std::string_view kBuiltinHost = "localhost";

// The bridge's own channel-data command; it has no grants and is refused only for pages
// whose origin holds no grants.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__WENDRO_CHANNEL__|fetch";

// Scope values of one scope (or several joined), converted to a plug-in's entry form T.
template <class T>
struct ScopeEntries {
  std::vector<T> allow;
  std::vector<T> deny;
};

// Converts one scope value to the entry form T; the error text fails the command.
template <class T>
using EntryConverter = std::function<Result<T>(const nlohmann::json&)>;

// Whether `grant` admits a call from `origin` in the given window and web view: the
// origin kind (and, for remote grants, the URL pattern) and then any label pattern.
bool grant_filter(const CommandGrant& grant, const CallOrigin& origin,
                  std::string_view window_label, std::string_view webview_label);

// "Command <command> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// The refusal text for a call that found no admitting grants, or nothing when the call
// goes on. Only "plugin:" commands (or every command, with an own manifest) are subject.
std::optional<std::string> access_refusal(std::string_view command, bool has_admitted_grants,
                                          bool has_own_manifest);

class AccessControl {
 public:
  // `base_url` is the application's base URL ("wendro://localhost" in this program).
  AccessControl(CapabilityTables tables, ScopeStates scope_states, bool has_own_manifest,
                url::Url base_url);

  AccessControl(const AccessControl&) = delete;
  AccessControl& operator=(const AccessControl&) = delete;

  // Local when the page is a built-in page or on the base URL's origin; remote otherwise.
  CallOrigin call_origin(std::string_view page_url) const;

  // Copies of the grants of `command` that admit the call, in table order; absent when the
  // command is denied, has no entry or no grant passes. Never an empty list.
  std::optional<std::vector<CommandGrant>> admitted_grants(std::string_view command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin) const;

  // The whole check under one hold of the access lock: the admitted grants (possibly
  // absent) of a call that goes on, or the error "Command {} not allowed by ACL".
  Result<std::optional<std::vector<CommandGrant>>> check(std::string_view command,
                                                         std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const CallOrigin& origin) const;

  bool has_own_manifest() const;
  const url::Url& base_url() const { return base_url_; }

  // Whether any grant of the tables admits pages of `origin` in the given window and web
  // view, whatever the command: only such pages hold the bridge. Pages of other origins
  // get no page scripts, and every call they make, the application's own commands and
  // the channel fetch among them, is refused as not allowed.
  bool holds_grants(const CallOrigin& origin, std::string_view window_label,
                    std::string_view webview_label) const;

  // The origins of the grants that admit the given window and web view, each once (by
  // kind and pattern text), in table order: what holds_grants tests.
  std::vector<GrantOrigin> granted_origins(std::string_view window_label,
                                           std::string_view webview_label) const;

  // The command-scope values of the admitted grants that carry a scope id, joined in
  // grant order and converted to T. Each scope is converted once per form; a failed
  // conversion is not kept and fails with its text.
  template <class T>
  Result<ScopeEntries<T>> command_scope_entries(const std::vector<CommandGrant>& grants,
                                                const EntryConverter<T>& convert) const;

  // The global scope of `plugin` converted to T (empty lists when it has none).
  template <class T>
  Result<ScopeEntries<T>> global_scope_entries(std::string_view plugin,
                                               const EntryConverter<T>& convert) const;

 private:
  using Converted = std::shared_ptr<const void>;
  using ErasedConversion = std::function<Result<Converted>(const ScopeValues&)>;

  template <class T>
  static ErasedConversion erase(const EntryConverter<T>& convert);

  std::optional<std::vector<CommandGrant>> admitted_grants_locked(std::string_view command,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const CallOrigin& origin) const;
  Result<std::vector<Converted>> command_scope_values(const std::vector<CommandGrant>& grants,
                                                      std::type_index form,
                                                      const ErasedConversion& convert) const;
  Result<Converted> global_scope_value(std::string_view plugin, std::type_index form,
                                       const ErasedConversion& convert) const;

  mutable std::mutex access_lock_;
  CapabilityTables tables_;
  // One grant of each distinct origin and label set of the allowed commands (the tables
  // do not change, so this is made once).
  std::vector<CommandGrant> grant_holders_;
  ScopeStates scope_states_;
  bool has_own_manifest_;
  url::Url base_url_;
  // The origin of the last address asked about (see call_origin).
  mutable std::mutex last_origin_lock_;
  mutable std::optional<CallOrigin> last_origin_;
  // The answer of holds_grants for the last origin and labels asked about.
  struct HoldsGrants {
    CallOrigin origin;
    std::string window_label, webview_label;
    bool holds = false;
  };
  mutable std::optional<HoldsGrants> last_holds_;
};

template <class T>
AccessControl::ErasedConversion AccessControl::erase(const EntryConverter<T>& convert) {
  return [&convert](const ScopeValues& values) -> Result<Converted> {
    auto entries = std::make_shared<ScopeEntries<T>>();
    for (const nlohmann::json& value : values.allow) {
      Result<T> entry = convert(value);
      if (!entry) return make_error(entry.error());
      entries->allow.push_back(std::move(entry).value());
    }
    for (const nlohmann::json& value : values.deny) {
      Result<T> entry = convert(value);
      if (!entry) return make_error(entry.error());
      entries->deny.push_back(std::move(entry).value());
    }
    return Converted(std::move(entries));
  };
}

template <class T>
Result<ScopeEntries<T>> AccessControl::command_scope_entries(
    const std::vector<CommandGrant>& grants, const EntryConverter<T>& convert) const {
  auto values = command_scope_values(grants, std::type_index(typeid(T)), erase(convert));
  if (!values) return make_error(values.error());
  ScopeEntries<T> joined;
  for (const Converted& value : values.value()) {
    const auto& entries = *static_cast<const ScopeEntries<T>*>(value.get());
    joined.allow.insert(joined.allow.end(), entries.allow.begin(), entries.allow.end());
    joined.deny.insert(joined.deny.end(), entries.deny.begin(), entries.deny.end());
  }
  return joined;
}

template <class T>
Result<ScopeEntries<T>> AccessControl::global_scope_entries(
    std::string_view plugin, const EntryConverter<T>& convert) const {
  auto value = global_scope_value(plugin, std::type_index(typeid(T)), erase(convert));
  if (!value) return make_error(value.error());
  if (value.value() == nullptr) return ScopeEntries<T>{};
  return *static_cast<const ScopeEntries<T>*>(value.value().get());
}

}  // namespace wendro::acl
