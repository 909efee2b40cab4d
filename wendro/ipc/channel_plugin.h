// The bridge's own plug-in "__WENDRO_CHANNEL__": pages fetch stored channel payloads here.
#pragma once

#include <string_view>

#include "wendro/host/plugin.h"
#include "wendro/ipc/pending_payloads.h"

namespace wendro::ipc {

// Handles "fetch" only: reads the header "Wendro-Channel-Id" as a payload id, removes that
// payload from the calling document's store and answers it as stored (bytes or JSON).
// Failures: "missing channel id header" and "data not found" (also for an id of another
// document). Reached only by pages whose origin holds grants; needs no grant of its own.
class ChannelPlugin : public app::Plugin {
 public:
  std::string_view name() const override;
  bool handle(CommandCall& call, app::AppHandle& app) override;
  // The same, for callers without an application handle.
  bool handle(CommandCall& call);
};

}  // namespace wendro::ipc
