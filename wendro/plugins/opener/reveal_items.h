// Showing files in the desktop's file manager over the session bus.
#pragma once

#include <string>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins {

// Resolves every path (symbolic links followed; the first that fails ends the call with the
// system's text), then calls ShowItems of org.freedesktop.FileManager1 with their file://
// URLs; when that fails, OpenDirectory of the desktop portal for the first item. `address`
// is the session bus address.
Status reveal_items(const std::vector<std::string>& paths, const std::string& address);

}  // namespace wendro::plugins
