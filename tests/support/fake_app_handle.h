// A stand-in for the running application in tests: runs main-thread work at once, records
// the scripts evaluated in each web view, knows which web views exist and keeps a resource
// table for each, and has a logger and a small task run time of its own. Tests that reach
// for the context before `set_context` gave one are faulty: that aborts; so does reaching
// for the access check before `set_access` gave one.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wendro/acl/access_control.h"
#include "wendro/core/logger.h"
#include "wendro/host/app_context.h"
#include "wendro/host/plugin.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::test {

struct EvaluatedScript {
  std::string webview_label;
  std::string script;
};

class FakeAppHandle final : public app::AppHandle {
 public:
  explicit FakeAppHandle(std::set<std::string> webviews = {"main"})
      : webviews_(std::move(webviews)) {}

  bool run_on_main(std::function<void()> work) override;
  Status send_window_operation(const std::string&, app::WindowOperation) override;
  bool has_webview_window(const std::string& label) const override;
  std::shared_ptr<app::ResourceTable> resources(const std::string& webview_label) const override;
  runtime::TaskPool& tasks() override;
  const app::AppContext& context() const override;
  const acl::AccessControl& access() const override;
  const net::NetSettings& net_settings() const override { return net; }

  // The access check that access() gives (a test that reaches for it without one aborts).
  void set_access(std::shared_ptr<acl::AccessControl> access) { access_ = std::move(access); }
  net::NetSettings net;
  std::shared_ptr<event::DroppedPaths> dropped_paths() const override { return dropped_; }
  void exit(int) override {}
  Logger& logger() override { return logger_; }
  void set_context(std::shared_ptr<const app::AppContext> context) {
    context_ = std::move(context);
  }

  // What the stand-in hands out (the caller keeps them alive); without set_tasks it makes a
  // small pool of its own.
  void set_tasks(runtime::TaskPool* tasks) { tasks_ = tasks; }
  void set_dropped_paths(std::shared_ptr<event::DroppedPaths> dropped) {
    dropped_ = std::move(dropped);
  }

  void remove_webview(const std::string& label);
  // The script road of the web view's current document, as a page call carries it: what it
  // is handed is recorded in scripts() until `new_document` replaces it (the road of a
  // document that has gone delivers nothing).
  std::shared_ptr<ipc::PageSink> page(const std::string& webview_label);
  void new_document(const std::string& webview_label);
  std::vector<EvaluatedScript> scripts() const;
  void clear_scripts();

 private:
  class DocumentPage;
  mutable std::mutex mutex_;
  std::set<std::string> webviews_;
  std::map<std::string, std::shared_ptr<DocumentPage>> pages_;
  mutable std::map<std::string, std::shared_ptr<app::ResourceTable>> tables_;
  std::vector<EvaluatedScript> scripts_;
  std::shared_ptr<acl::AccessControl> access_;
  runtime::TaskPool* tasks_ = nullptr;
  std::shared_ptr<event::DroppedPaths> dropped_;
  Logger logger_;
  std::shared_ptr<const app::AppContext> context_;
  // The pool of its own, made when a test asks for tasks without set_tasks; last: its tasks
  // may still use the members above.
  std::unique_ptr<runtime::TaskPool> own_tasks_;
};

}  // namespace wendro::test
