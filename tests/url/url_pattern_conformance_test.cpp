// Runs every case of the WPT URL Pattern data (urlpatterntestdata.json).
#include <gtest/gtest.h>

#include "tests/url/expected_failures.h"
#include "tests/url/wpt_json.h"
#include "wendro/url/url.h"
#include "wendro/url/url_pattern.h"

namespace wendro::url {
namespace {

using testing::case_name;
using testing::check_conformance_case;
using testing::load_wpt_json;

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

struct WptCase {
  size_t index;
  nlohmann::json data;
};

std::vector<WptCase> all_cases() {
  std::vector<WptCase> out;
  auto json = load_wpt_json("wpt-urlpattern/urlpatterntestdata.json");
  for (size_t i = 0; i < json.size(); ++i) out.push_back({i, json[i]});
  return out;
}

UrlPatternInit init_of(const nlohmann::json& o) {
  UrlPatternInit init;
  auto get = [&o](const char* key, std::optional<std::string>& out) {
    if (o.contains(key)) out = o[key].get<std::string>();
  };
  get("protocol", init.protocol);
  get("username", init.username);
  get("password", init.password);
  get("hostname", init.hostname);
  get("port", init.port);
  get("pathname", init.pathname);
  get("search", init.search);
  get("hash", init.hash);
  get("baseURL", init.base_url);
  return init;
}

const std::string& pattern_component(const UrlPattern& p, int i) {
  switch (i) {
    case 0:
      return p.protocol();
    case 1:
      return p.username();
    case 2:
      return p.password();
    case 3:
      return p.hostname();
    case 4:
      return p.port();
    case 5:
      return p.pathname();
    case 6:
      return p.search();
    default:
      return p.hash();
  }
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r, int i) {
  switch (i) {
    case 0:
      return r.protocol;
    case 1:
      return r.username;
    case 2:
      return r.password;
    case 3:
      return r.hostname;
    case 4:
      return r.port;
    case 5:
      return r.pathname;
    case 6:
      return r.search;
    default:
      return r.hash;
  }
}

std::string base_component(const Url& base, int i) {
  switch (i) {
    case 0:
      return base.scheme();
    case 3:
      return base.hostname();
    case 4:
      return base.port();
    case 5:
      return base.pathname();
    case 6:
      return base.search().empty() ? "" : base.search().substr(1);
    case 7:
      return base.hash().empty() ? "" : base.hash().substr(1);
    default:
      return "*";
  }
}

bool in_list(const nlohmann::json& c, const char* key, const char* component) {
  if (!c.contains(key)) return false;
  for (const auto& v : c[key]) {
    if (v == component) return true;
  }
  return false;
}

// The component pattern strings the case expects, filled in as the WPT harness does.
std::string expected_pattern(const nlohmann::json& c, int i) {
  const char* name = kComponents[i];
  const auto& obj = c["expected_obj"];
  if (obj.contains(name)) return obj[name];
  if (in_list(c, "exactly_empty_components", name)) return "";
  const auto& args = c["pattern"];
  if (!args.empty() && args[0].is_object()) {
    if (args[0].contains(name) && !args[0][name].get<std::string>().empty()) {
      return args[0][name];
    }
    for (int k = 0; k < i; ++k) {
      if (args[0].contains(kComponents[k])) return "*";
    }
  }
  std::optional<std::string> base;
  if (args.size() > 1 && args[1].is_string()) base = args[1].get<std::string>();
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
    base = args[0]["baseURL"].get<std::string>();
  }
  if (base && i != 1 && i != 2) {
    auto url = parse_url(*base);
    if (url) return base_component(*url, i);
  }
  return "*";
}

std::string run_case(const nlohmann::json& c) {
  const auto& args = c["pattern"];
  nlohmann::json input = args.empty() ? nlohmann::json::object() : args[0];
  std::optional<std::string> base;
  UrlPatternOptions options;
  for (size_t k = 1; k < args.size(); ++k) {
    if (args[k].is_string()) base = args[k].get<std::string>();
    if (args[k].is_object()) options.ignore_case = args[k].value("ignoreCase", false);
  }
  // With three arguments the second is the base URL whatever it is; an object reads
  // as the text "[object Object]" there, as a JavaScript caller would pass it.
  if (args.size() == 3 && args[1].is_object()) {
    base = "[object Object]";
    options.ignore_case = args[2].is_object() && args[2].value("ignoreCase", false);
  }
  std::optional<Result<UrlPattern, UrlPatternError>> created;
  if (input.is_string()) {
    created.emplace(UrlPattern::create(input.get<std::string>(), base, options));
  } else if (base) {
    // An init together with a base URL cannot be written with this interface.
    created.emplace(UrlPatternError{UrlPatternErrorKind::BaseUrlWithInit, "base with init"});
  } else {
    created.emplace(UrlPattern::create(init_of(input), options));
  }
  // Most cases have no expected_obj; operator[] of a const value must not be asked for it.
  const bool must_fail = c.contains("expected_obj") && c.at("expected_obj") == "error";
  if (must_fail) return created->ok() ? "pattern was created but must be refused" : "";
  if (!created->ok()) return "pattern refused: " + created->error();
  const UrlPattern& p = created->value();
  std::string out;
  if (c.contains("expected_obj")) {
    for (int i = 0; i < 8; ++i) {
      std::string want = expected_pattern(c, i);
      if (pattern_component(p, i) != want) {
        out += std::string(kComponents[i]) + ": got \"" + pattern_component(p, i) + "\", want \"" +
               want + "\"; ";
      }
    }
  }
  if (!c.contains("inputs")) return out;
  const auto& inputs = c["inputs"];
  std::optional<std::string> input_base;
  if (inputs.size() > 1) input_base = inputs[1].get<std::string>();
  Result<std::optional<UrlPatternResult>, UrlPatternError> result =
      std::optional<UrlPatternResult>();
  bool tested = false;
  if (inputs.empty() || inputs[0].is_object()) {
    UrlPatternInit in = inputs.empty() ? UrlPatternInit{} : init_of(inputs[0]);
    result = p.exec(in, input_base);
    tested = result.ok() && p.test(in) == result->has_value();
    if (input_base) tested = true;
  } else {
    result = p.exec(inputs[0].get<std::string>(), input_base);
    tested = result.ok() && p.test(inputs[0].get<std::string>(), input_base) == result->has_value();
  }
  const nlohmann::json want = c.value("expected_match", nlohmann::json());
  if (want == "error") return out + (result.ok() ? "match must be refused" : "");
  if (!result.ok()) return out + "match refused: " + result.error();
  if (!tested) out += "test() and exec() disagree; ";
  if (want.is_null()) return out + (result->has_value() ? "matched but must not" : "");
  if (!result->has_value()) return out + "did not match";
  for (int i = 0; i < 8; ++i) {
    const char* name = kComponents[i];
    nlohmann::json expected = want.contains(name) ? want[name] : nlohmann::json::object();
    if (!want.contains(name)) {
      expected["input"] = "";
      expected["groups"] = nlohmann::json::object();
      if (!in_list(c, "exactly_empty_components", name)) expected["groups"]["0"] = "";
    }
    const auto& got = result_component(**result, i);
    if (got.input != expected["input"].get<std::string>()) {
      out += std::string(name) + ".input: got \"" + got.input + "\"; ";
    }
    nlohmann::json got_groups = nlohmann::json::object();
    for (const auto& [k, v] : got.groups) got_groups[k] = v ? nlohmann::json(*v) : nlohmann::json();
    if (got_groups != expected["groups"]) {
      out += std::string(name) + ".groups: got " + got_groups.dump() + ", want " +
             expected["groups"].dump() + "; ";
    }
  }
  return out;
}

class UrlPatternTestData : public ::testing::TestWithParam<WptCase> {};

TEST_P(UrlPatternTestData, Matches) {
  const auto& param = GetParam();
  SCOPED_TRACE("case: " + param.data.dump());
  check_conformance_case("urlpatterntestdata.json", param.index, run_case(param.data));
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlPatternTestData, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           const auto& args = info.param.data["pattern"];
                           std::string text = args.empty() ? "" : args[0].dump();
                           return case_name(info.param.index, text);
                         });

}  // namespace
}  // namespace wendro::url
