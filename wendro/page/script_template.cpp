/*
 * Fills placeholders in a script text by plain search and replace, and renders a text as a JSON
 * string literal that can serve as such a value.
 */
#include "wendro/page/script_template.h"

#include <nlohmann/json.hpp>

namespace wendro::page {

std::string render_script_template(std::string_view text, const TemplateValues& values) {
  std::string out(text);
  for (const auto& [name, value] : values) {
    const std::string token = "__TEMPLATE_" + std::string(name) + "__";
    // The search resumes behind the inserted value, so a value that contains its own token is not
    // expanded again.
    for (std::size_t at = out.find(token); at != std::string::npos;
         at = out.find(token, at + value.size())) {
      out.replace(at, token.size(), value);
    }
  }
  return out;
}

std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace wendro::page
