// Script messages: the whole text a page posts to the "ipc" handler, and the scripts the
// bridge evaluates in the page in return (the console error, or the answer to the call).
// Both roads of reading must give the same message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/ipc/answer_script.h"
#include "wendro/ipc/page_json.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/ipc/script_answer.h"
#include "wendro/ipc/script_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = wendro::ipc::parse_script_message(text);

  // A message read straight from the document is the message of the general road, with
  // one reader kept over the whole run (as the bridge keeps one).
  static wendro::ipc::PageJsonReader kept;
  auto direct = wendro::ipc::read_common_script_message(text, kept);
  auto general = wendro::ipc::parse_script_message_by_value(text, kept);
  FUZZ_CHECK(general.ok() == message.ok());
  if (direct) FUZZ_CHECK(general.ok() && *direct == *general);
  if (general.ok()) FUZZ_CHECK(*message == *general);
  if (!general.ok()) FUZZ_CHECK(message.error() == general.error());
  if (!message.ok()) {
    const std::string script = wendro::ipc::console_error_script(message.error());
    FUZZ_CHECK(script.starts_with("console.error("));
    return 0;
  }
  // What the page sent comes back as an answer (an echoing command), on both forms.
  wendro::ipc::PendingPayloads payloads;
  for (bool ok : {true, false}) {
    wendro::ipc::ScriptReplyTo to;
    to.callback = message->callback;
    to.error = message->error;
    to.channel_answers = !message->custom_protocol_ipc_blocked;
    wendro::ipc::Answer answer{ok, message->payload};
    const std::string script = wendro::ipc::answer_script(std::move(answer), to, payloads);
    FUZZ_CHECK(!script.empty());
  }
  // The payload is within the nesting limit, and its text reads back as the same value.
  auto text_again = wendro::ipc::json_text(message->payload);
  if (text_again.ok()) {
    auto again = wendro::ipc::parse_page_json(*text_again);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == message->payload);
  }
  return 0;
}
