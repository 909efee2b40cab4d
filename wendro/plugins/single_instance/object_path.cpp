/*
 * Builds the bus name and object path that owner and later launch must derive identically to meet.
 */
#include "wendro/plugins/single_instance/object_path.h"

namespace wendro::plugins {

std::string single_instance_bus_name(std::string_view identifier) {
  return std::string(identifier) + ".SingleInstance";
}

std::string single_instance_object_path(std::string_view bus_name) {
  std::string path;
  path.reserve(bus_name.size() + 1);
  for (char c : bus_name) {
    if (c == '.')
      path.push_back('/');
    else if (c == '-')
      path.push_back('_');
    else
      path.push_back(c);
  }
  // "com.my-app.SingleInstance" ends up as "/com/my_app/SingleInstance"; D-Bus paths must start
  // with "/" and cannot contain "-".
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

}  // namespace wendro::plugins
