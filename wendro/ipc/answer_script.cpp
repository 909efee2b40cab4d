/*
 * Builds JavaScript source as plain strings, without touching a web view. The value builders
 * produce expressions, `callback_form` wraps an expression in the call that runs a page callback,
 * and `fetch_script` nests that call in a promise chain for payloads the page fetches itself.
 * Nothing is stored between calls.
 */
#include "wendro/ipc/answer_script.h"

#include "wendro/ipc/json_writer.h"

namespace wendro::ipc {

Result<std::string> json_text(const nlohmann::json& value) {
  std::string out;
  auto written = append_json(value, out);
  // Text written before the failure stays in the local `out` and is dropped with it.
  if (!written) return make_error(written.error());
  return out;
}

// `value_expression` is inserted as code, without quoting or escaping, so it must be a complete
// JavaScript expression.
std::string callback_form(std::uint32_t id, std::string_view value_expression) {
  std::string out = "window.__WENDRO_INTERNALS__.runCallback(";
  out += std::to_string(id);
  out += ", ";
  out += value_expression;
  out += ")";
  return out;
}

std::string callback_script(std::uint32_t id, std::string_view json, std::size_t max_expression) {
  const bool container = !json.empty() && (json.front() == '[' || json.front() == '{');
  if (container && json.size() > kJsonParseThreshold) {
    // Each backslash and single quote gains a backslash, so that the string literal evaluates back
    // to the exact JSON text. Counting them first gives the final length before anything is built:
    // 10,241 characters with 3 escapes make 12 + 10241 + 3 + 2 = 10258.
    std::size_t escapes = 0;
    for (char c : json) escapes += (c == '\\' || c == '\'') ? 1 : 0;
    static constexpr std::string_view kOpen = "JSON.parse('";
    static constexpr std::string_view kClose = "')";
    const std::size_t length = kOpen.size() + json.size() + escapes + kClose.size();
    if (length <= max_expression) {
      std::string expression;
      expression.reserve(length);
      expression += kOpen;
      for (char c : json) {
        if (c == '\\' || c == '\'') expression.push_back('\\');
        expression.push_back(c);
      }
      expression += kClose;
      return callback_form(id, expression);
    }
  }
  // Scalars, short containers and those whose escaped form would be too long go in as literals.
  return callback_form(id, json);
}

std::string bytes_json_array(const Bytes& bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, so four characters each plus the brackets
  // suffice: `[255,255]` has 9 of the 10 reserved.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

std::string raw_data_value(const Bytes& bytes) {
  return "new Uint8Array(" + bytes_json_array(bytes) + ").buffer";
}

std::string channel_message_value(std::string_view data, std::uint32_t index) {
  std::string out = "{ message: ";
  out += data;
  out += ", index: ";
  out += std::to_string(index);
  out += " }";
  return out;
}

std::string channel_end_value(std::uint32_t index) {
  return "{ end: true, index: " + std::to_string(index) + " }";
}

std::string fetch_script(std::uint64_t payload_id, std::uint32_t callback_id,
                         std::optional<std::uint32_t> channel_index) {
  const nlohmann::json command = std::string(kChannelFetchCommand);
  const nlohmann::json header = std::string(kChannelIdHeader);
  // The id travels as a quoted string, being a header value; a JavaScript number would also lose
  // precision above 2^53.
  const nlohmann::json id_text = std::to_string(payload_id);
  // The name `response` must match the parameter of the arrow function written below.
  const std::string delivered =
      channel_index ? channel_message_value("response", *channel_index) : std::string("response");
  std::string out = "window.__WENDRO_INTERNALS__.invoke(";
  out += command.dump();
  out += ", null, { headers: { ";
  out += header.dump();
  out += ": ";
  out += id_text.dump();
  out += " } }).then((response) => ";
  out += callback_form(callback_id, delivered);
  // Placed after `then`, this also reports an exception thrown by the callback, not just a failed
  // fetch.
  out += ").catch((e) => console.error(e))";
  return out;
}

std::string console_error_script(std::string_view text) {
  const nlohmann::json message = std::string(text);
  // With the default handler `dump` throws on invalid UTF-8; here such bytes become replacement
  // characters, so the error still reaches the console.
  return "console.error(" + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ")";
}

}  // namespace wendro::ipc
