// Response heads from the network: header lines as libcurl hands them over, read into the
// status, reason and fields a page receives. Whatever arrives, the head must be one the
// page can hold: field names are tokens, values carry no CR, LF or NUL, every text is
// UTF-8 (it goes to the page as JSON).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/net/request.h"
#include "wendro/net/response_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  wendro::net::HeadParser parser;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::size_t take = end == std::string_view::npos ? rest.size() : end + 1;
    parser.feed(rest.substr(0, take));
    rest.remove_prefix(take);
  }
  const wendro::net::ResponseHead head = parser.head();
  FUZZ_CHECK(head.status == 0 || (head.status >= 100 && head.status <= 999));
  nlohmann::json page = {{"status", head.status}, {"statusText", head.status_text}};
  for (const auto& [name, value] : head.headers) {
    FUZZ_CHECK(wendro::net::check_header_name(name).ok());
    FUZZ_CHECK(value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    page["headers"].push_back({name, value});
  }
  // Throws (and so stops the run) on text that is not UTF-8.
  FUZZ_CHECK(!page.dump().empty());
  return 0;
}
