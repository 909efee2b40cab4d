/*
 * Turns a page's JSON text into a value by two roads. A read refuses an over-long text first, then
 * tries the fast reader under the same depth and duplicate-key rules, and gives the whole text to
 * the library's SAX parser when the fast one returns nothing. On that second road the builder gets
 * one call per token, keeps a stack of the open containers and writes each value into the
 * innermost one. An empty fast result carries no reason, so error texts come from the size check
 * or the second road.
 */
#include "wendro/ipc/page_json.h"

#include "wendro/ipc/fast_json.h"

#include <string>
#include <vector>

namespace wendro::ipc {

namespace {

using json = nlohmann::json;

// Builds the value like the library's own DOM reader, with the nesting limit and the
// duplicate-key rule. Everything here is iterative, so no input can exhaust the stack.
class PageJsonBuilder : public nlohmann::json_sax<json> {
 public:
  explicit PageJsonBuilder(const PageJsonRules& rules) : rules_(rules) {}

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
    // frames_ holds the containers still open, so with 512 open the 513th is refused before it is
    // built. Plain values inside level 512 still pass.
    if (frames_.size() >= kMaxJsonDepth) return too_deep();
    // Worked out before the push below, because frames_.size() must still be the number of
    // enclosing containers. With "options" as the member, {"options":{"a":1,"a":2}} is refused,
    // while {"payload":{"a":1,"a":2}} keeps 2.
    const bool checked =
        rules_.unique_top_keys &&
        (frames_.empty() || (frames_.size() == 1 && !rules_.unique_keys_member.empty() &&
                             key_ == rules_.unique_keys_member));
    json* slot = put_container(json::object());
    frames_.push_back({slot, checked});
    return true;
  }
  bool key(string_t& k) override {
    const Frame& f = frames_.back();
    // The object holds every key read so far, so the look-up costs one tree search.
    if (f.checked && f.value->contains(k)) {
      error = "duplicate field `" + k + "`";
      return false;
    }
    // One key is enough for all levels: its value comes next and takes its slot before a nested
    // object can overwrite key_.
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (frames_.size() >= kMaxJsonDepth) return too_deep();
    json* slot = put_container(json::array());
    frames_.push_back({slot, false});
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
  };

  bool too_deep() {
    error = depth_limit_text();
    return false;
  }

  // Places a value and returns its address for the frame stack. The address stays good while the
  // container is open, because its parent gets no new element until it has closed. A repeated key
  // finds its old slot again and overwrites it, which is how the last value wins.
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

  const PageJsonRules& rules_;
  std::vector<Frame> frames_;
  std::string key_;
};

}  // namespace

std::string depth_limit_text() {
  return "recursion limit exceeded: values nest deeper than " + std::to_string(kMaxJsonDepth) +
         " levels";
}

std::string size_limit_text(std::size_t size) {
  return "message too large: " + std::to_string(size) + " bytes, at most " +
         std::to_string(kMaxPageJsonBytes) + " are read";
}

Result<nlohmann::json> PageJsonReader::read(std::string_view text, const PageJsonRules& rules,
                                            bool padded) {
  if (text.size() > kMaxPageJsonBytes) return make_error(size_limit_text(text.size()));
  FastJsonRules fast_rules;
  fast_rules.max_depth = kMaxJsonDepth;
  fast_rules.unique_top_keys = rules.unique_top_keys;
  fast_rules.unique_keys_member = rules.unique_keys_member;
  // A refusal by the fast reader is not yet an error: the library reads the text again from its
  // start and decides.
  if (auto fast = fast_.read(text, fast_rules, padded)) return std::move(*fast);
  return parse_page_json_with_library(text, rules);
}

Result<nlohmann::json> parse_page_json(std::string_view text, const PageJsonRules& rules,
                                       bool padded) {
  PageJsonReader reader;
  return reader.read(text, rules, padded);
}

Result<nlohmann::json> parse_page_json_with_library(std::string_view text,
                                                    const PageJsonRules& rules) {
  if (text.size() > kMaxPageJsonBytes) return make_error(size_limit_text(text.size()));
  PageJsonBuilder builder(rules);
  if (!json::sax_parse(text.begin(), text.end(), &builder) || !builder.error.empty()) {
    return make_error(builder.error.empty() ? std::string("invalid JSON text") : builder.error);
  }
  // root is a member, so without the move the whole tree would be copied.
  return std::move(builder.root);
}

}  // namespace wendro::ipc
