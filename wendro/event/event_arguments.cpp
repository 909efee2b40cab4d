#include "wendro/event/event_arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "wendro/event/event_name.h"

namespace wendro::event {

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string float_text(double d) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out = ec == std::errc() ? std::string(buf, end) : std::to_string(d);
  if (std::isfinite(d) && out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string describe(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case T::string:
      return "string " + quoted(v.get<std::string>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
    default:
      return "unit value";
  }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(inner);
  return out;
}

// The value under `key`: null pointer when absent (or the body is not an object).
Result<const nlohmann::json*> find(const ipc::CommandCall& call, std::string_view key) {
  if (std::holds_alternative<ipc::Bytes>(call.args)) {
    return make_error(invalid_args(key, call.command,
                                   "command " + call.command + " expected a value for key " +
                                       std::string(key) +
                                       " but the IPC call used a bytes payload"));
  }
  const auto& body = std::get<nlohmann::json>(call.args);
  if (!body.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

Result<const nlohmann::json*> find_required(const ipc::CommandCall& call, std::string_view key) {
  auto found = find(call, key);
  if (found && *found == nullptr) {
    return make_error(
        invalid_args(key, call.command,
                     "command " + call.command + " missing required key " + std::string(key)));
  }
  return found;
}

}  // namespace

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Result<std::string> event_name_arg(const ipc::CommandCall& call) {
  constexpr std::string_view key = "event";
  auto found = find_required(call, key);
  if (!found) return make_error(found.error());
  const auto& v = **found;
  if (!v.is_string())
    return make_error(invalid_args(key, call.command, invalid_type_text(v, "a string")));
  std::string name = v.get<std::string>();
  if (!is_valid_event_name(name))
    return make_error(invalid_args(key, call.command, kEventNameError));
  return name;
}

Result<EventTarget> target_arg(const ipc::CommandCall& call) {
  constexpr std::string_view key = "target";
  auto found = find_required(call, key);
  if (!found) return make_error(found.error());
  auto target = event_target_from_json(**found);
  if (!target) return make_error(invalid_args(key, call.command, target.error()));
  return target;
}

Result<std::uint32_t> u32_arg(const ipc::CommandCall& call, std::string_view key) {
  auto found = find_required(call, key);
  if (!found) return make_error(found.error());
  const auto& v = **found;
  if (!v.is_number_integer()) {
    return make_error(invalid_args(key, call.command, invalid_type_text(v, "u32")));
  }
  // Parsed page JSON holds non-negative numbers as unsigned; values built natively may
  // hold them as signed.
  const bool fits = v.is_number_unsigned()
                        ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                        : v.get<std::int64_t>() >= 0 &&
                              v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!fits) {
    return make_error(
        invalid_args(key, call.command, "invalid value: " + describe(v) + ", expected u32"));
  }
  return static_cast<std::uint32_t>(v.get<std::int64_t>());
}

Result<nlohmann::json> payload_arg(const ipc::CommandCall& call) {
  auto found = find(call, "payload");
  if (!found) return make_error(found.error());
  return *found ? **found : nlohmann::json(nullptr);
}

}  // namespace wendro::event
