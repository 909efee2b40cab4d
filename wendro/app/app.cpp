/*
 * Joins the builder's parts and the context into one application and drives it to the end of the
 * process. After construction, setup_plugins completes the plug-in store; run then makes the web
 * context that create_webview needs, and start_running creates the windows from inside the loop.
 * Window work belongs to the main thread, which other threads reach through main_; they can read
 * labels_ directly, under its mutex. A normal end goes through exit, which stops the loop so that
 * run can finish the process.
 */
#include "wendro/app/app.h"

#include "wendro/modules/path/base_directories.h"

#include <glib/gstdio.h>

#include <cstdlib>
#include <iostream>

#include "wendro/acl/access_control.h"
#include "wendro/app/core_plugins.h"
#include "wendro/app/granted_pages.h"
#include "wendro/app/page_behaviours.h"
#include "wendro/app/web_context.h"
#include "wendro/app/web_data_move.h"
#include "wendro/assets/asset_scheme.h"
#include "wendro/ipc/bridge.h"
#include "wendro/page/page_scripts.h"

namespace wendro::app {

namespace {
// Has no trailing slash: create_window adds one before the path, and the asset scheme takes the
// text as a bare origin.
constexpr const char* kAssetOrigin = "wendro://localhost";
}

// Members are initialized in the order the class declares them, so context_ is filled before
// assets_ takes the asset source out of it. The event hub is given *this while main_, access_ and
// bridge_ do not exist yet, so its constructor must not reach for them.
App::App(Builder&& b, AppContext context)
    : context_(std::move(context)),
      plugins_(std::move(b.plugins_)),
      dispatcher_(std::move(b.dispatcher_)),
      setup_(std::move(b.setup_)),
      web_context_hook_(std::move(b.web_context_hook_)),
      ready_hook_(std::move(b.ready_hook_)),
      net_settings_(std::move(b.net_settings_)),
      assets_(std::move(context_.asset_source)),
      events_(std::make_shared<event::EventHub>(*this)),
      dropped_(std::make_shared<event::DroppedPaths>()) {
  window_events_ = std::make_unique<WindowEvents>(
      events_, dropped_, [this](WebKitWebView* view, const std::string& label) {
        on_document_committed(view, label);
      });
  auto base = url::parse_url(kAssetOrigin);
  // The capability tables and scope states leave the context here; later code has to ask access_
  // for them.
  access_ = std::make_unique<acl::AccessControl>(std::move(context_.capability_tables),
                                                 std::move(context_.scope_states),
                                                 context_.has_own_manifest, std::move(*base));
  bridge_ = std::make_unique<ipc::Bridge>(
      *access_, [this](std::string_view name) { return find_plugin(name); },
      [this](ipc::CommandCall& call) { return dispatcher_(call, *this); }, main_, *this);
  ipc_transport_script_ = page::render_ipc_transport_script();
  windows_.on_destroyed = [this](const WebviewWindow& gone) { on_window_destroyed(gone); };
}

// Defined here because the header only forward-declares AccessControl and Bridge, and destroying
// their unique_ptrs needs the complete types.
App::~App() = default;

// Stops at the first plug-in that fails and returns its error; the plug-ins after it are not set
// up.
Status App::setup_plugins() {
  // The store keeps the program's plug-ins first (their page scripts come first), but the
  // core modules are set up before them; then the program's plug-ins in registration
  // order, so single-instance, registered last, hands a second launch over only after
  // every other plug-in (the log file among them) is set up.
  const std::size_t program_count = plugins_.size();
  // The old size marks the border between the two groups: with 3 program plug-ins and the 9 core
  // modules, indices 3 to 11 are set up first, then 0 to 2.
  for (auto& p : make_core_plugins(*this)) plugins_.push_back(std::move(p));
  auto set_up = [this](Plugin& plugin) -> Status {
    auto it = context_.configuration.plugins.find(std::string(plugin.name()));
    // A plug-in without a configuration entry gets a null JSON value, not an empty object. An
    // existing entry goes through its text form to become a plain nlohmann::json.
    nlohmann::json settings = it == context_.configuration.plugins.end()
                                  ? nlohmann::json()
                                  : nlohmann::json::parse(it->second.dump());
    return plugin.setup(*this, settings);
  };
  for (std::size_t i = program_count; i < plugins_.size(); ++i)
    if (auto ready = set_up(*plugins_[i]); !ready) return ready;
  for (std::size_t i = 0; i < program_count; ++i)
    if (auto ready = set_up(*plugins_[i]); !ready) return ready;
  return {};
}

// The first match wins and program plug-ins stand before the core modules, so a program plug-in
// with a core module's name would hide that module here. The store keeps ownership of the result.
Plugin* App::find_plugin(std::string_view name) const {
  for (const auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

// A plug-in offers page file access by also deriving from PageFileAccess; the cast finds the first
// that does, and the result is null when none does.
const PageFileAccess* App::page_file_access() const {
  for (const auto& p : plugins_) {
    if (const auto* access = dynamic_cast<const PageFileAccess*>(p.get())) return access;
  }
  return nullptr;
}

std::string App::data_directory() const {
  // Without a home directory WebKit keeps the data in memory only.
  auto dir = app_webview_data_dir(Environment::process(), context_.configuration.identifier);
  return dir ? *dir : std::string();
}

std::vector<std::string> App::page_scripts_for(const std::string& window_label,
                                               const std::string& webview_label) const {
  page::PageInitOptions in;
  in.ipc_transport_script = ipc_transport_script_;
  in.window_label = window_label;
  in.webview_label = webview_label;
  in.core.freeze_prototype = context_.configuration.security.freeze_prototype;
  std::vector<std::string> plugin_scripts;  // owned here while the list is built
  for (const auto& p : plugins_)
    if (auto script = p->page_script()) plugin_scripts.push_back(std::move(*script));
  in.plugin_scripts.assign(plugin_scripts.begin(), plugin_scripts.end());
  if (context_.page_api_scripts) in.page_api_scripts = *context_.page_api_scripts;
  return page::build_page_init_scripts(in);
}

// The scripts and the bridge must be in place before create_window loads the address, or the first
// document would start without them. Window and web view share one label throughout.
WebKitWebView* App::create_webview(const WindowSettings& s) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Only the top frame of a page whose origin holds grants runs the scripts: the relay in
  // the bridge's own world, then the page's.
  const std::string granted = granted_page_condition(*access_, s.label, s.label);
  // A null world means the page's own script world. The null URL lists set no limit by address, so
  // that choice rests on the condition wrapped into the source.
  auto add = [content](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference to the script, so the one from creation is given
    // up.
    webkit_user_script_unref(script);
  };
  const std::string world(page::kBridgeWorld);
  add(page::gated_script(granted, page::bridge_relay_script()), world.c_str());
  for (const std::string& source : page_scripts_for(s.label, s.label))
    add(page::gated_script(granted, source), nullptr);
  // Both properties can only be set while the view is being constructed, hence g_object_new with
  // the finished content manager.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  auto attached = bridge_->attach(view, s.label, s.label);
  if (!attached) return nullptr;
  return view;
}

// The window has to be in windows_ before the icon is sent and before the lookup by label, and its
// handlers are connected before the load so that they see the first page's events.
Status App::create_window(const WindowSettings& s) {
  WebKitWebView* view = create_webview(s);
  if (!view) return make_error("the web view of window `" + s.label + "` could not be created");
  windows_.add(s, view);
  // Every window starts with the application's default window icon.
  if (const auto& icon = context_.window_icon;
      icon && icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    // A 32 by 32 icon gets here only with exactly 32 * 32 * 4 = 4096 bytes. Its rowstride is then
    // 128, with no padding between rows.
    WindowIcon pixels;
    pixels.width = static_cast<int>(icon->width);
    pixels.height = static_cast<int>(icon->height);
    pixels.rowstride = pixels.width * 4;
    pixels.rgba.assign(icon->rgba.begin(), icon->rgba.end());
    windows_.receive(s.label, WindowOperation::set_icon(std::move(pixels)));
  }
  if (auto w = windows_.find_webview_window(s.label)) {
    window_events_->connect(w->window, w->webview, s.label);
    connect_page_behaviours(w->webview, w->window);
  }
  {
    std::lock_guard lock(labels_mutex_);
    // Registered before the load starts, so a request from the new page already finds its resource
    // table.
    labels_.insert_or_assign(s.label, std::make_shared<ResourceTable>());
  }
  std::string url = s.url;
  if (url.find("://") == std::string::npos)
    url = std::string(kAssetOrigin) + "/" + (url.starts_with('/') ? url.substr(1) : url);
  webkit_web_view_load_uri(view, url.c_str());
  return {};
}

void App::run() {
  // Comes first because main_ needs to know the main thread to choose between running work at once
  // and posting it.
  main_.set_main_thread();
  const std::string web_data = data_directory();
  if (!web_data.empty()) {
    // Stores an earlier version kept in the application data directory move in first.
    auto app_data = app_data_dir(Environment::process(), context_.configuration.identifier);
    // The move must be over before make_web_context is given the directory. A failure is only
    // reported, and start-up goes on.
    if (auto moved = move_web_data(*app_data, web_data); !moved) {
      std::cerr << "the web view's stored data was not moved completely: " << moved.error()
                << std::endl;
    }
  }
  web_context_ = make_web_context(web_data);
  bridge_->register_scheme(web_context_.get());
  assets::AssetSchemeOptions asset_options;
  asset_options.settings.csp = context_.configuration.security.csp;
  asset_options.settings.exempt_all_directives =
      context_.configuration.security.disable_asset_csp_modification;
  asset_options.window_origin = kAssetOrigin;
  assets::register_asset_scheme(web_context_.get(), assets_, std::move(asset_options), logger_);
  // Runs after both schemes are registered and before any web view exists, so the hook can still
  // change the context for all of them.
  if (web_context_hook_) web_context_hook_(web_context_.get());
  window_events_->watch_theme();

  // Once the loop runs: create the configured windows, prepare the assets, set up.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) {
        static_cast<App*>(data)->start_running();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  // Set before the loop can dispatch start_running, so an exit requested during the set-up step
  // has a loop to quit.
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  // The loop has ended: no further window operation or answer is delivered.
  main_.close();
  // std::_Exit runs no destructors or atexit handlers and may leave stdio buffers unwritten, hence
  // the flush. Clean-up that must happen at the end belongs in Plugin::on_exit, not in a
  // destructor.
  std::fflush(nullptr);
  std::_Exit(exit_status_);
}

// The windows exist before the set-up step, so that step can look them up by label. A failure here
// ends the process at once with status 101, without calling on_exit.
void App::start_running() {
  for (const auto& s : context_.configuration.windows) {
    if (!s.create) continue;
    auto created = create_window(s);
    if (!created) {
      std::cerr << "Failed to setup app: " << created.error() << std::endl;
      std::_Exit(101);
    }
  }
  assets_->prepare_assets();
  auto ready = setup_(*this);
  if (!ready) {
    std::cerr << "Failed to setup app: " << ready.error() << std::endl;
    std::_Exit(101);
  }
  if (ready_hook_) ready_hook_(*this);
}

void App::exit(int status) {
  run_on_main([this, status] {
    // Only the first request counts, and on_exit runs once per plug-in. After exit(3), the exit(0)
    // that follows the last window's destruction changes nothing, and the process ends with 3.
    if (exiting_) return;
    exiting_ = true;
    exit_status_ = status;
    for (auto& p : plugins_) p->on_exit();
    if (loop_) g_main_loop_quit(loop_);
  });
}

void App::on_document_committed(WebKitWebView* webview, const std::string& label) {
  // A new document replaces the old one's listeners (none of them may hold a close), its
  // key and stored answers, and releases the records, handles, watches and plug-in listeners
  // the old one held.
  events_->forget_webview_document(label);
  bridge_->document_committed(webview);
  // The shared pointer keeps the table alive while it is released, without holding labels_mutex_.
  if (auto records = resources(label)) records->release_document();
  for (auto& p : plugins_) p->on_document_gone(label);
}

void App::on_window_destroyed(const WebviewWindow& gone) {
  bridge_->detach(gone.webview);
  // The table is taken out under the lock but cleared after it, because clearing can run clean-up
  // code that calls resources or has_webview_window, and the mutex is not recursive.
  std::shared_ptr<ResourceTable> records;
  {
    std::lock_guard lock(labels_mutex_);
    auto it = labels_.find(gone.window_label);
    if (it != labels_.end()) {
      records = std::move(it->second);
      labels_.erase(it);
    }
  }
  // The web view's records go with it.
  if (records) records->clear();
  for (auto& p : plugins_) p->on_document_gone(gone.webview_label);
  // Relies on windows_ having dropped this window already; if it were still counted, closing the
  // last one would not end the program.
  if (windows_.count() == 0) exit(0);
}

bool App::run_on_main(std::function<void()> work) {
  return main_.run_or_post(std::move(work));
}

// Success means that the operation was run or queued, not that it had an effect. The lambda owns
// the label and the operation because it may run after this call has returned.
Status App::send_window_operation(const std::string& label, WindowOperation op) {
  bool delivered = main_.run_or_post(
      [this, label, op = std::move(op)]() mutable { windows_.receive(label, std::move(op)); });
  if (!delivered) return make_error(kWindowOperationNotDelivered);
  return {};
}

// Reads labels_ instead of windows_, which is for the main thread only.
bool App::has_webview_window(const std::string& label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) > 0;
}

// The table is stored under the window's label and looked up by the web view's, which works
// because create_window uses one label for both.
std::shared_ptr<ResourceTable> App::resources(const std::string& webview_label) const {
  std::lock_guard lock(labels_mutex_);
  auto it = labels_.find(webview_label);
  return it == labels_.end() ? nullptr : it->second;
}

// The pool is made on first use, and call_once lets several threads ask for it at the same time.
runtime::TaskPool& App::tasks() {
  std::call_once(tasks_once_, [this] { tasks_ = std::make_unique<runtime::TaskPool>(); });
  return *tasks_;
}

}  // namespace wendro::app
