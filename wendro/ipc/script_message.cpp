#include "wendro/ipc/script_message.h"

#include "wendro/ipc/arguments.h"

namespace wendro::ipc {

namespace {

using json = nlohmann::json;

Result<std::uint32_t> read_u32(const json& v) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFull) {
      return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    }
    return make_error(invalid_value_text(v, "u32"));
  }
  return make_error(invalid_type_text(v, "u32"));
}

}  // namespace

Result<ScriptMessage> parse_script_message(std::string_view text) {
  PageJsonReader reader;
  return parse_script_message(text, reader);
}

Result<ScriptMessage> parse_script_message(std::string_view text, PageJsonReader& reader,
                                           bool padded) {
  auto parsed =
      reader.read(text, {.unique_top_keys = true, .unique_keys_member = "options"}, padded);
  if (!parsed) return make_error(parsed.error());
  json& root = *parsed;
  if (!root.is_object()) return make_error(invalid_type_text(root, "struct InvokeMessage"));

  for (const char* field : {"cmd", "callback", "error", "payload", "__WENDRO_INVOKE_KEY__"}) {
    if (!root.contains(field)) return make_error(std::string("missing field `") + field + "`");
  }
  ScriptMessage message;
  const json& cmd = root["cmd"];
  if (!cmd.is_string()) return make_error(invalid_type_text(cmd, "a string"));
  message.cmd = cmd.get<std::string>();
  auto callback = read_u32(root["callback"]);
  if (!callback) return make_error(callback.error());
  message.callback = *callback;
  auto error = read_u32(root["error"]);
  if (!error) return make_error(error.error());
  message.error = *error;
  message.payload = std::move(root["payload"]);

  if (auto it = root.find("options"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) return make_error(invalid_type_text(*it, "struct RequestOptions"));
    if (auto h = it->find("headers"); h != it->end() && !h->is_null()) {
      if (!h->is_object()) return make_error(invalid_type_text(*h, "a map"));
      for (const auto& [name, value] : h->items()) {
        if (!value.is_string()) return make_error(invalid_type_text(value, "a string"));
        message.headers.insert_or_assign(name, value.get<std::string>());
      }
    }
    if (auto b = it->find("customProtocolIpcBlocked"); b != it->end()) {
      if (!b->is_boolean()) return make_error(invalid_type_text(*b, "a boolean"));
      message.custom_protocol_ipc_blocked = b->get<bool>();
    }
  }

  const json& key = root["__WENDRO_INVOKE_KEY__"];
  if (!key.is_string()) return make_error(invalid_type_text(key, "a string"));
  message.invoke_key = key.get<std::string>();
  return message;
}

}  // namespace wendro::ipc
