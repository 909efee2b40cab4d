// The http plug-in's commands against a loopback server: send, streamed body, redirects,
// cancelling at each stage, and the records' life in the web view's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/net/loopback_server.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/acl/access_control.h"
#include "wendro/plugins/http/fetch.h"
#include "wendro/plugins/http/http_plugin.h"
#include "wendro/url/url.h"

namespace wendro::plugins::http {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::ServerConnection;

// Bytes [at, at + size) of a body that repeats no short stretch.
std::string pattern_piece(std::size_t at, std::size_t size) {
  std::string piece(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    piece[i] = static_cast<char>(((at + i) * 7 + (at + i) / 4099) & 0xFF);
  return piece;
}

std::string pattern_body(std::size_t size) {
  return pattern_piece(0, size);
}

// The largest of the three values in a /proc/sys/net/ipv4/tcp_[rw]mem file.
std::size_t tcp_buffer_max(const char* file) {
  std::ifstream in(file);
  std::size_t low = 0, normal = 0, high = 0;
  in >> low >> normal >> high;
  return high ? high : std::size_t{64} << 20;
}

class HttpPluginTest : public testing::Test {
 protected:
  // Scope 1 admits exactly `allowed` (URL pattern texts).
  void allow(std::vector<std::string> allowed) {
    acl::CapabilityTables tables;
    acl::ScopeValues values;
    for (auto& a : allowed) values.allow.push_back(nlohmann::json{{"url", a}});
    tables.command_scopes[1] = values;
    acl::ScopeStates states;
    states.command_scopes[1] = std::make_unique<acl::ScopeStateStore>();
    app_.set_access(std::make_shared<acl::AccessControl>(
        std::move(tables), std::move(states), false, *url::parse_url("wendro://localhost")));
  }

  test::PluginCall call(const std::string& command, nlohmann::json args) {
    test::PluginCall result;
    ipc::CommandCall c;
    c.command = command;
    c.args = std::move(args);
    c.window_label = c.webview_label = "main";
    acl::CommandGrant grant;
    grant.scope_id = 1;
    c.grants = {grant};
    c.resolver = ipc::Resolver([slot = result.slot](ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
      slot->filled.notify_all();
    });
    result.handled = plugin_.handle(c, app_);
    EXPECT_TRUE(result.handled);
    return result;
  }

  // "fetch" then "fetch_send"; the request's rid and the send's answer.
  std::pair<app::Rid, std::optional<ipc::Answer>> send(
      const std::string& url, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json config = {{"method", "GET"}, {"url", url}};
    config.update(extra);
    auto fetched = test::ok_value(call("fetch", {{"clientConfig", config}}).wait_answer());
    if (!fetched.is_number()) return {0, std::nullopt};
    const auto rid = fetched.get<app::Rid>();
    return {rid, call("fetch_send", {{"rid", rid}}).wait_answer()};
  }

  // Reads the body to its end (empty answer); the bytes, or the error text of the read that
  // failed. `largest`: the size of the largest piece one read answered.
  std::pair<std::string, std::optional<std::string>> read_all(app::Rid body_rid,
                                                              std::size_t* largest = nullptr) {
    std::string body;
    for (;;) {
      auto answer = call("fetch_read_body", {{"rid", body_rid}}).wait_answer();
      if (!answer) return {body, "no answer"};
      if (!answer->ok) return {body, test::error_text(answer)};
      auto* bytes = std::get_if<ipc::Bytes>(&answer->body);
      if (!bytes) return {body, "answered JSON"};
      if (bytes->empty()) return {body, std::nullopt};
      if (largest) *largest = std::max(*largest, bytes->size());
      body.append(bytes->begin(), bytes->end());
    }
  }

  test::FakeAppHandle app_;
  HttpPlugin plugin_;
};

TEST_F(HttpPluginTest, StreamsABodyLargerThanTheBufferAndDropsTheRecords) {
  const std::string body = pattern_body(20 * 1024 * 1024 + 5);
  LoopbackServer server([&](const ReceivedRequest&, ServerConnection& out) {
    out.write(
        LoopbackServer::answer(200, "OK", {{"Content-Type", "application/octet-stream"}}, body));
  });
  allow({server.url("")});
  auto [rid, sent] = send(server.url("/big"));
  auto head = test::ok_value(sent);
  ASSERT_TRUE(head.is_object()) << head.dump();
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server.url("/big"));
  EXPECT_EQ(head["headers"][0],
            nlohmann::json::array({"Content-Type", "application/octet-stream"}));
  const auto body_rid = head["rid"].get<app::Rid>();
  EXPECT_NE(body_rid, rid);
  EXPECT_EQ(app_.resources("main")->size(), 2u);

  std::size_t largest = 0;
  auto [received, error] = read_all(body_rid, &largest);
  EXPECT_FALSE(error) << *error;
  EXPECT_EQ(received.size(), body.size());
  EXPECT_TRUE(received == body);
  EXPECT_LE(largest, std::size_t{1} << 20);  // one read answers at most 1 MiB
  // The body read to its end: both records have left the table.
  EXPECT_EQ(app_.resources("main")->size(), 0u);
  EXPECT_EQ(test::error_text(call("fetch_read_body", {{"rid", body_rid}}).wait_answer()),
            app::invalid_rid_text(body_rid));
}

// Waits until `written` has reached `at_least` and then stayed still for half a second (a
// quiet spell is all that shows a writer held); gives what it was then.
std::size_t settled(const std::atomic<std::size_t>& written, std::size_t at_least) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::size_t last = written;
  auto still_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    const std::size_t now = written;
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (now >= at_least && std::chrono::steady_clock::now() - still_since >= 500ms) {
      return now;
    }
  }
  return written;
}

bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// 8 MiB of a body the page has not read hold the transfer: the server gets to write no more
// than that and what the sockets between hold, goes on once the page reads, and sees its
// client go when the web view goes.
TEST_F(HttpPluginTest, AnUnreadBodyHoldsTheTransferAt8MiB) {
  const std::size_t hold = std::size_t{8} << 20;
  // The kernel's largest buffers at both ends of the connection, and curl's own buffer.
  const std::size_t in_sockets = tcp_buffer_max("/proc/sys/net/ipv4/tcp_rmem") +
                                 tcp_buffer_max("/proc/sys/net/ipv4/tcp_wmem") +
                                 (std::size_t{2} << 20);
  const std::size_t total = hold + in_sockets + (std::size_t{32} << 20);
  constexpr std::size_t kChunk = 64 * 1024;
  std::atomic<std::size_t> written{0};
  std::atomic<bool> client_gone{false};
  LoopbackServer server([&](const ReceivedRequest&, ServerConnection& out) {
    if (!out.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n"))
      return;
    for (std::size_t at = 0; at < total; at += kChunk) {
      if (!out.write(pattern_piece(at, std::min(kChunk, total - at)))) {
        client_gone = true;
        return;
      }
      written += std::min(kChunk, total - at);
    }
  });
  // Whatever happens below, the web view goes before the server does, so that a write held
  // by the transfer ends.
  struct WebViewGoes {
    test::FakeAppHandle& app;
    ~WebViewGoes() { app.remove_webview("main"); }
  } web_view_goes{app_};
  allow({server.url("")});
  auto [rid, sent] = send(server.url("/held"));
  auto head = test::ok_value(sent);
  ASSERT_TRUE(head.is_object()) << head.dump();
  const auto body_rid = head["rid"].get<app::Rid>();

  const std::size_t held = settled(written, hold);
  EXPECT_GE(held, hold);
  EXPECT_LE(held, hold + in_sockets);

  // The page reads 6 MiB: less than half the hold is left unread, and the transfer goes on.
  std::size_t read = 0;
  while (read < (std::size_t{6} << 20)) {
    auto piece = call("fetch_read_body", {{"rid", body_rid}}).wait_answer();
    ASSERT_TRUE(piece && piece->ok) << test::error_text(piece);
    const auto* bytes = std::get_if<ipc::Bytes>(&piece->body);
    ASSERT_TRUE(bytes && !bytes->empty());
    ASSERT_TRUE(std::string(bytes->begin(), bytes->end()) == pattern_piece(read, bytes->size()))
        << "at " << read;
    read += bytes->size();
  }
  EXPECT_TRUE(wait_until([&] { return written > held + (std::size_t{1} << 20); }))
      << "written: " << written << ", held at " << held;

  // The web view goes: the body's record is closed and the transfer with it.
  app_.remove_webview("main");
  EXPECT_TRUE(wait_until([&] { return client_gone.load(); })) << "written: " << written;
  EXPECT_LT(written, total);
}

// A whole read waits for the end of the body and answers the rest in one piece, past the
// hold that piece-by-piece reads keep; that answer is the end and the records go.
TEST_F(HttpPluginTest, AWholeReadAnswersTheRestOfTheBodyOnce) {
  const std::string big = pattern_body(20 * 1024 * 1024 + 5);
  LoopbackServer server([&](const ReceivedRequest& r, ServerConnection& out) {
    if (r.target == "/cut") {
      out.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
    } else if (r.target == "/gzip") {
      // An encoded body announces its encoded length; the page gets it decoded.
      static const unsigned char kHello[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                             0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x86,
                                             0xa6, 0x10, 0x36, 0x05, 0x00, 0x00, 0x00};
      out.write(LoopbackServer::answer(200, "OK", {{"Content-Encoding", "gzip"}},
                                       std::string(std::begin(kHello), std::end(kHello))));
    } else {
      out.write(LoopbackServer::answer(200, "OK", {}, r.target == "/empty" ? "" : big));
    }
  });
  allow({server.url("")});
  struct Case {
    const char* path;
    int pieces_first;   // piece-by-piece reads before the whole one
    std::string body;   // what all reads together give
    const char* error;  // the whole read's failure, if it fails
  };
  const Case cases[] = {
      {"/big", 0, big, nullptr},
      {"/big", 1, big, nullptr},
      {"/empty", 0, "", nullptr},
      {"/gzip", 0, "hello", nullptr},
      {"/cut", 0, "", "transfer closed with 991 bytes remaining"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " after " + std::to_string(c.pieces_first) + " pieces");
    auto [rid, sent] = send(server.url(c.path));
    const auto body_rid = test::ok_value(sent)["rid"].get<app::Rid>();
    std::string received;
    for (int i = 0; i < c.pieces_first; ++i) {
      auto piece = call("fetch_read_body", {{"rid", body_rid}}).wait_answer();
      ASSERT_TRUE(piece && piece->ok);
      const auto& bytes = std::get<ipc::Bytes>(piece->body);
      received.append(bytes.begin(), bytes.end());
    }
    auto whole = call("fetch_read_body", {{"rid", body_rid}, {"whole", true}});
    // A second reader while the whole one waits is refused; the whole one goes on.
    auto second = call("fetch_read_body", {{"rid", body_rid}}).wait_answer();
    // (Or, when the body had all arrived, the whole read has answered and ended it: its
    // record is gone, or, in the moment between the end and the record's close, the ended
    // body answers as a cancelled one.)
    EXPECT_TRUE(test::error_text(second) == "a read of this body is waiting already" ||
                test::error_text(second) == app::invalid_rid_text(body_rid) ||
                test::error_text(second) == "Request cancelled")
        << test::error_text(second);
    auto answer = whole.wait_answer(std::chrono::seconds(30));
    ASSERT_TRUE(answer);
    if (c.error) {
      EXPECT_NE(test::error_text(answer).find(c.error), std::string::npos)
          << test::error_text(answer);
    } else {
      ASSERT_TRUE(answer->ok) << test::error_text(answer);
      const auto& bytes = std::get<ipc::Bytes>(answer->body);
      received.append(bytes.begin(), bytes.end());
      EXPECT_EQ(received.size(), c.body.size());
      EXPECT_TRUE(received == c.body);
    }
    EXPECT_EQ(app_.resources("main")->size(), 0u);
    EXPECT_EQ(test::error_text(
                  call("fetch_read_body", {{"rid", body_rid}, {"whole", true}}).wait_answer()),
              app::invalid_rid_text(body_rid));
  }
  auto [rid, sent] = send(server.url("/empty"));
  EXPECT_EQ(
      test::error_text(call("fetch_read_body", {{"rid", test::ok_value(sent)["rid"]}, {"whole", 1}})
                           .wait_answer()),
      "invalid args `whole` for command `fetch_read_body`: invalid type: integer `1`, "
      "expected a boolean");
}

TEST_F(HttpPluginTest, RedirectsInsideTheScopeAreFollowedOthersRefused) {
  LoopbackServer outside([](const ReceivedRequest&, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, "outside"));
  });
  LoopbackServer server([&](const ReceivedRequest& r, ServerConnection& out) {
    if (r.target == "/in")
      out.write(LoopbackServer::answer(302, "Found", {{"Location", "/landed"}}, ""));
    else if (r.target == "/out")
      out.write(LoopbackServer::answer(307, "", {{"Location", outside.url("/x")}}, ""));
    else
      out.write(LoopbackServer::answer(200, "OK", {}, "landed"));
  });
  allow({server.url("")});

  auto [rid, sent] = send(server.url("/in"));
  auto head = test::ok_value(sent);
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server.url("/landed"));
  EXPECT_EQ(read_all(head["rid"].get<app::Rid>()).first, "landed");

  auto [rid2, refused] = send(server.url("/out"));
  EXPECT_EQ(test::error_text(refused),
            "url not allowed on the configured scope: " + outside.url("/x"));
  EXPECT_TRUE(outside.requests().empty());
  EXPECT_EQ(app_.resources("main")->size(), 0u);

  // maxRedirections 0: the redirect itself is the answer.
  auto [rid3, as_is] = send(server.url("/out"), {{"maxRedirections", 0}});
  auto redirect = test::ok_value(as_is);
  EXPECT_EQ(redirect["status"], 307);
  EXPECT_EQ(redirect["statusText"], "Temporary Redirect");
}

TEST_F(HttpPluginTest, CancelStopsEveryStage) {
  std::atomic<bool> release{false};
  std::atomic<bool> release_stall{false};
  const std::string big = pattern_body(30 * 1024 * 1024);
  LoopbackServer server([&](const ReceivedRequest& r, ServerConnection& out) {
    if (r.target == "/slow-head") {
      while (!release) std::this_thread::sleep_for(10ms);
      out.write(LoopbackServer::answer(200, "OK", {}, "late"));
    } else if (r.target == "/stall") {
      out.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
      while (!release_stall) std::this_thread::sleep_for(10ms);
    } else {
      out.write(LoopbackServer::answer(200, "OK", {}, big));
    }
  });
  allow({server.url("")});

  // Before sending: the request is gone.
  auto built = test::ok_value(
      call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/big")}}}})
          .wait_answer());
  const auto rid = built.get<app::Rid>();
  EXPECT_TRUE(test::ok_value(call("fetch_cancel", {{"rid", rid}}).wait_answer()).is_null());
  EXPECT_EQ(test::error_text(call("fetch_send", {{"rid", rid}}).wait_answer()),
            app::invalid_rid_text(rid));

  // While waiting for the head: the send answers the cancel.
  auto built2 = test::ok_value(
      call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/slow-head")}}}})
          .wait_answer());
  const auto rid2 = built2.get<app::Rid>();
  auto pending = call("fetch_send", {{"rid", rid2}});
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(pending.answer());
  EXPECT_TRUE(test::ok_value(call("fetch_cancel", {{"rid", rid2}}).wait_answer()).is_null());
  EXPECT_EQ(test::error_text(pending.wait_answer()), "Request cancelled");
  release = true;

  // In the middle of the body: a waiting read answers the cancel, the records go.
  auto [rid3, sent] = send(server.url("/big"));
  auto head = test::ok_value(sent);
  const auto body_rid = head["rid"].get<app::Rid>();
  auto first = call("fetch_read_body", {{"rid", body_rid}}).wait_answer();
  ASSERT_TRUE(first && first->ok);
  EXPECT_TRUE(
      test::ok_value(call("fetch_cancel_body", {{"rid", body_rid}}).wait_answer()).is_null());
  EXPECT_EQ(test::error_text(call("fetch_read_body", {{"rid", body_rid}}).wait_answer()),
            app::invalid_rid_text(body_rid));
  EXPECT_EQ(test::error_text(call("fetch_cancel", {{"rid", rid3}}).wait_answer()),
            app::invalid_rid_text(rid3));
  EXPECT_EQ(app_.resources("main")->size(), 0u);

  // The web view going closes what it held: a read waiting for more answers the cancel.
  auto [rid4, sent4] = send(server.url("/stall"));
  auto head4 = test::ok_value(sent4);
  auto first4 = call("fetch_read_body", {{"rid", head4["rid"]}}).wait_answer();
  ASSERT_TRUE(first4 && first4->ok);
  auto waiting = call("fetch_read_body", {{"rid", head4["rid"]}});
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(waiting.answer());
  app_.remove_webview("main");
  EXPECT_EQ(test::error_text(waiting.wait_answer()), "Request cancelled");
  release_stall = true;
}

// A head that arrives in the moment its document goes (its records already out of the table,
// not yet closed) must not leave a body record in the table the next document uses: the
// send answers the cancel and the transfer stops.
TEST_F(HttpPluginTest, AHeadArrivingAfterItsDocumentWentIsDropped) {
  std::atomic<bool> release{false};
  std::atomic<bool> client_gone{false};
  LoopbackServer server([&](const ReceivedRequest&, ServerConnection& out) {
    while (!release) std::this_thread::sleep_for(10ms);
    if (!out.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")) return;
    const std::string piece(64 * 1024, 'x');
    for (int i = 0; i < 2000; ++i) {
      if (!out.write(piece)) {
        client_gone = true;
        return;
      }
    }
  });
  allow({server.url("")});
  auto table = app_.resources("main");
  auto built = test::ok_value(
      call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/late")}}}})
          .wait_answer());
  const auto rid = built.get<app::Rid>();
  auto pending = call("fetch_send", {{"rid", rid}});
  ASSERT_TRUE(wait_until([&] { return !server.requests().empty(); }));

  // What release_document does first: the old document's records leave the table...
  auto record = table->take<FetchRecord>(rid);
  ASSERT_TRUE(record);
  table->release_document();
  // ...and before they are closed, the head arrives.
  release = true;
  EXPECT_EQ(test::error_text(pending.wait_answer()), "Request cancelled");
  EXPECT_EQ(table->size(), 0u);
  EXPECT_TRUE(wait_until([&] { return client_gone.load(); }));
  record->close();
  EXPECT_EQ(table->size(), 0u);
}

// A web view holds at most kMaxHttpRequests fetches at once, counted from "fetch" until the
// body is read to its end, cancelled, or its document goes.
TEST_F(HttpPluginTest, AWebViewHoldsABoundedNumberOfRequestsUntilTheyEnd) {
  LoopbackServer server([](const ReceivedRequest&, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, "ok"));
  });
  allow({server.url("")});
  auto table = app_.resources("main");
  auto fetch = [&] {
    return call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", server.url("/a")}}}})
        .wait_answer();
  };
  const std::string past = app::limit_text(app::Limited::HttpRequests);
  EXPECT_EQ(past,
            "this web view has 256 HTTP requests open (not yet sent, in flight, or with a body "
            "not read to its end), the most it may hold; read or cancel one first");

  std::vector<app::Rid> built;
  for (std::uint64_t i = 1; i < app::kMaxHttpRequests; ++i) {
    auto answer = fetch();
    ASSERT_TRUE(answer && answer->ok) << i << ": " << test::error_text(answer);
    built.push_back(test::ok_value(answer).get<app::Rid>());
  }
  // The last one is sent: its body, held unread, keeps its share.
  auto [sent_rid, sent] = send(server.url("/a"));
  auto head = test::ok_value(sent);
  ASSERT_TRUE(head.is_object()) << test::error_text(sent);
  EXPECT_EQ(table->used(app::Limited::HttpRequests), app::kMaxHttpRequests);
  EXPECT_EQ(test::error_text(fetch()), past);

  // Read to its end, the body gives its share back.
  EXPECT_EQ(read_all(head["rid"].get<app::Rid>()),
            std::make_pair(std::string("ok"), std::optional<std::string>()));
  auto again = fetch();
  ASSERT_TRUE(again && again->ok) << test::error_text(again);
  EXPECT_EQ(test::error_text(fetch()), past);
  // So does a cancelled request.
  EXPECT_TRUE(
      test::ok_value(call("fetch_cancel", {{"rid", built.front()}}).wait_answer()).is_null());
  EXPECT_EQ(table->used(app::Limited::HttpRequests), app::kMaxHttpRequests - 1);

  // The document goes: everything it held is given back.
  table->release_document();
  EXPECT_EQ(table->used(app::Limited::HttpRequests), 0u);
  auto next = fetch();
  EXPECT_TRUE(next && next->ok) << test::error_text(next);
}

TEST_F(HttpPluginTest, RidsOfAnotherKindOrClosedAreRefused) {
  LoopbackServer server([](const ReceivedRequest&, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, "x"));
  });
  allow({server.url("")});
  auto [rid, sent] = send(server.url("/"));
  const auto body_rid = test::ok_value(sent)["rid"].get<app::Rid>();
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  const Case cases[] = {
      {"fetch_send", {{"rid", body_rid}}, app::invalid_rid_text(body_rid)},  // a body is no request
      {"fetch_read_body", {{"rid", rid}}, app::invalid_rid_text(rid)},       // a request is no body
      {"fetch_cancel_body", {{"rid", rid}}, app::invalid_rid_text(rid)},
      {"fetch_cancel", {{"rid", body_rid}}, app::invalid_rid_text(body_rid)},
      {"fetch_send", {{"rid", 999}}, app::invalid_rid_text(999)},
      {"fetch_send",
       {{"rid", -1}},
       "invalid args `rid` for command `fetch_send`: invalid value: integer `-1`, expected u32"},
      {"fetch_read_body",
       {{"rid", "1"}},
       "invalid args `rid` for command `fetch_read_body`: invalid type: string \"1\", expected "
       "u32"},
      {"fetch_cancel", nlohmann::json::object(),
       "invalid args `rid` for command `fetch_cancel`: command fetch_cancel missing required key "
       "rid"},
      {"fetch",
       {{"clientConfig", {{"method", "GET"}}}},
       "invalid args `clientConfig` for command `fetch`: missing field `url`"},
      {"fetch",
       {{"clientConfig",
         {{"method", "GET"},
          {"url", "https://e/"},
          {"headers", nlohmann::json::array({nlohmann::json::array({"a b", "c"})})}}}},
       "invalid HTTP header name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    EXPECT_EQ(test::error_text(call(c.command, c.args).wait_answer()), c.error);
  }
  // A second send of the same request is refused; the first goes on.
  EXPECT_EQ(test::error_text(call("fetch_send", {{"rid", rid}}).wait_answer()),
            "the request was sent already");
  EXPECT_EQ(read_all(body_rid).first, "x");
  EXPECT_FALSE(
      plugin_.handle(*std::make_unique<ipc::CommandCall>(ipc::CommandCall{"fetch_nothing"}), app_));
}

TEST_F(HttpPluginTest, ClientFailuresCarryItsText) {
  int port;
  {
    LoopbackServer gone([](const ReceivedRequest&, ServerConnection&) {});
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  allow({url});
  auto [rid, sent] = send(url);
  EXPECT_NE(test::error_text(sent).find("Failed to connect"), std::string::npos)
      << test::error_text(sent);
  EXPECT_EQ(app_.resources("main")->size(), 0u);

  // A body cut short fails the read with the client's text.
  LoopbackServer cut([](const ReceivedRequest&, ServerConnection& out) {
    out.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this");
  });
  allow({cut.url("")});
  auto [rid2, sent2] = send(cut.url("/"));
  auto [partial, error] = read_all(test::ok_value(sent2)["rid"].get<app::Rid>());
  EXPECT_EQ(partial, "only this");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("transfer closed with 991 bytes remaining"), std::string::npos) << *error;
}

TEST_F(HttpPluginTest, AScopeThatDoesNotConvertFailsFetchEveryTime) {
  allow({"https://example.com/**", "https://(unclosed"});
  for (int i = 0; i < 2; ++i) {  // nothing half-converted is kept for the next call
    auto answer =
        call("fetch", {{"clientConfig", {{"method", "GET"}, {"url", "https://example.com/"}}}})
            .wait_answer();
    EXPECT_EQ(test::error_text(answer).rfind("`https://(unclosed` is not a valid URL pattern: ", 0),
              0u)
        << test::error_text(answer);
  }
  EXPECT_EQ(app_.resources("main")->size(), 0u);
}

TEST_F(HttpPluginTest, SendsThePagesRequest) {
  LoopbackServer server([](const ReceivedRequest& r, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {{"X-Got", r.method + " " + r.body}}, ""));
  });
  allow({server.url("")});
  auto [rid, sent] = send(
      server.url("/post"),
      {{"method", "POST"},
       {"headers", nlohmann::json::array({nlohmann::json::array({"content-type", "text/plain"}),
                                          nlohmann::json::array({"x-name", "J\xc3\xbcrgen"})})},
       {"data", {104, 105}}});
  auto head = test::ok_value(sent);
  EXPECT_EQ(head["headers"][0][1], "POST hi");
  auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header("content-type"), "text/plain");
  EXPECT_EQ(received[0].header("x-name"), "J\xfcrgen");  // one byte, as a browser sends it
  EXPECT_EQ(read_all(head["rid"].get<app::Rid>()).first, "");
}

}  // namespace
}  // namespace wendro::plugins::http
