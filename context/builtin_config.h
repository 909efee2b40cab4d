// The program's built-in configuration.
#pragma once

#include "wendro/host/config.h"

namespace kestrow {

// The identity, window `main`, security policy, build and bundle settings and the
// plug-in settings, from constants and the build settings.
wendro::app::BuiltinConfig build_builtin_config();

// "https://" + the hosted host + "/*".
std::string hosted_origin_pattern();

}  // namespace kestrow
