// Runs every case of the WPT URL parser data (urltestdata.json, toascii.json).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/url/expected_failures.h"
#include "tests/url/wpt_json.h"
#include "wendro/url/url.h"

namespace wendro::url {
namespace {

using testing::case_name;
using testing::check_conformance_case;
using testing::load_wpt_json;

struct WptCase {
  size_t index;
  nlohmann::json data;
};

std::vector<WptCase> cases_of(const std::string& file) {
  std::vector<WptCase> out;
  auto json = load_wpt_json(file);
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i].is_object()) out.push_back({i, json[i]});
  }
  return out;
}

std::string compare(const char* getter, const std::string& actual, const nlohmann::json& want) {
  if (actual == want.get<std::string>()) return "";
  return std::string(getter) + ": got \"" + actual + "\", want \"" + want.get<std::string>() +
         "\"; ";
}

// Returns what went wrong, or "" when the case passed.
std::string run_url_case(const nlohmann::json& c) {
  const std::string input = c["input"];
  Result<Url> base_url = make_error("no base");
  if (c["base"].is_string()) {
    base_url = parse_url(c["base"].get<std::string>());
    if (!base_url) return "base did not parse: " + base_url.error();
  }
  auto url = parse_url(input, base_url ? &*base_url : nullptr);
  if (c.value("failure", false)) {
    // "relativeTo" tells harnesses that cannot pass a null base which base kind
    // would make the input parse; with the null base given here it must fail.
    if (url) return "parsed to \"" + url->href() + "\" but must fail";
    return "";
  }
  if (!url) return "failed to parse: " + url.error();
  std::string out;
  out += compare("href", url->href(), c["href"]);
  out += compare("protocol", url->protocol(), c["protocol"]);
  out += compare("username", url->username(), c["username"]);
  out += compare("password", url->password(), c["password"]);
  out += compare("host", url->host(), c["host"]);
  out += compare("hostname", url->hostname(), c["hostname"]);
  out += compare("port", url->port(), c["port"]);
  out += compare("pathname", url->pathname(), c["pathname"]);
  out += compare("search", url->search(), c["search"]);
  out += compare("hash", url->hash(), c["hash"]);
  if (c.contains("origin")) out += compare("origin", url->origin(), c["origin"]);
  return out;
}

class UrlTestData : public ::testing::TestWithParam<WptCase> {};

TEST_P(UrlTestData, Parses) {
  const auto& param = GetParam();
  SCOPED_TRACE("input: " + param.data["input"].get<std::string>());
  check_conformance_case("urltestdata.json", param.index, run_url_case(param.data));
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData,
                         ::testing::ValuesIn(cases_of("wpt-url/urltestdata.json")),
                         [](const auto& info) {
                           return case_name(info.param.index, info.param.data["input"]);
                         });

// toascii.json: the host of "https://" + input + "/x".
std::string run_toascii_case(const nlohmann::json& c) {
  const std::string input = c["input"];
  auto url = parse_url("https://" + input + "/x");
  if (c["output"].is_null()) {
    return url ? "parsed to \"" + url->href() + "\" but must fail" : "";
  }
  if (!url) return "failed to parse: " + url.error();
  const std::string output = c["output"];
  std::string out;
  out += compare("host", url->host(), c["output"]);
  out += compare("hostname", url->hostname(), c["output"]);
  out += compare("pathname", url->pathname(), "/x");
  out += compare("href", url->href(), "https://" + output + "/x");
  return out;
}

class ToAsciiData : public ::testing::TestWithParam<WptCase> {};

TEST_P(ToAsciiData, HostParses) {
  const auto& param = GetParam();
  SCOPED_TRACE("input: " + param.data["input"].get<std::string>());
  check_conformance_case("toascii.json", param.index, run_toascii_case(param.data));
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, ::testing::ValuesIn(cases_of("wpt-url/toascii.json")),
                         [](const auto& info) {
                           return case_name(info.param.index, info.param.data["input"]);
                         });

}  // namespace
}  // namespace wendro::url
