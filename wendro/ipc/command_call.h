// A page call as it reaches a command: name, arguments, caller, grants and resolver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/acl/command_grant.h"

namespace wendro::ipc {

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

// Answers the page exactly once; callable from any thread. A resolver that is
// dropped without answering answers nothing.
class Resolver {
 public:
  using Respond = std::function<void(Answer)>;
  Resolver() = default;
  explicit Resolver(Respond respond) : respond_(std::make_shared<Respond>(std::move(respond))) {}
  void answer(Answer a) const {
    if (auto r = std::exchange(respond_, nullptr)) (*r)(std::move(a));
  }
  void resolve(nlohmann::json v) const { answer(Answer::value(std::move(v))); }
  void resolve_bytes(Bytes b) const { answer(Answer::bytes(std::move(b))); }
  void reject(std::string text) const { answer(Answer::error_text(std::move(text))); }
  bool answered() const { return respond_ == nullptr; }

 private:
  mutable std::shared_ptr<Respond> respond_;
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
};

}  // namespace wendro::ipc
