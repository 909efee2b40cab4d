// A launch of a program that has only the single-instance plug-in. A second launch ends
// inside set-up with status 0; otherwise this prints what set-up made of the process
// ("owner" or "unprotected") and ends with status 3.
#include <cstdio>
#include <cstdlib>

#include "tests/support/fake_app_handle.h"
#include "wendro/plugins/single_instance/single_instance_plugin.h"

int main() {
  const char* identifier = std::getenv("SINGLE_INSTANCE_TEST_ID");
  if (!identifier) return 2;
  wendro::test::FakeAppHandle app(std::set<std::string>{});
  wendro::plugins::SingleInstancePlugin plugin(identifier, [](auto&, auto, auto) {});
  auto ready = plugin.setup(app, nullptr);
  if (!ready) {
    std::printf("failed: %s\n", ready.error().c_str());
    return 4;
  }
  std::printf("%s\n", plugin.owns_name() ? "owner" : "unprotected");
  return 3;
}
