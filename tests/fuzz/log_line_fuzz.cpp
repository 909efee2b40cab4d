// The log file's writer: any target and message (page text reaches it through records) gives
// one line of the fixed shape, and the pending bytes kept while the file cannot be written
// stay within their bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/plugins/log/log_line.h"
#include "wendro/plugins/log/rotating_log_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  std::tm utc{};
  utc.tm_year = data[0] * 8;  // years 1900 to 3940
  utc.tm_mon = data[1] % 12;
  utc.tm_mday = data[2] % 31 + 1;
  utc.tm_hour = data[3] % 24;
  utc.tm_min = data[4] % 60;
  utc.tm_sec = data[5] % 60;
  const auto level = data[6] % 2 ? wendro::LogLevel::Error : wendro::LogLevel::Warn;
  kestrow::fuzz::FuzzInput input(data + 7, size - 7);
  const std::string_view target = input.line();
  const std::string_view message = input.rest();

  const std::string line = wendro::plugins::format_log_line(utc, level, target, message);
  // "[YYYY-MM-DD][HH:MM:SS]" then "[target][LEVEL] message", nothing added or lost.
  FUZZ_CHECK(line.size() >= 22 && line[0] == '[' && line[11] == ']' && line[21] == ']');
  const std::string rest = "[" + std::string(target) + "][" +
                           std::string(wendro::plugins::level_word(level)) + "] " +
                           std::string(message);
  FUZZ_CHECK(line.substr(22) == rest);
  FUZZ_CHECK(wendro::plugins::log_file_name(target).ends_with(".log"));

  // A writer whose directory does not exist: every flush fails and the records pile up.
  constexpr std::size_t kBound = 64;
  wendro::plugins::RotatingLogFile file("/nonexistent-kestrow-fuzz/x.log", 40000, kBound);
  kestrow::fuzz::FuzzInput records(data + 7, size - 7);
  while (!records.rest().empty()) {
    const std::string record = std::string(records.line()) + "\n";
    file.append(record);
    FUZZ_CHECK(!file.flush().ok());
    FUZZ_CHECK(file.pending_size() <= kBound || file.pending_size() == record.size());
  }
  return 0;
}
