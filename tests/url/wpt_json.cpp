#include "tests/url/wpt_json.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wendro::url::testing {
namespace {

bool read_escape(const std::string& s, size_t i, unsigned& value) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  value = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char c = s[k];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return true;
}

std::string replace_lone_surrogates(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    unsigned v = 0;
    if (read_escape(s, i, v) && v >= 0xD800 && v <= 0xDFFF) {
      unsigned low = 0;
      if (v <= 0xDBFF && read_escape(s, i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(s, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt_json(const std::string& relative_path) {
  std::string path = std::string(WENDRO_URL_TESTDATA) + "/" + relative_path;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(ss.str()));
}

std::string case_name(size_t index, const std::string& input) {
  std::string name = std::to_string(index);
  name += '_';
  size_t kept = 0;
  for (char c : input) {
    if (kept >= 40) break;
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? c : '_';
    ++kept;
  }
  return name;
}

}  // namespace wendro::url::testing
