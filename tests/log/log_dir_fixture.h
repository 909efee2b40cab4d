// A fresh temporary directory per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace wendro::test {

class TempDirTest : public ::testing::Test {
 protected:
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_file(const std::string& path, const std::string& content) {
    // The stream is a temporary and closes at the end of the statement, so the content is written
    // out before the call returns.
    std::ofstream(path, std::ios::binary) << content;
  }
  TempDir temp_{"kestrow-log-"};
  // Taken from temp_, which must stay declared first, as members are initialised in that order.
  std::string dir_ = temp_.path();
};

}  // namespace wendro::test
