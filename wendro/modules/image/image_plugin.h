// The "image" core module: images made from RGBA, encoded bytes or a file, held in the
// calling web view's resource table; their pixels and size.
#pragma once

#include "wendro/host/plugin.h"

namespace wendro::app {

class ImagePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "image"; }
  bool handle(ipc::CommandCall& call, AppHandle& app) override;
};

}  // namespace wendro::app
