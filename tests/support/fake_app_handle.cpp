/*
 * Keeps the state of a pretend application in maps keyed by web view label, guarded by one mutex.
 * Pages and resource tables are made on first request, and later requests for the label share
 * them. A page writes its scripts back into the application's single list, so their order across
 * web views is kept. Replacing a document marks its page as gone and forgets it, and the next
 * request makes a fresh one.
 */
#include "tests/support/fake_app_handle.h"

#include <cstdlib>

#include "wendro/runtime/task_pool.h"

namespace wendro::test {

// Runs the work on the calling thread and without the lock, so the work may call back into this
// object.
bool FakeAppHandle::run_on_main(std::function<void()> work) {
  work();
  return true;
}

Status FakeAppHandle::send_window_operation(const std::string&, app::WindowOperation) {
  return {};
}

bool FakeAppHandle::has_webview_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return webviews_.count(label) != 0;
}

std::shared_ptr<app::ResourceTable> FakeAppHandle::resources(const std::string& label) const {
  std::lock_guard lock(mutex_);
  if (webviews_.count(label) == 0) return nullptr;
  auto& table = tables_[label];
  if (!table) table = std::make_shared<app::ResourceTable>();
  return table;
}

// Holds a plain reference to the application, so a page kept by a test must not be used after the
// application has gone.
class FakeAppHandle::DocumentPage final : public ipc::PageSink {
 public:
  DocumentPage(FakeAppHandle& app, std::string label) : app_(app), label_(std::move(label)) {}
  void evaluate(std::string script) override {
    std::lock_guard lock(app_.mutex_);
    if (!gone_) app_.scripts_.push_back({label_, std::move(script)});
  }
  ipc::PendingPayloads& payloads() override { return store_; }
  // Called with the application's lock already held; taking the mutex again here would deadlock.
  void go() {
    gone_ = true;
    store_.close();
  }

 private:
  FakeAppHandle& app_;
  const std::string label_;
  bool gone_ = false;  // under the application's lock
  ipc::PendingPayloads store_;
};

std::shared_ptr<ipc::PageSink> FakeAppHandle::page(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  auto& page = pages_[webview_label];
  if (!page) page = std::make_shared<DocumentPage>(*this, webview_label);
  return page;
}

void FakeAppHandle::new_document(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(webview_label);
  if (it == pages_.end()) return;
  // Callers may still hold the old page after the erase, so it has to be marked first; its later
  // scripts are then dropped.
  it->second->go();
  pages_.erase(it);
}

runtime::TaskPool& FakeAppHandle::tasks() {
  std::lock_guard lock(mutex_);
  if (tasks_) return *tasks_;
  if (!own_tasks_) own_tasks_ = std::make_unique<runtime::TaskPool>(2);
  return *own_tasks_;
}
const app::AppContext& FakeAppHandle::context() const {
  if (!context_) std::abort();
  return *context_;
}

const acl::AccessControl& FakeAppHandle::access() const {
  if (!access_) std::abort();
  return *access_;
}

void FakeAppHandle::remove_webview(const std::string& label) {
  std::lock_guard lock(mutex_);
  webviews_.erase(label);
  if (auto it = tables_.find(label); it != tables_.end()) {
    // Emptied as well as erased, because others may still share the table.
    it->second->clear();
    tables_.erase(it);
  }
}

std::vector<EvaluatedScript> FakeAppHandle::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

void FakeAppHandle::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

}  // namespace wendro::test
