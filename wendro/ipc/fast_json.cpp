#include "wendro/ipc/fast_json.h"

#include "wendro/ipc/fast_json_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace wendro::ipc {

namespace {
using json = nlohmann::json;
namespace dom = simdjson::dom;
}  // namespace

bool FastJsonBuilder::build(dom::element e, json& out, std::size_t depth, bool checked_keys) {
  switch (e.type()) {
    case dom::element_type::OBJECT: {
      if (depth > rules_.max_depth) return false;
      out = json::object();
      auto& object = out.get_ref<json::object_t&>();
      for (dom::key_value_pair field : dom::object(e)) {
        std::string key(field.key);
        if (checked_keys && object.count(key)) return false;
        const bool check_inner = rules_.unique_top_keys && depth == 1 &&
                                 !rules_.unique_keys_member.empty() &&
                                 field.key == rules_.unique_keys_member;
        // The last of repeated keys wins, as in the full reader.
        json& slot = object[std::move(key)];
        slot = json();
        if (!build(field.value, slot, depth + 1, check_inner)) return false;
      }
      return true;
    }
    case dom::element_type::ARRAY: {
      if (depth > rules_.max_depth) return false;
      dom::array array(e);
      out = json::array();
      auto& items = out.get_ref<json::array_t&>();
      items.reserve(array.size());
      for (dom::element item : array) {
        items.emplace_back();
        if (!build(item, items.back(), depth + 1, false)) return false;
      }
      return true;
    }
    case dom::element_type::INT64: {
      const std::int64_t v = int64_t(e);
      if (!integer_is_plain(v)) return false;
      // The full reader keeps non-negative integers as unsigned.
      if (v >= 0) {
        out = static_cast<std::uint64_t>(v);
      } else {
        out = v;
      }
      return true;
    }
    case dom::element_type::UINT64:
      out = uint64_t(e);
      return true;
    case dom::element_type::DOUBLE: {
      const double v = double(e);
      if (v == 0 && may_have_negative_zero()) return false;
      if (!std::isfinite(v)) return false;
      out = v;
      return true;
    }
    case dom::element_type::STRING: {
      const std::string_view s(e);
      if (may_hold_surrogate(s)) return false;
      out = std::string(s);
      return true;
    }
    case dom::element_type::BOOL:
      out = bool(e);
      return true;
    case dom::element_type::NULL_VALUE:
      out = nullptr;
      return true;
  }
  return false;
}

// "-0" is a signed integer zero for the full reader; simdjson may not tell it apart.
bool FastJsonBuilder::may_have_negative_zero() {
  if (negative_zero_ < 0) negative_zero_ = text_.find("-0") != std::string_view::npos ? 1 : 0;
  return negative_zero_ == 1;
}

// An escaped surrogate (U+D800 to U+DFFF) comes out as the bytes ED A0..BF: the full
// reader refuses a lone one.
bool FastJsonBuilder::may_hold_surrogate(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\xED', end - p)))) {
    if (p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xE0) == 0xA0) return true;
    ++p;
  }
  return false;
}

// Buffers for texts up to this size are kept; a reader that read a larger text starts
// afresh for the next one.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
// The first buffers fit every common call, so that they do not grow text by text.
constexpr std::size_t kFirstParserCapacity = std::size_t{4} << 10;

struct FastJsonReader::Parser {
  dom::parser parser;
};

FastJsonReader::FastJsonReader() = default;
FastJsonReader::~FastJsonReader() = default;

bool FastJsonReader::read_root(std::string_view text, std::size_t max_depth, bool padded,
                               const std::function<bool(const simdjson::dom::element&)>& use) {
  if (text.empty()) return false;
  if (!parser_) parser_ = std::make_unique<Parser>();  // made at the first text
  dom::parser& parser = parser_->parser;
  // One level more than allowed, so that the builder (not the parser) sees a text that is
  // too deep; anything deeper fails to parse and goes to the full reader.
  const std::size_t depth = max_depth + 1;
  if (parser.capacity() < text.size() || parser.max_depth() != depth) {
    if (parser.allocate(std::max(text.size(), kFirstParserCapacity), depth) != simdjson::SUCCESS) {
      parser_.reset();
      return false;
    }
  }
  bool done = false;
  dom::element root;
  if (parser.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), !padded)
          .get(root) == simdjson::SUCCESS) {
    done = use(root);
  }
  if (text.size() > kKeptCapacity) parser_.reset();
  return done;
}

std::optional<nlohmann::json> FastJsonReader::read(std::string_view text,
                                                   const FastJsonRules& rules, bool padded) {
  std::optional<nlohmann::json> result;
  read_root(text, rules.max_depth, padded, [&](const dom::element& root) {
    // With key rules the full reader expects an object; any other top-level value is left
    // to it.
    if (rules.unique_top_keys && root.type() != dom::element_type::OBJECT) return false;
    json out;
    FastJsonBuilder builder(text, rules);
    if (!builder.build(root, out, 1, rules.unique_top_keys)) return false;
    result = std::move(out);
    return true;
  });
  return result;
}

std::optional<nlohmann::json> read_json_fast(std::string_view text, const FastJsonRules& rules,
                                             bool padded) {
  FastJsonReader reader;
  return reader.read(text, rules, padded);
}

}  // namespace wendro::ipc
