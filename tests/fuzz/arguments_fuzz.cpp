// The argument readers: a page's JSON body read as the arguments of a command, each key as
// every argument type the commands use. A reader either answers a value or a text in the
// bridge's argument-error form.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/ipc/arguments.h"
#include "wendro/ipc/page_json.h"

namespace {

using wendro::ipc::CommandCall;

template <class T>
void read_as(const CommandCall& call, const std::string& key) {
  auto required = wendro::ipc::required_arg<T>(call, key);
  auto optional = wendro::ipc::optional_arg<T>(call, key);
  if (!required.ok()) {
    FUZZ_CHECK(required.error().starts_with("invalid args `" + key + "` for command `cmd`: ") ||
               required.error().starts_with("invalid channel value `"));
  }
  if (!optional.ok()) FUZZ_CHECK(!required.ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body =
      wendro::ipc::parse_page_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!body.ok()) return 0;
  CommandCall call;
  call.command = "cmd";
  std::vector<std::string> keys = {"missing"};
  if (body->is_object()) {
    for (const auto& [key, value] : body->items()) keys.push_back(key);
  }
  call.args = std::move(body).value();
  for (const std::string& key : keys) {
    read_as<bool>(call, key);
    read_as<std::string>(call, key);
    read_as<double>(call, key);
    read_as<std::uint8_t>(call, key);
    read_as<std::uint32_t>(call, key);
    read_as<std::int32_t>(call, key);
    read_as<std::uint64_t>(call, key);
    read_as<std::int64_t>(call, key);
    read_as<nlohmann::json>(call, key);
    read_as<std::vector<std::uint8_t>>(call, key);
    read_as<std::vector<std::string>>(call, key);
    read_as<std::map<std::string, std::string>>(call, key);
    read_as<std::map<std::string, std::vector<std::int64_t>>>(call, key);
    read_as<wendro::ipc::PageChannel>(call, key);
  }
  // Raw bytes: every keyed argument is refused.
  call.args = wendro::ipc::Bytes(data, data + size);
  auto bytes = wendro::ipc::required_arg<bool>(call, keys.back());
  FUZZ_CHECK(!bytes.ok() && bytes.error().ends_with("but the IPC call used a bytes payload"));
  return 0;
}
