// Events from pages: the event name rule, the target reader and the payload path up to the
// delivery script. Input: the event name, a line feed, the target as JSON, a line feed, the
// payload as JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/event/event_arguments.h"
#include "wendro/event/event_name.h"
#include "wendro/ipc/answer_script.h"
#include "wendro/ipc/page_json.h"
#include "wendro/page/event_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput in(data, size);
  const std::string_view name = in.line();
  const std::string_view target_text = in.line();
  const std::string_view payload_text = in.rest();

  if (auto target = wendro::ipc::parse_page_json(target_text); target.ok()) {
    auto read = wendro::event::event_target_from_json(*target);
    if (read.ok()) FUZZ_CHECK(wendro::event::event_target_from_json(to_json(*read)).ok());
  }

  if (!wendro::event::is_valid_event_name(name)) return 0;
  // The name goes into the delivery script between single quotes, unescaped: nothing in it
  // may end the quote, escape or break the line.
  FUZZ_CHECK(name.find_first_of("'\"\\\n\r`") == std::string_view::npos);
  FUZZ_CHECK(name.find("\xE2\x80\xA8") == std::string_view::npos);  // U+2028
  FUZZ_CHECK(name.find("\xE2\x80\xA9") == std::string_view::npos);  // U+2029

  auto payload = wendro::ipc::parse_page_json(payload_text);
  if (!payload.ok()) return 0;
  auto payload_json = wendro::ipc::json_text(*payload);
  if (!payload_json.ok()) return 0;
  const std::string script = wendro::page::event_delivery_script(name, *payload_json, {1, 2});
  FUZZ_CHECK(script.find(*payload_json) != std::string::npos);
  return 0;
}
