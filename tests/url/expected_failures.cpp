/*
 * Reads the list file into a set of file and index pairs on the first query, then uses that set to
 * decide which outcome gtest should demand of a case.
 */
#include "tests/url/expected_failures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace wendro::url::testing {
namespace {

std::set<std::pair<std::string, size_t>> load() {
  std::set<std::pair<std::string, size_t>> listed;
  // If the file cannot be opened, no line is read and the set stays empty, so every case is then
  // expected to pass.
  std::ifstream in(WENDRO_URL_EXPECTED_FAILURES);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file;
    size_t index = 0;
    // Only the first two fields are read, so the reason may be free text; a line without a
    // readable index is skipped.
    if (fields >> file >> index) listed.emplace(file, index);
  }
  return listed;
}

}  // namespace

bool is_expected_failure(const std::string& file, size_t index) {
  // Loaded once, on the first call; later edits to the file are not seen by a running test.
  static const auto listed = load();
  return listed.count({file, index}) > 0;
}

void check_conformance_case(const std::string& file, size_t index, const std::string& failure) {
  if (is_expected_failure(file, index)) {
    EXPECT_FALSE(failure.empty()) << file << " case " << index
                                  << " is listed in expected_failures.txt but passes now; "
                                     "remove it from the list";
  } else {
    EXPECT_TRUE(failure.empty()) << file << " case " << index << ": " << failure;
  }
}

}  // namespace wendro::url::testing
