// What one web view may hold in the bridge at a time. A page that goes past a limit loses
// only its own calls or answers; every other page and the program go on.
#pragma once

#include <chrono>
#include <cstddef>

namespace wendro::ipc {

// Stored answers and channel messages waiting to be fetched by one document, in bytes
// (JSON text or raw bytes). A payload that would go past it is not stored: the call's error
// callback gets kStoredAnswersFullText instead (a channel message is dropped with a console
// error). The store goes with its document.
inline constexpr std::size_t kMaxStoredAnswerBytes = std::size_t{64} << 20;
inline constexpr const char* kStoredAnswersFullText =
    "the answers waiting to be fetched by this page exceed 64 MiB";

// Scheme requests with a wrong page key that one web view keeps waiting without an answer.
// Beyond it the oldest is ended as a failed load, which the page cannot read as an answer.
// All of them end when the document goes.
inline constexpr std::size_t kMaxWaitingWrongKeyRequests = 16;

// Lines about dropped calls with a wrong page key on the standard error stream: the first
// kWrongKeyLogBurst are written, then at most one per kWrongKeyLogInterval, which also
// tells how many were dropped without a line since the last one.
inline constexpr std::size_t kWrongKeyLogBurst = 10;
inline constexpr std::chrono::seconds kWrongKeyLogInterval{10};

}  // namespace wendro::ipc
