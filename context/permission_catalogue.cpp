#include "context/permission_catalogue.h"

#include <array>
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrow {
namespace {

using wendro::acl::Permission;
using wendro::acl::PermissionCatalogue;
using wendro::acl::PermissionManifest;
using wendro::acl::PermissionSet;
using wendro::acl::ScopeEntry;
using Names = std::initializer_list<std::string_view>;

// A module whose manifest is its command permissions plus a default set.
struct CommandModule {
  std::string_view key;
  Names commands;         // in key order
  Names default_members;  // in stored order
};

// An allow permission that allows more than its own command.
struct WiderAllow {
  std::string_view id;
  Names commands;
};

// A file-system permission that groups commands without a scope.
struct CommandGroup {
  std::string_view id;
  Names commands;
};

// A file-system base-directory group and its path variables.
struct DirectoryGroup {
  std::string_view name;
  Names variables;  // empty: the one variable "$" + NAME
};

const CommandModule kCommandModules[] = {
    {"autostart",
     {"disable", "enable", "is_enabled"},
     {"allow-enable", "allow-disable", "allow-is-enabled"}},
    {"core",
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
      "set_app_theme", "set_dock_visibility", "version", "wendro_version"},
     {"allow-version", "allow-name", "allow-wendro-version", "allow-identifier",
      "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}},
    {"core:event",
     {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {"allow-new",
      "allow-append",
      "allow-prepend",
      "allow-insert",
      "allow-remove",
      "allow-remove-at",
      "allow-items",
      "allow-get",
      "allow-popup",
      "allow-create-default",
      "allow-set-as-app-menu",
      "allow-set-as-window-menu",
      "allow-text",
      "allow-set-text",
      "allow-is-enabled",
      "allow-set-enabled",
      "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked",
      "allow-set-checked",
      "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
      "webview_show", "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"available_monitors",
      "center",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "request_user_attention",
      "scale_factor",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "theme",
      "title",
      "toggle_maximize",
      "unmaximize",
      "unminimize"},
     {"allow-get-all-windows",    "allow-scale-factor",
      "allow-inner-position",     "allow-outer-position",
      "allow-inner-size",         "allow-outer-size",
      "allow-is-fullscreen",      "allow-is-minimized",
      "allow-is-maximized",       "allow-is-focused",
      "allow-is-decorated",       "allow-is-resizable",
      "allow-is-maximizable",     "allow-is-minimizable",
      "allow-is-closable",        "allow-is-visible",
      "allow-is-enabled",         "allow-title",
      "allow-current-monitor",    "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position",    "allow-theme",
      "allow-is-always-on-top",   "allow-internal-toggle-maximize"}},
    {"fs",
     {"copy_file",
      "create",
      "exists",
      "fstat",
      "ftruncate",
      "lstat",
      "mkdir",
      "open",
      "read",
      "read_dir",
      "read_file",
      "read_text_file",
      "read_text_file_lines",
      "read_text_file_lines_next",
      "remove",
      "rename",
      "seek",
      "size",
      "stat",
      "truncate",
      "unwatch",
      "watch",
      "write",
      "write_file",
      "write_text_file"},
     {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
    {"http",
     {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"},
     {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
      "allow-fetch-cancel-body"}},
    {"log", {"log"}, {"allow-log"}},
    {"opener",
     {"open_path", "open_url", "reveal_item_in_dir"},
     {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"}},
    {"updater",
     {"check", "download", "download_and_install", "install"},
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

const WiderAllow kFsWiderAllows[] = {
    {"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}},
    {"allow-write-file", {"write_file", "open", "write"}},
};

// The last entries of the two app-specific groups are ids of scope permissions; they
// stand in the command lists as written and resolve as command names.
const CommandGroup kFsCommandGroups[] = {
    {"read-all",
     {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch", "unwatch"}},
    {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
    {"read-files",
     {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all",
     {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
      "write_file", "write_text_file"}},
    {"write-files",
     {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write", "write_file",
      "write_text_file"}},
    {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
    {"read-app-specific-dirs-recursive",
     {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "exists", "scope-app-recursive"}},
    {"scope", {}},
    {"deny-webview-data-linux", {}},
    {"deny-webview-data-windows", {}},
};

const DirectoryGroup kFsDirectoryGroups[] = {
    {"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
    {"appcache", {}},
    {"appconfig", {}},
    {"appdata", {}},
    {"applocaldata", {}},
    {"applog", {}},
    {"audio", {}},
    {"cache", {}},
    {"config", {}},
    {"data", {}},
    {"desktop", {}},
    {"document", {}},
    {"download", {}},
    {"exe", {}},
    {"font", {}},
    {"home", {}},
    {"localdata", {}},
    {"log", {}},
    {"picture", {}},
    {"public", {}},
    {"resource", {}},
    {"runtime", {}},
    {"temp", {}},
    {"template", {}},
    {"video", {}},
};

// Set name suffix -> (command group, scope permission suffix) for each directory group.
constexpr std::pair<std::string_view, std::pair<std::string_view, std::string_view>>
    kFsGroupSets[] = {
        {"-read", {"read-all", ""}},        {"-read-recursive", {"read-all", "-recursive"}},
        {"-write", {"write-all", ""}},      {"-write-recursive", {"write-all", "-recursive"}},
        {"-meta", {"read-meta", "-index"}}, {"-meta-recursive", {"read-meta", "-recursive"}},
};

constexpr std::string_view kOpenerDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::string kebab(std::string_view command) {
  std::string text(command);
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

std::vector<std::string> strings(Names names) {
  return {names.begin(), names.end()};
}

void add_permission(PermissionManifest& manifest, Permission permission) {
  std::string id = permission.id;
  manifest.permissions.insert_or_assign(std::move(id), std::move(permission));
}

void add_set(PermissionManifest& manifest, std::string id, std::vector<std::string> members) {
  manifest.sets.insert_or_assign(id, PermissionSet{id, "", std::move(members)});
}

ScopeEntry path_entry(std::string path) {
  return ScopeEntry{{"path", std::move(path)}};
}

// "allow-" and "deny-" for each command, each allowing or denying exactly that command.
void add_command_permissions(PermissionManifest& manifest, Names commands) {
  for (std::string_view command : commands) {
    add_permission(manifest, Permission{.id = join({"allow-", kebab(command)}),
                                        .allowed_commands = {std::string(command)}});
    add_permission(manifest, Permission{.id = join({"deny-", kebab(command)}),
                                        .denied_commands = {std::string(command)}});
  }
}

// The three scope permissions of a base-directory group: plain, index and recursive.
void add_directory_scopes(PermissionManifest& manifest, const DirectoryGroup& group,
                          const std::vector<std::string>& variables) {
  std::vector<ScopeEntry> plain, index, recursive;
  for (const std::string& variable : variables) {
    plain.push_back(path_entry(variable));
    plain.push_back(path_entry(variable + "/*"));
    index.push_back(path_entry(variable));
    recursive.push_back(path_entry(variable));
    recursive.push_back(path_entry(variable + "/**"));
  }
  const std::string scope = join({"scope-", group.name});
  add_permission(manifest, Permission{.id = scope, .allowed_scopes = std::move(plain)});
  add_permission(manifest, Permission{.id = scope + "-index", .allowed_scopes = std::move(index)});
  add_permission(manifest,
                 Permission{.id = scope + "-recursive", .allowed_scopes = std::move(recursive)});
}

void add_file_system_extras(PermissionManifest& fs) {
  for (const WiderAllow& wider : kFsWiderAllows) {
    fs.permissions.at(std::string(wider.id)).allowed_commands = strings(wider.commands);
  }
  for (const CommandGroup& group : kFsCommandGroups) {
    add_permission(
        fs, Permission{.id = std::string(group.id), .allowed_commands = strings(group.commands)});
  }
  for (const DirectoryGroup& group : kFsDirectoryGroups) {
    std::vector<std::string> variables = strings(group.variables);
    if (variables.empty()) {
      std::string variable = join({"$", group.name});
      for (char& c : variable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      variables.push_back(std::move(variable));
    }
    add_directory_scopes(fs, group, variables);
    for (const auto& [suffix, members] : kFsGroupSets) {
      add_set(fs, join({"allow-", group.name, suffix}),
              {std::string(members.first), join({"scope-", group.name, members.second})});
    }
  }
  add_set(fs, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
}

void add_opener_extras(PermissionManifest& opener) {
  std::vector<ScopeEntry> urls;
  for (std::string_view url : kOpenerDefaultUrls) urls.push_back(ScopeEntry{{"url", url}});
  add_permission(opener, Permission{.id = "allow-default-urls", .allowed_scopes = std::move(urls)});
}

}  // namespace

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const CommandModule& module : kCommandModules) {
    PermissionManifest manifest;
    manifest.default_set = PermissionSet{"default", "", strings(module.default_members)};
    add_command_permissions(manifest, module.commands);
    if (module.key == "fs") add_file_system_extras(manifest);
    if (module.key == "opener") add_opener_extras(manifest);
    catalogue.emplace(std::string(module.key), std::move(manifest));
  }
  return catalogue;
}

}  // namespace kestrow
