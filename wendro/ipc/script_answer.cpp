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

std::string reply_channel_json(std::uint32_t callback, nlohmann::json value,
                               const std::string& text, PendingPayloads& payloads) {
  if (text.size() <= kMaxInlineJson) return callback_form(callback, text);
  const std::uint32_t id = payloads.store(std::move(value));
  return fetch_script(id, callback);
}

std::string reply_channel_bytes(std::uint32_t callback, Bytes bytes, PendingPayloads& payloads) {
  if (bytes.size() < kInlineBytesLimit) return callback_form(callback, raw_data_value(bytes));
  const std::uint32_t id = payloads.store(std::move(bytes));
  return fetch_script(id, callback);
}

std::string answer_script(Answer answer, const ScriptReplyTo& to, PendingPayloads& payloads) {
  if (auto* bytes = std::get_if<Bytes>(&answer.body)) {
    if (!answer.ok) {
      // An error is a JSON value; bytes here are a command's mistake, sent as numbers.
      return callback_script(to.error, bytes_json_array(*bytes));
    }
    if (to.channel_answers) return reply_channel_bytes(to.callback, std::move(*bytes), payloads);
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
    const std::uint32_t payload = payloads.store(std::move(value));
    return fetch_script(payload, to.callback);
  }
  if (container && text.size() > kJsonParseThreshold && !(answer.ok && to.channel_answers)) {
    return callback_script(id, text);
  }
  script.push_back(')');
  return script;
}

}  // namespace wendro::ipc
