/*
 * Builds the texts of the log plug-in: the line for the file, the file's name and the record shown
 * when writing fails. format_log_line takes its time as an argument, so equal input gives an equal
 * line; current_utc supplies the time for live records.
 */
#include "wendro/plugins/log/log_line.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace wendro::plugins {

std::string_view level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Trace:
      return "TRACE";
  }
  // Reached only by a value outside the cases above, which is then shown as an error.
  return "ERROR";
}

std::string format_log_line(const std::tm& utc, LogLevel level, std::string_view target,
                            std::string_view message) {
  // "[" + 4 + "-" + 2 + "-" + 2 + "][" + 2 + ":" + 2 + ":" + 2 + "]" = 22 characters; the
  // year is printed with at least four digits (a wider year is kept whole).
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  const std::string_view word = level_word(level);
  std::string line;
  // The brackets and the space add five characters, so 6 leaves one to spare and the appends below
  // need no further allocation.
  line.reserve(std::char_traits<char>::length(stamp) + target.size() + word.size() +
               message.size() + 6);
  line += stamp;
  line += '[';
  line += target;
  line += "][";
  line += word;
  line += "] ";
  line += message;
  return line;
}

std::tm current_utc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc;
}

std::string log_file_name(std::string_view product_name) {
  // The last dot counts, unless it is the first character: "a.b.c" gives "a.b.log", while ".app"
  // gives ".app.log".
  const auto dot = product_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0)
    return std::string(product_name.substr(0, dot)) + ".log";
  return std::string(product_name) + ".log";
}

std::string debug_record(LogLevel level, std::string_view target, std::string_view message) {
  // Texts shown as JSON strings, so control characters stay visible on one line.
  auto quoted = [](std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  static constexpr std::string_view kLevelNames[] = {"Trace", "Debug", "Info", "Warn", "Error"};
  // The level's number is the index, so the names must keep the order of LogLevel, from Trace at 0
  // to Error at 4.
  return "Record { level: " + std::string(kLevelNames[static_cast<int>(level)]) +
         ", target: " + quoted(target) + ", args: " + quoted(message) + " }";
}

}  // namespace wendro::plugins
