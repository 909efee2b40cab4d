/*
 * Turns each message into a script for the page's callback. Handles forward to one shared State,
 * which takes an index from an atomic counter, then either writes the message into the script or
 * stores it and sends a script that fetches it. Destroying the State sends the end marker.
 */
#include "wendro/ipc/page_channel.h"

#include "wendro/ipc/answer_script.h"

namespace wendro::ipc {

class PageChannel::State {
 public:
  State(std::uint32_t id, std::shared_ptr<PageSink> page) : id_(id), page_(std::move(page)) {}
  // Runs once no handle is left; after messages 0 to 2 the marker carries 3.
  ~State() {
    if (page_) {
      page_->evaluate(callback_form(id_, channel_end_value(next_index_.load())));
    }
  }

  std::uint32_t id() const { return id_; }

  Status send_json(const nlohmann::json& message) {
    auto text = json_text(message);
    if (!text) return make_error(text.error());
    // Without a page, a writable message counts as sent and takes no index.
    if (!page_) return {};
    const std::uint32_t index = next_index_.fetch_add(1);
    if (text->size() <= kMaxInlineJson) {
      page_->evaluate(callback_form(id_, channel_message_value(*text, index)));
    } else {
      const auto payload = page_->payloads().store(message, text->size());
      page_->evaluate(payload ? fetch_script(*payload, id_, index)
                              : console_error_script(kStoredAnswersFullText));
    }
    return {};
  }

  void send_bytes(Bytes message) {
    if (!page_) return;
    const std::uint32_t index = next_index_.fetch_add(1);
    // Exactly kInlineBytesLimit bytes are stored, while JSON of exactly kMaxInlineJson goes
    // inline.
    if (message.size() < kInlineBytesLimit) {
      page_->evaluate(callback_form(id_, channel_message_value(raw_data_value(message), index)));
    } else {
      // Read before the move, which may empty the vector.
      const std::size_t size = message.size();
      const auto payload = page_->payloads().store(std::move(message), size);
      page_->evaluate(payload ? fetch_script(*payload, id_, index)
                              : console_error_script(kStoredAnswersFullText));
    }
  }

 private:
  const std::uint32_t id_;
  const std::shared_ptr<PageSink> page_;
  std::atomic<std::uint32_t> next_index_{0};
};

PageChannel::PageChannel(std::uint32_t id, std::shared_ptr<PageSink> page)
    : state_(std::make_shared<State>(id, std::move(page))) {}

std::uint32_t PageChannel::id() const {
  return state_ ? state_->id() : 0;
}

Status PageChannel::send(const nlohmann::json& message) const {
  if (!state_) return make_error("channel is not connected to a page");
  return state_->send_json(message);
}

void PageChannel::send(Bytes message) const {
  if (state_) state_->send_bytes(std::move(message));
}

}  // namespace wendro::ipc
