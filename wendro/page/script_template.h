// Fills the placeholders of an embedded page script. A placeholder is written in the script as
// __TEMPLATE_<name>__ and replaced, everywhere it occurs, by the value's text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendro::page {

using TemplateValues = std::vector<std::pair<std::string_view, std::string>>;

// Replaces each named placeholder. Values are inserted as given: callers pass JSON literals or
// code, never raw page-controlled text.
std::string render_script_template(std::string_view text, const TemplateValues& values);

// A JSON string literal of `text`, safe to put into a script.
std::string js_string(std::string_view text);

}  // namespace wendro::page
