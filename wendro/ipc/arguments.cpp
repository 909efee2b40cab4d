/*
 * Finds argument values in a call's body and words the failures that a page gets to read.
 * `find_argument` yields a pointer to the value, a reader converts it, and `wrap` puts the key and
 * command around a failure unless the reader marked its text complete. The describing functions
 * supply the inner part of those texts. No state is kept between calls.
 */
#include "wendro/ipc/arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "wendro/ipc/wire_text.h"

namespace wendro::ipc {

namespace {

// A string as the JSON reader quotes it in its messages: in double quotes, with
// backslash escapes for quotes, backslashes and control characters.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Reading bytes as unsigned lets UTF-8 bytes from 0x80 up be copied unchanged; as negative chars
  // they would pass the `c < 0x20` test and be escaped.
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
  out += "\"";
  return out;
}

// The shortest decimal text that reads back as `d`, never in exponent form, with ".0"
// added to whole numbers.
std::string float_text(double d) {
  // Without an exponent, both the largest and the smallest doubles need more than 300 characters,
  // hence the size.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out = ec == std::errc() ? std::string(buf, end) : std::to_string(d);
  // 5 comes out as `5` and becomes `5.0`, so the message shows it was not an integer. 1.5 has its
  // point already, and infinities and NaN get no suffix.
  if (std::isfinite(d) && out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "unit value";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // Unsigned values have their own branch because those above the signed 64-bit maximum, such as
    // 18446744073709551615, would turn negative if read as signed.
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " + quoted(v.get<std::string>());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Result<std::string> read_json_text(const nlohmann::json& value) {
  if (!value.is_string()) return make_error(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

std::string invalid_value_text(const nlohmann::json& value, std::string_view expected) {
  return "invalid value: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Result<PageChannel> channel_from_text(const std::string& text, std::shared_ptr<PageSink> page) {
  std::string_view rest = text;
  std::optional<std::uint32_t> id;
  // `id` stays empty both when the prefix is missing and when the rest does not parse, so one
  // error covers both. `__CHANNEL__:7` leaves `7` to parse and gives a channel with id 7.
  if (rest.starts_with(kChannelPrefix)) id = parse_decimal_u32(rest.substr(kChannelPrefix.size()));
  if (!id) {
    return make_error("invalid channel value `" + text + "`, expected a string in the `" +
                      std::string(kChannelPrefix) + "ID` format");
  }
  return PageChannel(*id, std::move(page));
}

Result<PageChannel, ArgError> ArgReader<PageChannel>::read(const nlohmann::json& v,
                                                           const CommandCall& call) {
  auto text = ArgReader<std::string>::read(v, call);
  // A value that is not a string fails with an incomplete error, so `wrap` still adds the key and
  // command to it.
  if (!text) return text.error_value();
  auto channel = channel_from_text(*text, call.page);
  // The `true` marks the text as complete, which makes `wrap` pass it on unchanged.
  if (!channel) return ArgError{channel.error(), true};
  return std::move(channel).value();
}

namespace detail {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view inner) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += inner;
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// The pointer leads into `call.args` and is good only while the call keeps that body. Null means
// the key is absent, whereas a key holding JSON null gives a pointer to that null value;
// `optional_arg` treats both as empty, but `required_arg` hands the second to the reader.
Result<const nlohmann::json*> find_argument(const CommandCall& call, std::string_view key) {
  if (std::holds_alternative<Bytes>(call.args)) {
    // This text is wrapped here already, since both callers forward a failed lookup as it is. A
    // bytes body therefore fails optional arguments too.
    return make_error(invalid_args_text(key, call.command, bytes_payload_text(call.command, key)));
  }
  const auto& body = std::get<nlohmann::json>(call.args);
  if (!body.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = body.find(key);
  if (it == body.end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

}  // namespace detail

}  // namespace wendro::ipc
