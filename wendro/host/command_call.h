// A page call as it reaches a command: name, arguments, caller, grants and resolver.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/acl/command_grant.h"

namespace wendro::ipc {

class PageSink;

using Bytes = std::vector<std::uint8_t>;

// Arguments of a call, or the body of an answer: JSON or raw bytes.
using Body = std::variant<nlohmann::json, Bytes>;

// What a command answers: ok with a JSON value or bytes, or an error (a JSON value,
// usually a string).
struct Answer {
  bool ok = true;
  Body body;
  static Answer value(nlohmann::json v) { return {true, std::move(v)}; }
  static Answer bytes(Bytes b) { return {true, std::move(b)}; }
  static Answer error(nlohmann::json e) { return {false, std::move(e)}; }
  static Answer error_text(std::string text) { return {false, nlohmann::json(std::move(text))}; }
};

// Answers the page exactly once; callable from any thread. Copies share one state, so
// whichever copy answers first is the only one heard. A resolver that is dropped without
// answering answers nothing.
class Resolver {
 public:
  using Respond = std::function<void(Answer)>;
  Resolver() = default;
  explicit Resolver(Respond respond) : state_(std::make_shared<State>(std::move(respond))) {}
  void answer(Answer a) const {
    if (!state_ || state_->done.exchange(true)) return;
    Respond respond = std::move(state_->respond);
    state_->respond = nullptr;
    respond(std::move(a));
  }
  void resolve(nlohmann::json v) const { answer(Answer::value(std::move(v))); }
  void resolve_bytes(Bytes b) const { answer(Answer::bytes(std::move(b))); }
  void reject(std::string text) const { answer(Answer::error_text(std::move(text))); }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Respond r) : respond(std::move(r)) {}
    std::atomic<bool> done{false};
    Respond respond;
  };
  std::shared_ptr<State> state_;
};

// Header names compared without regard to ASCII case.
struct HeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, HeaderLess>;

struct CommandCall {
  std::string command;  // full name for app commands; for plug-in commands, the part after "|"
  Body args;
  Headers headers;
  std::string page_url;
  acl::CallOrigin origin;
  std::string window_label;
  std::string webview_label;
  std::vector<acl::CommandGrant> grants;  // the grants that admitted the call (may be empty)
  Resolver resolver;
  // The calling page's script road: page channels handed in as arguments send through it.
  // Empty for calls that did not come from a page.
  std::shared_ptr<PageSink> page;
};

}  // namespace wendro::ipc
