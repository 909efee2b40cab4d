/*
 * Turns a fetch call into exactly one answer on its resolver, a refusal or the stored payload; any
 * other command returns false with the resolver untouched.
 */
#include "wendro/ipc/channel_plugin.h"

#include "wendro/ipc/answer_script.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/wire_text.h"

namespace wendro::ipc {

std::string_view ChannelPlugin::name() const {
  return kChannelPluginName;
}

bool ChannelPlugin::handle(CommandCall& call, app::AppHandle&) {
  return handle(call);
}

bool ChannelPlugin::handle(CommandCall& call) {
  if (call.command != "fetch") return false;
  std::optional<std::uint64_t> id;
  if (auto it = call.headers.find(std::string(kChannelIdHeader)); it != call.headers.end()) {
    // A value that is not text or not a decimal number leaves the id empty, so it is refused like
    // a missing header.
    if (header_value_is_text(it->second)) id = parse_decimal_u64(it->second);
  }
  if (!id) {
    call.resolver.reject("missing channel id header");
    return true;
  }
  // A call without a page has no store to take from and ends as "data not found".
  auto payload = call.page ? call.page->payloads().take(*id) : std::nullopt;
  if (!payload) {
    call.resolver.reject("data not found");
    return true;
  }
  if (auto* bytes = std::get_if<Bytes>(&*payload)) {
    call.resolver.resolve_bytes(std::move(*bytes));
  } else {
    call.resolver.resolve(std::move(std::get<nlohmann::json>(*payload)));
  }
  return true;
}

}  // namespace wendro::ipc
