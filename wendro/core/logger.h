// The one logging facility of the shell and its plug-ins. Records below the
// configured level are dropped; until a sink is installed (the log plug-in does
// that, once per process) records go nowhere.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace wendro {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

class Logger {
 public:
  using Sink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

  // Installs the sink; a logger takes one sink for its whole life, so a second
  // installation is refused and leaves the first in place.
  bool install(Sink sink, LogLevel min_level) {
    std::lock_guard lock(mutex_);
    if (sink_) return false;
    sink_ = std::make_shared<Sink>(std::move(sink));
    min_level_ = min_level;
    return true;
  }
  // Replaces any sink (tests only).
  void set_sink(Sink sink, LogLevel min_level) {
    std::lock_guard lock(mutex_);
    sink_ = std::make_shared<Sink>(std::move(sink));
    min_level_ = min_level;
  }
  // Whether a record of `level` would reach the sink (cheap: no formatting is done).
  bool enabled(LogLevel level) const {
    std::lock_guard lock(mutex_);
    return sink_ && level >= min_level_;
  }
  void log(LogLevel level, std::string_view target, std::string_view message) const {
    std::shared_ptr<Sink> sink;
    {
      std::lock_guard lock(mutex_);
      if (!sink_ || level < min_level_) return;
      sink = sink_;
    }
    (*sink)(level, target, message);
  }
  void warn(std::string_view target, std::string_view message) const {
    log(LogLevel::Warn, target, message);
  }
  void error(std::string_view target, std::string_view message) const {
    log(LogLevel::Error, target, message);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Sink> sink_;
  LogLevel min_level_ = LogLevel::Warn;
};

}  // namespace wendro
