// Loads a web-platform-tests JSON data file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace wendro::url::testing {

// The files hold "\uD83D"-style escapes of unpaired UTF-16 surrogates, which a strict
// JSON reader refuses; each unpaired one is read as U+FFFD, as a USVString would be.
nlohmann::json load_wpt_json(const std::string& relative_path);

// A test-name-safe rendering of a case: "17_http_example_com".
std::string case_name(size_t index, const std::string& input);

}  // namespace wendro::url::testing
