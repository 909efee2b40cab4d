// Bus names of the single-instance hand-over, derived from the application identifier.
#pragma once

#include <string>
#include <string_view>

namespace wendro::plugins {

inline constexpr std::string_view kSingleInstanceInterface = "org.SingleInstance.DBus";
inline constexpr std::string_view kSingleInstanceMethod = "ExecuteCallback";

// The identifier followed by ".SingleInstance".
std::string single_instance_bus_name(std::string_view identifier);

// The bus name with every "." turned into "/" and every "-" into "_", with a leading
// "/" added unless there is one already.
std::string single_instance_object_path(std::string_view bus_name);

}  // namespace wendro::plugins
