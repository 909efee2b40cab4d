// The fast JSON road against the library's: wherever the fast reader gives a value, the
// library's reader (same rules) gives the same value with the same number kinds, whether
// the text is read in place or copied; and the fast writer writes every value read as the
// library writes it, or fails with the library's text. One reader is also kept over all
// inputs, as the bridge keeps one, and must answer as the fresh one does.
//
// Input: one byte choosing the rules (bit 0: the script-message key rules), then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/ipc/fast_json.h"
#include "wendro/ipc/json_writer.h"
#include "wendro/ipc/page_json.h"

namespace {

using json = nlohmann::json;

bool same_kinds(const json& a, const json& b) {
  std::vector<std::pair<const json*, const json*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->type() != y->type()) return false;
    if (x->is_structured()) {
      if (x->size() != y->size()) return false;
      auto i = x->begin();
      for (auto j = y->begin(); j != y->end(); ++i, ++j) {
        if (x->is_object() && i.key() != j.key()) return false;
        stack.emplace_back(&*i, &*j);
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput input(data, size);
  const bool message_rules = input.byte() & 1;
  const std::string_view text = input.rest();

  wendro::ipc::PageJsonRules rules;
  wendro::ipc::FastJsonRules fast_rules;
  fast_rules.max_depth = wendro::ipc::kMaxJsonDepth;
  if (message_rules) {
    rules.unique_top_keys = fast_rules.unique_top_keys = true;
    rules.unique_keys_member = fast_rules.unique_keys_member = "options";
  }
  const auto fast = wendro::ipc::read_json_fast(text, fast_rules);
  std::string padded(text);
  padded.append(64, '\0');
  const auto fast_in_place =
      wendro::ipc::read_json_fast(std::string_view(padded.data(), text.size()), fast_rules, true);
  FUZZ_CHECK(fast.has_value() == fast_in_place.has_value());
  static wendro::ipc::FastJsonReader kept;
  const auto fast_kept = kept.read(text, fast_rules);
  FUZZ_CHECK(fast.has_value() == fast_kept.has_value());
  if (fast) FUZZ_CHECK(*fast == *fast_kept);

  const auto full = wendro::ipc::parse_page_json_with_library(text, rules);
  if (fast) {
    FUZZ_CHECK(full.ok());
    FUZZ_CHECK(*fast == *full);
    FUZZ_CHECK(same_kinds(*fast, *full));
    FUZZ_CHECK(same_kinds(*fast_in_place, *full));
  }
  if (!full.ok()) return 0;

  std::string written;
  const auto status = wendro::ipc::append_json(*full, written);
  try {
    const std::string expected = full->dump();
    FUZZ_CHECK(status.ok());
    FUZZ_CHECK(written == expected);
  } catch (const json::exception& e) {
    FUZZ_CHECK(!status.ok());
    FUZZ_CHECK(status.error() == e.what());
  }
  return 0;
}
