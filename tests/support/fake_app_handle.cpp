#include "tests/support/fake_app_handle.h"

#include <cstdlib>

#include "wendro/runtime/task_pool.h"

namespace wendro::test {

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

void FakeAppHandle::evaluate_script(const std::string& webview_label, std::string script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back({webview_label, std::move(script)});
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
