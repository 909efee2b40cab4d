// Page listeners of a module's own events ("register_listener" / "remove_listener" of the
// page API's addPluginListener): each is a page Channel, kept per web view and event name
// until the page removes it or its web view goes. Callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/ipc/page_channel.h"

namespace wendro::app {

class PluginListeners {
 public:
  void add(const std::string& webview_label, const std::string& event, ipc::PageChannel channel);
  // Fails with "no listener of event `{event}` with channel id {id}" when there is none.
  Status remove(const std::string& webview_label, const std::string& event,
                std::uint32_t channel_id);
  // Sends `payload` to every listener of `event`, in every web view; the number reached.
  std::size_t emit(const std::string& event, const nlohmann::json& payload) const;
  // Drops the listeners of a web view that is gone (their channels end).
  void forget_webview(const std::string& webview_label);
  std::size_t size() const;

 private:
  using Key = std::tuple<std::string, std::string, std::uint32_t>;  // web view, event, id
  mutable std::mutex mutex_;
  std::map<Key, ipc::PageChannel> channels_;
};

}  // namespace wendro::app
