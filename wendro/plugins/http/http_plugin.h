// The "http" plug-in: requests of pages through the native HTTP client, inside the URL
// scope of the grants that admitted "fetch".
//   fetch {clientConfig}          -> rid of the request (nothing is sent yet)
//   fetch_send {rid}              -> {status, statusText, url, headers, rid of the body}
//   fetch_read_body {rid}         -> the next piece of the body as bytes; empty at the end
//   fetch_read_body {rid, whole: true} -> the rest of the body as bytes, once all is in
//   fetch_cancel {rid}            -> null; the request stops at whatever stage it is
//   fetch_cancel_body {rid}       -> null; the body stops
#pragma once

#include <memory>
#include <mutex>

#include "wendro/host/plugin.h"
#include "wendro/net/transfer_loop.h"

namespace wendro::plugins::http {

class HttpPlugin final : public app::Plugin {
 public:
  std::string_view name() const override { return "http"; }
  bool handle(ipc::CommandCall& call, app::AppHandle& app) override;
  void on_exit() override;

 private:
  void fetch(ipc::CommandCall& call, app::AppHandle& app);
  void fetch_send(ipc::CommandCall& call, app::AppHandle& app);
  void fetch_read_body(ipc::CommandCall& call, app::AppHandle& app);
  void fetch_cancel(ipc::CommandCall& call, app::AppHandle& app, bool body);
  // The loop that runs every transfer, started at the first send.
  std::shared_ptr<net::TransferLoop> loop();

  std::mutex mutex_;
  std::shared_ptr<net::TransferLoop> loop_;
  bool ended_ = false;
};

}  // namespace wendro::plugins::http
