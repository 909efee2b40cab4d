// Page listeners of a module's own events ("register_listener" / "remove_listener" of the
// page API's addPluginListener): each is a page Channel, kept per web view and event name
// until the page removes it or its document goes, holding one of the web view's
// kMaxPluginListeners (resource_limits.h) meanwhile. Callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "wendro/host/resource_table.h"
#include "wendro/core/result.h"
#include "wendro/ipc/page_channel.h"

namespace wendro::app {

class PluginListeners {
 public:
  // Counts a new listener against the kMaxPluginListeners of `table` (its web view's), and
  // fails with that limit's text past it; one of the same event and id is replaced.
  Status add(const std::string& webview_label, const std::string& event, ipc::PageChannel channel,
             ResourceTable& table);
  // Fails with "no listener of event `{event}` with channel id {id}" when there is none.
  Status remove(const std::string& webview_label, const std::string& event,
                std::uint32_t channel_id);
  // Sends `payload` to every listener of `event`, in every web view; the number reached.
  std::size_t emit(const std::string& event, const nlohmann::json& payload) const;
  // Drops the listeners of a web view whose document or which itself is gone (their channels
  // end, their allowances are given back).
  void forget_webview(const std::string& webview_label);
  std::size_t size() const;

 private:
  using Key = std::tuple<std::string, std::string, std::uint32_t>;  // web view, event, id
  mutable std::mutex mutex_;
  struct Entry {
    ipc::PageChannel channel;
    Allowance allowance;
  };
  std::map<Key, Entry> channels_;
};

}  // namespace wendro::app
