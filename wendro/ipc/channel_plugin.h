// The bridge's own plug-in "__WENDRO_CHANNEL__": pages fetch stored channel payloads here.
#pragma once

#include <string_view>

#include "wendro/app/plugin.h"
#include "wendro/ipc/pending_payloads.h"

namespace wendro::ipc {

// Handles "fetch" only: reads the header "Wendro-Channel-Id" as a payload id, removes that
// payload and answers it as stored (bytes or JSON). Failures: "missing channel id header"
// and "data not found". Never subject to the access check.
class ChannelPlugin : public app::Plugin {
 public:
  explicit ChannelPlugin(PendingPayloads& payloads) : payloads_(payloads) {}
  std::string_view name() const override;
  bool handle(CommandCall& call, app::AppHandle& app) override;
  // The same, for callers without an application handle.
  bool handle(CommandCall& call);

 private:
  PendingPayloads& payloads_;
};

}  // namespace wendro::ipc
