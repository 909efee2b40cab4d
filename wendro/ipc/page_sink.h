// The script road into one page: where answers and channel messages for it are sent.
#pragma once

#include <string>

#include "wendro/ipc/pending_payloads.h"

namespace wendro::ipc {

class PageSink {
 public:
  virtual ~PageSink() = default;
  // Evaluates `script` in the page on the main thread, after every script handed in
  // before it; callable from any thread. A failed evaluation is ignored, and so is a
  // script for a page that is gone.
  virtual void evaluate(std::string script) = 0;
  // Where payloads too large for a script wait for the page to fetch them.
  virtual PendingPayloads& payloads() = 0;
};

}  // namespace wendro::ipc
