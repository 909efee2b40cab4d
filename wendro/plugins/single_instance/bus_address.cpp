/*
 * Derives the session bus address from captured environment values, without checking that a socket
 * exists there.
 */
#include "wendro/plugins/single_instance/bus_address.h"

#include <unistd.h>

#include <cstdlib>

namespace wendro::plugins {

namespace {
// A variable set to an empty text counts as set.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}
}  // namespace

BusEnvironment BusEnvironment::current() {
  return BusEnvironment{variable("DBUS_SESSION_BUS_ADDRESS"), variable("XDG_RUNTIME_DIR"),
                        geteuid()};
}

std::string session_bus_address(const BusEnvironment& env) {
  if (env.session_bus_address) return *env.session_bus_address;
  if (env.runtime_dir) return "unix:path=" + *env.runtime_dir + "/bus";
  // The usual runtime directory: user 1000 gets "unix:path=/run/user/1000/bus".
  return "unix:path=/run/user/" + std::to_string(env.effective_uid) + "/bus";
}

}  // namespace wendro::plugins
