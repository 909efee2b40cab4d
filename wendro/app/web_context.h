// The web context all web views share: persistent cookies and storage.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "wendro/core/handle.h"

namespace wendro::app {

// Web data (storage, cache, cookies) lives under `data_directory`, so it survives restarts;
// an empty `data_directory` (no home directory) keeps it in memory.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_directory);

}  // namespace wendro::app
