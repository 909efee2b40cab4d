// Helpers shared by the asset tests: the checked-in files they compare against.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace kestrow::test {

inline std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(KESTROW_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A dist/ file as the build serves it for the hosted host "kestrow.cloud".
inline std::string served_dist_file(const std::string& path) {
  std::string text = source_file("dist" + path);
  if (path.ends_with(".html")) {
    const std::string placeholder = "__KESTROW_HOSTED_HOST__";
    for (auto pos = text.find(placeholder); pos != std::string::npos;
         pos = text.find(placeholder, pos)) {
      text.replace(pos, placeholder.size(), "kestrow.cloud");
    }
  }
  return text;
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kestrow::test
