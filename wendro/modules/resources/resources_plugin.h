// The "resources" core module: "close" removes a record from the calling web view's table.
#pragma once

#include "wendro/host/plugin.h"

namespace wendro::app {

class ResourcesPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle(ipc::CommandCall& call, AppHandle& app) override;
};

}  // namespace wendro::app
