// Where the session bus is: the address a process connects to.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace wendro::plugins {

// The parts of the environment the address depends on.
struct BusEnvironment {
  std::optional<std::string> session_bus_address;  // DBUS_SESSION_BUS_ADDRESS
  std::optional<std::string> runtime_dir;          // XDG_RUNTIME_DIR
  uid_t effective_uid = 0;

  static BusEnvironment current();
};

// DBUS_SESSION_BUS_ADDRESS when set, else the socket "bus" in XDG_RUNTIME_DIR, else
// the socket "bus" in /run/user/<effective uid>.
std::string session_bus_address(const BusEnvironment& env);

}  // namespace wendro::plugins
