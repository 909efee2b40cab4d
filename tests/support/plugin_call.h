// Calling a plug-in's command in a test and reading the answer it gave.
//
//   auto answer = test::call_plugin(plugin, app, "close", {{"rid", 7}});
//   EXPECT_EQ(test::error_text(answer), "The resource id 7 is invalid.");
//
// Commands that answer later (from a task) are waited for with `wait_answer`.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "wendro/host/plugin.h"

namespace wendro::test {

// One call's answer, filled in from whichever thread answers.
struct AnswerSlot {
  std::mutex mutex;
  std::condition_variable filled;
  std::optional<ipc::Answer> answer;
};

struct PluginCall {
  bool handled = false;
  std::shared_ptr<AnswerSlot> slot = std::make_shared<AnswerSlot>();
  // The answer given so far (none: not answered yet).
  std::optional<ipc::Answer> answer() const {
    std::lock_guard lock(slot->mutex);
    return slot->answer;
  }
  // Waits up to `timeout` for the answer.
  std::optional<ipc::Answer> wait_answer(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(slot->mutex);
    slot->filled.wait_for(lock, timeout, [&] { return slot->answer.has_value(); });
    return slot->answer;
  }
};

// Builds the call as the bridge would (window and web view `label`) and hands it to `plugin`.
inline PluginCall call_plugin(app::Plugin& plugin, app::AppHandle& app, const std::string& command,
                              ipc::Body args = nlohmann::json::object(),
                              const std::string& label = "main") {
  PluginCall result;
  ipc::CommandCall call;
  call.command = command;
  call.args = std::move(args);
  call.window_label = label;
  call.webview_label = label;
  call.resolver = ipc::Resolver([slot = result.slot](ipc::Answer a) {
    std::lock_guard lock(slot->mutex);
    slot->answer = std::move(a);
    slot->filled.notify_all();
  });
  result.handled = plugin.handle(call, app);
  return result;
}

// The JSON value of a successful answer (a failed expectation otherwise).
inline nlohmann::json ok_value(const std::optional<ipc::Answer>& a) {
  EXPECT_TRUE(a.has_value()) << "no answer";
  if (!a) return nullptr;
  const auto* json = std::get_if<nlohmann::json>(&a->body);
  EXPECT_TRUE(a->ok) << (json ? json->dump() : "<bytes>");
  EXPECT_NE(json, nullptr) << "answered bytes";
  return json ? *json : nullptr;
}

// The error text of a failed answer ("<no error>" when it did not fail).
inline std::string error_text(const std::optional<ipc::Answer>& a) {
  if (!a || a->ok) return "<no error>";
  const auto* json = std::get_if<nlohmann::json>(&a->body);
  if (!json) return "<bytes>";
  return json->is_string() ? json->get<std::string>() : json->dump();
}

}  // namespace wendro::test
