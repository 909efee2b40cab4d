/*
 * Reads a script message in two tries. The first walks the fast reader's tree and fills the
 * message directly, but takes only the common shape and gives no reason when it declines. The
 * second reads the text into a JSON value and checks it field by field, and the error texts come
 * from there. The first may therefore decline whatever is doubtful, but a message it accepts has
 * to equal what the second would give.
 */
#include "wendro/ipc/script_message.h"

#include "wendro/ipc/arguments.h"
#include "wendro/ipc/fast_json_builder.h"

namespace wendro::ipc {

namespace {

using json = nlohmann::json;

// Separates a wrong value from a wrong type. 4294967295 passes, 4294967296 and -1 are invalid
// values, and 1.0 or "1" is an invalid type.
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

namespace dom = simdjson::dom;

std::optional<ScriptMessage> read_common_script_message(std::string_view text,
                                                        PageJsonReader& reader, bool padded) {
  // Declining sends the text to the full road, which words the size error.
  if (text.size() > kMaxPageJsonBytes) return std::nullopt;
  const FastJsonRules rules{.max_depth = kMaxJsonDepth};
  std::optional<ScriptMessage> out;
  reader.fast().read_root(text, rules.max_depth, padded, [&](const dom::element& root) {
    dom::object top;
    if (root.get(top) != simdjson::SUCCESS) return false;
    FastJsonBuilder builder(text, rules);
    // Copies the text, because the view leads into the parser's buffers and the message outlives
    // them.
    auto plain_string = [](dom::element e, std::string& to) {
      std::string_view s;
      if (e.get(s) != simdjson::SUCCESS || !FastJsonBuilder::string_is_plain(s)) return false;
      to = std::string(s);
      return true;
    };
    // simdjson gives an integer as INT64 when it fits the signed type, so ordinary ids come
    // through the first branch. 4294967296 does too and is stopped by the range check.
    auto u32 = [&](dom::element e, std::uint32_t& to) {
      std::uint64_t v = 0;
      if (e.type() == dom::element_type::INT64) {
        const std::int64_t i = int64_t(e);
        if (i < 0 || !builder.integer_is_plain(i)) return false;
        v = static_cast<std::uint64_t>(i);
      } else if (e.type() == dom::element_type::UINT64) {
        v = uint64_t(e);
      } else {
        return false;
      }
      if (v > 0xFFFFFFFFull) return false;
      to = static_cast<std::uint32_t>(v);
      return true;
    };
    // Null leaves the defaults, as on the full road. An unknown member declines here, while the
    // full road ignores it.
    auto options = [&](dom::element e, ScriptMessage& m) {
      if (e.is_null()) return true;
      dom::object object;
      if (e.get(object) != simdjson::SUCCESS) return false;
      bool seen_headers = false;
      bool seen_blocked = false;
      for (dom::key_value_pair field : object) {
        // A second "headers" fails this test and drops to the last branch, so the message is
        // declined and the full road reports the duplicate.
        if (field.key == "headers" && !seen_headers) {
          seen_headers = true;
          if (field.value.is_null()) continue;
          dom::object headers;
          if (field.value.get(headers) != simdjson::SUCCESS) return false;
          for (dom::key_value_pair header : headers) {
            std::string name(header.key);
            std::string value;
            // A name given twice (in any case) is left to the full road, whose order of
            // insertion decides which one stays.
            if (!plain_string(header.value, value) || m.headers.count(name)) return false;
            m.headers.emplace(std::move(name), std::move(value));
          }
        } else if (field.key == "customProtocolIpcBlocked" && !seen_blocked) {
          seen_blocked = true;
          if (field.value.get(m.custom_protocol_ipc_blocked) != simdjson::SUCCESS) return false;
        } else {
          return false;
        }
      }
      return true;
    };

    ScriptMessage m;
    // The five required keys add up to 31, and "options" adds 32 without being required. A message
    // without "error" ends at 27 and is declined.
    unsigned seen = 0;  // one bit per key below
    for (dom::key_value_pair field : top) {
      const std::string_view key = field.key;
      unsigned bit = 0;
      bool read = false;
      if (key == "cmd") {
        bit = 1;
        read = plain_string(field.value, m.cmd);
      } else if (key == "callback") {
        bit = 2;
        read = u32(field.value, m.callback);
      } else if (key == "error") {
        bit = 4;
        read = u32(field.value, m.error);
      } else if (key == "payload") {
        bit = 8;
        read = builder.build(field.value, m.payload, 2, false);
      } else if (key == "__WENDRO_INVOKE_KEY__") {
        bit = 16;
        read = plain_string(field.value, m.invoke_key);
      } else if (key == "options") {
        bit = 32;
        read = options(field.value, m);
      }
      // An unknown key leaves `read` false. A repeated key may already have overwritten its field,
      // which does no harm because `m` is dropped on this return.
      if (!read || (seen & bit)) return false;
      seen |= bit;
    }
    if ((seen & 31) != 31) return false;
    // Filled as the last step, so a half-read message never gets out.
    out = std::move(m);
    return true;
  });
  return out;
}

Result<ScriptMessage> parse_script_message(std::string_view text) {
  PageJsonReader reader;
  return parse_script_message(text, reader);
}

Result<ScriptMessage> parse_script_message(std::string_view text, PageJsonReader& reader,
                                           bool padded) {
  if (auto common = read_common_script_message(text, reader, padded)) return std::move(*common);
  return parse_script_message_by_value(text, reader, padded);
}

Result<ScriptMessage> parse_script_message_by_value(std::string_view text, PageJsonReader& reader,
                                                    bool padded) {
  // Repeated keys are refused at the top and inside "options"; inside the payload the last value
  // stays.
  auto parsed =
      reader.read(text, {.unique_top_keys = true, .unique_keys_member = "options"}, padded);
  if (!parsed) return make_error(parsed.error());
  json& root = *parsed;
  if (!root.is_object()) return make_error(invalid_type_text(root, "struct InvokeMessage"));

  for (const char* field : {"cmd", "callback", "error", "payload", "__WENDRO_INVOKE_KEY__"}) {
    if (!root.contains(field)) return make_error(std::string("missing field `") + field + "`");
  }
  // All five keys were looked up before any type is checked, so a numeric "cmd" with no "error" is
  // reported as a missing field. It also matters for the `[]` look-ups below, which would add a
  // null for an absent key.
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
  // Moved, not copied, since a payload can be large; root's own payload must not be read after
  // this.
  message.payload = std::move(root["payload"]);

  if (auto it = root.find("options"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) return make_error(invalid_type_text(*it, "struct RequestOptions"));
    if (auto h = it->find("headers"); h != it->end() && !h->is_null()) {
      if (!h->is_object()) return make_error(invalid_type_text(*h, "a map"));
      for (const auto& [name, value] : h->items()) {
        if (!value.is_string()) return make_error(invalid_type_text(value, "a string"));
        // items() goes through the names in the JSON object's sorted order, not the text's. Where
        // two names count as the same header, the later one in that order stays.
        message.headers.insert_or_assign(name, value.get<std::string>());
      }
    }
    // Unlike "headers", a null here is an error, because only a boolean is accepted.
    if (auto b = it->find("customProtocolIpcBlocked"); b != it->end()) {
      if (!b->is_boolean()) return make_error(invalid_type_text(*b, "a boolean"));
      message.custom_protocol_ipc_blocked = b->get<bool>();
    }
  }

  // Its type is checked last, so a fault in any other field is reported first.
  const json& key = root["__WENDRO_INVOKE_KEY__"];
  if (!key.is_string()) return make_error(invalid_type_text(key, "a string"));
  message.invoke_key = key.get<std::string>();
  return message;
}

}  // namespace wendro::ipc
