#include "wendro/ipc/script_message.h"

#include <algorithm>
#include <vector>

#include "wendro/ipc/arguments.h"

namespace wendro::ipc {

namespace {

using json = nlohmann::json;

// Builds the document like the library's own DOM parser, but fails on a key that appears
// twice in the top-level object or in its "options" object (the library would silently
// keep the last one).
class StrictSax : public nlohmann::json_sax<json> {
 public:
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    const bool checked = frames_.empty() || (frames_.size() == 1 && key_ == "options");
    json* slot = put_container(json::object());
    frames_.push_back({slot, checked, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    if (f.checked) {
      if (std::find(f.seen.begin(), f.seen.end(), k) != f.seen.end()) {
        error = "duplicate field `" + k + "`";
        return false;
      }
      f.seen.push_back(k);
    }
    key_ = k;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    json* slot = put_container(json::array());
    frames_.push_back({slot, false, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  struct Frame {
    json* value;
    bool checked;
    std::vector<std::string> seen;  // a handful of keys: a linear search beats a tree
  };

  json* put_container(json v) {
    if (frames_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& parent = *frames_.back().value;
    if (parent.is_object()) {
      json& slot = parent[key_];
      slot = std::move(v);
      return &slot;
    }
    parent.push_back(std::move(v));
    return &parent.back();
  }
  bool put(json v) {
    put_container(std::move(v));
    return true;
  }

  std::vector<Frame> frames_;
  std::string key_;
};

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
  StrictSax sax;
  if (!json::sax_parse(text.begin(), text.end(), &sax) || !sax.error.empty()) {
    return make_error(sax.error.empty() ? std::string("invalid message") : sax.error);
  }
  const json& root = sax.root;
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
  message.payload = root["payload"];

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
