#include "wendro/ipc/script_answer.h"

#include "wendro/ipc/answer_script.h"
#include "wendro/ipc/json_writer.h"

namespace wendro::ipc {

namespace {

// The error callback with `reason` as a JSON string, used whenever the answer's own
// script cannot be built.
std::string reason_script(std::uint32_t error, const std::string& reason) {
  return callback_form(
      error, nlohmann::json(reason).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

// The reply channel made from a callback id: small bytes inline, large ones stored and
// announced with a fetch script.
std::string reply_channel_bytes(const ScriptReplyTo& to, Bytes bytes, PendingPayloads& payloads) {
  if (bytes.size() < kInlineBytesLimit) return callback_form(to.callback, raw_data_value(bytes));
  const std::size_t size = bytes.size();
  const auto id = payloads.store(std::move(bytes), size);
  if (!id) return reason_script(to.error, kStoredAnswersFullText);
  return fetch_script(*id, to.callback);
}

std::string answer_script(Answer answer, const ScriptReplyTo& to, PendingPayloads& payloads) {
  if (auto* bytes = std::get_if<Bytes>(&answer.body)) {
    if (!answer.ok) {
      // An error is a JSON value; bytes here are a command's mistake, sent as numbers.
      return callback_script(to.error, bytes_json_array(*bytes));
    }
    if (to.channel_answers) return reply_channel_bytes(to, std::move(*bytes), payloads);
    return callback_script(to.callback, bytes_json_array(*bytes));
  }
  auto& value = std::get<nlohmann::json>(answer.body);
  const std::uint32_t id = answer.ok ? to.callback : to.error;
  // The value is written once, straight after the opening of its callback form.
  std::string script = callback_form(id, "");
  script.pop_back();
  const std::size_t start = script.size();
  if (auto written = append_json(value, script); !written) {
    return reason_script(to.error, written.error());
  }
  const std::string_view text(script.data() + start, script.size() - start);
  const bool container = !text.empty() && (text.front() == '{' || text.front() == '[');
  if (answer.ok && container && to.channel_answers && text.size() > kMaxInlineJson) {
    const auto payload = payloads.store(std::move(value), text.size());
    if (!payload) return reason_script(to.error, kStoredAnswersFullText);
    return fetch_script(*payload, to.callback);
  }
  if (container && text.size() > kJsonParseThreshold && !(answer.ok && to.channel_answers)) {
    return callback_script(id, text);
  }
  script.push_back(')');
  return script;
}

}  // namespace wendro::ipc
