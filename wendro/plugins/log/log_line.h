// One record of the log file as text: "[date][time][target][LEVEL] message".
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "wendro/core/logger.h"

namespace wendro::plugins {

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_word(LogLevel level);

// The line without its separator, for a record formatted at `utc` (broken-down UTC time):
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message". The message is kept as it is, line
// feeds included.
std::string format_log_line(const std::tm& utc, LogLevel level, std::string_view target,
                            std::string_view message);

// The current time in UTC, to the second.
std::tm current_utc();

// The log file's name for a product: the text from the last "." on (a "." after the first
// character) replaced by ".log", else ".log" appended.
std::string log_file_name(std::string_view product_name);

// The debug rendering of a record inside the fallback message on standard error.
std::string debug_record(LogLevel level, std::string_view target, std::string_view message);

}  // namespace wendro::plugins
