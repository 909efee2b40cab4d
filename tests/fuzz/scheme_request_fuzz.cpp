// Requests on the bridge's "ipc" scheme: the header steps and the body.
// Input: the method, a line feed, the path, a line feed, header lines "Name: value" up to an
// empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/ipc/answer_script.h"
#include "wendro/ipc/page_json.h"
#include "wendro/ipc/scheme_request.h"
#include "wendro/ipc/scheme_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput in(data, size);
  wendro::ipc::SchemeRequest request;
  request.method = std::string(in.line());
  request.path = std::string(in.line());
  while (!in.empty()) {
    const std::string_view line = in.line();
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  const std::string_view body = in.rest();

  auto head = wendro::ipc::parse_scheme_call(request);
  if (!head.ok()) {
    FUZZ_CHECK(!head.error().empty());
    return 0;
  }
  auto parsed =
      wendro::ipc::parse_scheme_body(head->body_kind, wendro::ipc::Bytes(body.begin(), body.end()));
  if (!parsed.ok()) {
    FUZZ_CHECK(head->body_kind == wendro::ipc::BodyKind::Json);
    return 0;
  }
  if (head->body_kind == wendro::ipc::BodyKind::Bytes) {
    FUZZ_CHECK(std::get<wendro::ipc::Bytes>(*parsed).size() == body.size());
    return 0;
  }
  // A JSON body goes back as the command's answer (an echo) and reads back the same.
  const auto& value = std::get<nlohmann::json>(*parsed);
  const wendro::ipc::SchemeResponse response =
      wendro::ipc::answer_response(wendro::ipc::Answer::value(value));
  FUZZ_CHECK(response.status == 200);
  auto again = wendro::ipc::parse_page_json(response.body_view());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == value);
  return 0;
}
