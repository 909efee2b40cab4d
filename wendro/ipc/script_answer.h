// Answers on the script-message road: the one script that carries a command's answer.
#pragma once

#include <cstdint>
#include <string>

#include "wendro/host/command_call.h"
#include "wendro/ipc/pending_payloads.h"

namespace wendro::ipc {

// How a page that sent a script message wants its answer.
struct ScriptReplyTo {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  // False when the page cannot fetch stored payloads (its custom protocol is blocked)
  // and for the fetch command itself.
  bool channel_answers = true;
};

// The script that hands `answer` to the page's callback or error callback. Large array,
// object and byte answers go through a reply channel (stored in `payloads` and fetched by
// the page) when channel answers are allowed; when the store is full, the error callback
// gets kStoredAnswersFullText instead.
std::string answer_script(Answer answer, const ScriptReplyTo& to, PendingPayloads& payloads);

}  // namespace wendro::ipc
