/*
 * Keeps channels in one map under mutex_, each entry pairing a channel with the allowance it
 * holds, so dropping an entry lets go of both. Entries taken out are moved to locals declared
 * before the lock, which C++ therefore destroys after it. Whatever the end of a channel sets off
 * then runs without mutex_ held. emit follows the same rule by sending to copies.
 */
#include "wendro/modules/app/plugin_listeners.h"

#include <utility>
#include <vector>

namespace wendro::app {

Status PluginListeners::add(const std::string& webview_label, const std::string& event,
                            ipc::PageChannel channel, ResourceTable& table) {
  Entry replaced;  // ends outside the lock
  std::lock_guard lock(mutex_);
  Key key{webview_label, event, channel.id()};
  if (auto it = channels_.find(key); it != channels_.end()) {
    // Only the channel is swapped; the entry keeps its allowance, so registering again needs no
    // new reservation, even at the limit.
    replaced.channel = std::exchange(it->second.channel, std::move(channel));
    return {};
  }
  // Reserved before the insert, so a failure leaves the map unchanged.
  auto allowance = table.reserve(Limited::PluginListeners, 1);
  if (!allowance) return make_error(allowance.error());
  channels_.emplace(std::move(key), Entry{std::move(channel), std::move(*allowance)});
  return {};
}

Status PluginListeners::remove(const std::string& webview_label, const std::string& event,
                               std::uint32_t channel_id) {
  Entry gone;  // ends outside the lock
  std::lock_guard lock(mutex_);
  auto it = channels_.find(Key{webview_label, event, channel_id});
  if (it == channels_.end()) {
    return make_error("no listener of event `" + event + "` with channel id " +
                      std::to_string(channel_id));
  }
  gone = std::move(it->second);
  channels_.erase(it);
  return {};
}

std::size_t PluginListeners::emit(const std::string& event, const nlohmann::json& payload) const {
  std::vector<ipc::PageChannel> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, entry] : channels_)
      if (std::get<1>(key) == event) targets.push_back(entry.channel);
  }
  // The lock is already released, so a listener removed meanwhile can still be sent this payload.
  for (const auto& channel : targets) (void)channel.send(payload);
  // Counts the channels tried; failed sends are not subtracted.
  return targets.size();
}

void PluginListeners::forget_webview(const std::string& webview_label) {
  std::vector<Entry> gone;  // end outside the lock
  std::lock_guard lock(mutex_);
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (std::get<0>(it->first) == webview_label) {
      gone.push_back(std::move(it->second));
      it = channels_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t PluginListeners::size() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

}  // namespace wendro::app
