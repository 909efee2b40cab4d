#include "wendro/plugins/http/http_plugin.h"

#include "wendro/ipc/arguments.h"
#include "wendro/plugins/http/client_config.h"
#include "wendro/plugins/http/fetch.h"
#include "wendro/plugins/http/proxy_rule.h"
#include "wendro/plugins/http/url_scope.h"
#include "wendro/url/url.h"

namespace wendro::plugins::http {

bool HttpPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  if (call.command == "fetch")
    fetch(call, app);
  else if (call.command == "fetch_send")
    fetch_send(call, app);
  else if (call.command == "fetch_read_body")
    fetch_read_body(call, app);
  else if (call.command == "fetch_cancel")
    fetch_cancel(call, app, false);
  else if (call.command == "fetch_cancel_body")
    fetch_cancel(call, app, true);
  else
    return false;
  return true;
}

void HttpPlugin::on_exit() {
  std::shared_ptr<net::TransferLoop> loop;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    loop = std::move(loop_);
  }
  // Whatever still runs is cancelled when the loop goes (its readers hear "Request cancelled").
}

std::shared_ptr<net::TransferLoop> HttpPlugin::loop() {
  std::lock_guard lock(mutex_);
  if (!loop_ && !ended_) loop_ = std::make_shared<net::TransferLoop>();
  return loop_;
}

void HttpPlugin::fetch(ipc::CommandCall& call, app::AppHandle& app) {
  auto config = ipc::required_arg<ClientConfig>(call, "clientConfig");
  if (!config) return call.resolver.reject(config.error());
  net::Request request = std::move(config->request);

  auto parsed = url::parse_url(request.url);
  if (!parsed) return call.resolver.reject(parsed.error());
  request.url = parsed->href();

  // Only "fetch" tests the URL: against the command scopes of the grants that admitted it.
  auto scope = app.access().command_scope_entries<UrlScopeEntry>(call.grants, url_scope_entry);
  if (!scope) return call.resolver.reject(scope.error());
  if (auto allowed = check_url(*scope, request.url); !allowed) {
    return call.resolver.reject(allowed.error());
  }
  if (config->proxy) {
    if (auto named = config->proxy->for_scheme(parsed->scheme())) {
      auto admitted = admit_page_proxy(*named, *scope);
      if (!admitted) return call.resolver.reject(admitted.error());
      request.proxy = std::move(admitted).value();
    }
  }
  // As a browser's fetch: a compressed body reaches the page decoded.
  request.decode_content = true;

  // A redirect must stay inside the same scope: a server is not to lead the request to
  // a place the page could not have asked for itself.
  net::RedirectCheck redirect_check = [scope =
                                           std::move(*scope)](const std::string& target) -> Status {
    auto next = url::parse_url(target);
    if (!next) return make_error(url_not_allowed_text(target));
    return check_url(scope, next->href());
  };

  auto table = app.resources(call.webview_label);
  if (!table)
    return call.resolver.reject("no web view " + call.webview_label + " holds the request");
  // The request's record holds the web view's share until the fetch ends (its body read to
  // the end, failed or cancelled: both records leave together).
  auto allowance = table->reserve(app::Limited::HttpRequests, 1);
  if (!allowance) return call.resolver.reject(allowance.error());
  auto state = std::make_shared<Fetch>(std::move(request), std::move(redirect_check), table,
                                       table->document());
  auto rid = table->add(std::make_shared<FetchRecord>(state), std::move(*allowance));
  if (!rid) return call.resolver.reject(rid.error());
  state->set_request_rid(*rid);
  call.resolver.resolve(*rid);
}

void HttpPlugin::fetch_send(ipc::CommandCall& call, app::AppHandle& app) {
  auto rid = ipc::required_arg<app::Rid>(call, "rid");
  if (!rid) return call.resolver.reject(rid.error());
  auto table = app.resources(call.webview_label);
  auto record = table ? table->get<FetchRecord>(*rid) : nullptr;
  if (!record) return call.resolver.reject(app::invalid_rid_text(*rid));
  auto transfers = loop();
  if (!transfers) return call.resolver.reject(std::string(net::kRequestCancelled));
  record->fetch->send(call.resolver, transfers, app.net_settings());
}

void HttpPlugin::fetch_read_body(ipc::CommandCall& call, app::AppHandle& app) {
  auto rid = ipc::required_arg<app::Rid>(call, "rid");
  if (!rid) return call.resolver.reject(rid.error());
  auto table = app.resources(call.webview_label);
  // `whole`: the caller wants the rest of the body in one answer (an arrayBuffer() or text()).
  auto whole = ipc::optional_arg<bool>(call, "whole");
  if (!whole) return call.resolver.reject(whole.error());
  auto record = table ? table->get<FetchBodyRecord>(*rid) : nullptr;
  if (!record) return call.resolver.reject(app::invalid_rid_text(*rid));
  record->fetch->read(call.resolver, whole->value_or(false));
}

void HttpPlugin::fetch_cancel(ipc::CommandCall& call, app::AppHandle& app, bool body) {
  auto rid = ipc::required_arg<app::Rid>(call, "rid");
  if (!rid) return call.resolver.reject(rid.error());
  auto table = app.resources(call.webview_label);
  std::shared_ptr<Fetch> fetch;
  if (table && body) {
    if (auto record = table->get<FetchBodyRecord>(*rid)) fetch = record->fetch;
  } else if (table) {
    if (auto record = table->get<FetchRecord>(*rid)) fetch = record->fetch;
  }
  if (!fetch) return call.resolver.reject(app::invalid_rid_text(*rid));
  fetch->cancel();
  call.resolver.resolve(nullptr);
}

}  // namespace wendro::plugins::http
