// A resource record that counts how often it was closed, for tests of the resource tables
// and of the commands that close records.
#pragma once

#include "wendro/host/resource_table.h"

namespace wendro::test {

struct CountedResource : app::Resource {
  explicit CountedResource(int* closes) : closes(closes) {}
  const char* kind() const override { return "counted"; }
  void close() override { ++*closes; }
  int* closes;
};

}  // namespace wendro::test
