// Downloads one update package over HTTPS and verifies its minisign signature the way the
// updater does (the same request code, the package held in memory, the same verification),
// and prints the seconds it took. Used by download_bench.py side by side with curl and
// minisign on the same file.
//
//   updater_download_verify URL PUBKEY_BASE64 SIGNATURE_BASE64 EXTRA_CA_FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "wendro/plugins/updater/update_request.h"
#include "wendro/plugins/updater/verified_package.h"

int main(int argc, char** argv) {
  using namespace wendro::plugins::updater;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s URL PUBKEY SIGNATURE CA_FILE\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  wendro::net::NetSettings settings;
  settings.extra_ca_file = argv[4];
  UpdateRequest request;
  request.url = argv[1];
  request.headers.add_default("accept", "application/octet-stream");
  std::vector<std::uint8_t> bytes;
  long status = 0;
  UpdateResponse response;
  response.on_head = [&](const wendro::net::ResponseHead& head) -> wendro::Result<bool> {
    status = head.status;
    // As the updater's download does: room for the announced size.
    if (auto length = content_length(head)) bytes.reserve(*length);
    return head.status >= 200 && head.status <= 299;
  };
  response.on_chunk = [&](std::string_view piece) -> wendro::Status {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  };
  // On a transfer loop, as the updater runs its requests.
  std::promise<wendro::Result<long, FetchFailure>> ended;
  auto future = ended.get_future();
  {
    wendro::net::TransferLoop loop;
    start_update_request(
        request, settings, loop, response,
        [&](wendro::Result<long, FetchFailure> r) { ended.set_value(std::move(r)); });
    future.wait();
  }
  auto done = future.get();
  if (!done || status != 200) {
    std::fprintf(stderr, "download failed: %s\n", done ? "status" : done.error().c_str());
    return 1;
  }
  auto verified = verify_package(argv[2], argv[3], std::move(bytes));
  if (!verified) {
    std::fprintf(stderr, "verification failed: %s\n", verified.error().c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %zu\n", seconds, verified->bytes().size());
  return 0;
}
