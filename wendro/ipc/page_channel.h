// The native end of a page's Channel: a stream of messages to one page callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/command_call.h"
#include "wendro/ipc/page_sink.h"

namespace wendro::ipc {

// A handle of a page channel; copies share the channel. Every message takes the next
// index (from 0). Small messages travel inline in a script; large ones are stored and
// fetched by the page, so they may arrive out of order and the page restores index order.
// When the last handle goes, the end marker is sent with the index the next message would
// have had. Handles may be used and dropped on any thread.
class PageChannel {
 public:
  PageChannel() = default;
  PageChannel(std::uint32_t id, std::shared_ptr<PageSink> page);

  // The page callback id the channel delivers to.
  std::uint32_t id() const;
  bool valid() const { return state_ != nullptr; }

  // Sends a JSON message; fails only for a value that cannot be written as JSON
  // (a string that is not UTF-8), which then takes no index.
  Status send(const nlohmann::json& message) const;
  // Sends raw bytes; the page receives an ArrayBuffer.
  void send(Bytes message) const;

 private:
  class State;
  std::shared_ptr<State> state_;
};

}  // namespace wendro::ipc
