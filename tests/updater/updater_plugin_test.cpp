// The updater's commands end to end against a loopback HTTP server, with the product's
// placeholder key and with a real one: check, download with its progress messages,
// install and the records they leave.
#include "wendro/plugins/updater/updater_plugin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "tests/support/plugin_call.h"
#include "tests/updater/loopback_server.h"
#include "tests/updater/signing_fixture.h"
#include "wendro/core/logger.h"
#include "wendro/host/app_context.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/plugins/updater/update_record.h"
#include "wendro/plugins/updater/update_request.h"
#include "wendro/runtime/task_pool.h"

namespace {

using nlohmann::json;
using wendro::test::error_text;
using wendro::test::ok_value;

// The page end of channels: the messages each channel delivered, in order.
class RecordingPage : public wendro::ipc::PageSink {
 public:
  void evaluate(std::string script) override {
    std::lock_guard lock(mutex_);
    const auto at = script.find("{ message: ");
    const auto end = script.rfind(", index: ");
    if (at != std::string::npos && end != std::string::npos)
      messages_.push_back(json::parse(script.substr(at + 11, end - at - 11)));
  }
  wendro::ipc::PendingPayloads& payloads() override { return store_; }
  std::vector<json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<json> messages_;
  wendro::ipc::PendingPayloads store_;
};

// The application as the updater's commands reach it: a task pool, a context with the running
// version, one web view's resource table and a logger.
class TestApp final : public wendro::app::AppHandle {
 public:
  TestApp() { context_.package.version = *wendro::app::parse_version("0.0.2"); }
  bool run_on_main(std::function<void()> work) override {
    work();
    return true;
  }
  wendro::Status send_window_operation(const std::string&, wendro::app::WindowOperation) override {
    return {};
  }
  bool has_webview_window(const std::string& label) const override { return label == "main"; }
  std::shared_ptr<wendro::app::ResourceTable> resources(const std::string& label) const override {
    return label == "main" ? table_ : nullptr;
  }
  wendro::runtime::TaskPool& tasks() override { return tasks_; }
  const wendro::app::AppContext& context() const override { return context_; }
  const wendro::acl::AccessControl& access() const override { std::abort(); }
  const wendro::net::NetSettings& net_settings() const override { return net_; }
  void exit(int) override {}
  wendro::Logger& logger() override { return logger_; }

 private:
  wendro::app::AppContext context_;
  std::shared_ptr<wendro::app::ResourceTable> table_ =
      std::make_shared<wendro::app::ResourceTable>();
  wendro::net::NetSettings net_;
  wendro::Logger logger_;
  wendro::runtime::TaskPool tasks_{2};  // last: its tasks use the members above
};

class UpdaterCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = new wendro::test::SigningKey(); }
  static void TearDownTestSuite() { delete key_; }

  void SetUp() override {
    program_ = scratch_.file("Kestrow.AppImage");
    wendro::test::write_file(program_, "old program", 0755);
    ::setenv("APPIMAGE", program_.c_str(), 1);
    ::setenv("TMPDIR", scratch_.path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("APPIMAGE");
    ::unsetenv("TMPDIR");
  }

  // Sets the plug-in up with the server's endpoints and `pubkey`.
  void set_up(const std::vector<std::string>& endpoints, const std::string& pubkey) {
    json settings{
        {"endpoints", endpoints}, {"pubkey", pubkey}, {"dangerousInsecureTransportProtocol", true}};
    auto ready = plugin_.setup(app_, settings);
    ASSERT_TRUE(ready.ok()) << ready.error();
  }

  std::optional<wendro::ipc::Answer> call(const std::string& command, json args,
                                          std::shared_ptr<RecordingPage> page = nullptr) {
    wendro::test::PluginCall result;
    wendro::ipc::CommandCall c;
    c.command = command;
    c.args = std::move(args);
    c.window_label = c.webview_label = "main";
    c.page = page ? page : std::make_shared<RecordingPage>();
    c.resolver = wendro::ipc::Resolver([slot = result.slot](wendro::ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
      slot->filled.notify_all();
    });
    EXPECT_TRUE(plugin_.handle(c, app_));
    return result.wait_answer(std::chrono::seconds(20));
  }

  // Offers version 1.0.0 whose package is `package_path` on the server.
  json offer(const std::string& package_path, const std::string& signature) {
    server_.ok("/check/0.0.2",
               json{{"version", "v1.0.0"},
                    {"pub_date", "2026-03-01T09:30:00Z"},
                    {"url", server_.url(package_path)},
                    {"signature", signature}}
                   .dump(),
               "application/json");
    auto info = ok_value(call("check", json::object()));
    EXPECT_TRUE(info.is_object()) << info.dump();
    return info;
  }

  static wendro::test::SigningKey* key_;
  wendro::test::TempDir scratch_;
  wendro::test::LoopbackServer server_{KESTROW_UPDATER_TEST_PORT};
  TestApp app_;
  wendro::plugins::UpdaterPlugin plugin_;
  std::string program_;
};
wendro::test::SigningKey* UpdaterCommands::key_ = nullptr;

TEST_F(UpdaterCommands, CheckAsksTheEndpointsInOrder) {
  // Nothing listens on the first endpoint's port; the second has no update.
  set_up({"http://127.0.0.1:" + std::to_string(KESTROW_UPDATER_CLOSED_PORT) +
              "/{{target}}/{{arch}}/{{current_version}}",
          server_.url("/check/{{current_version}}")},
         "YOUR_PUBLIC_KEY_HERE");
  server_.route("/check/0.0.2", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  auto answer = call(
      "check", {{"headers", json::array({json::array({"X-A", "1"}), json::array({"x-a", "2"})})}});
  EXPECT_EQ(ok_value(answer), nullptr);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Header names are compared without case.
  for (auto& c : requests[0]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(requests[0].starts_with("get /check/0.0.2 http/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nuser-agent: wendro-plugin-updater/2.9.0\r\n"), std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find("\r\naccept: application/json\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nx-a: 2\r\n"), std::string::npos) << requests[0];
  EXPECT_EQ(requests[0].find("x-a: 1"), std::string::npos) << requests[0];
  EXPECT_EQ(app_.resources("main")->size(), 0u);

  // The argument errors are the bridge's; header texts are the updater's own.
  EXPECT_EQ(error_text(call("check", {{"headers", "x"}})),
            "invalid args `headers` for command `check`: invalid type: string \"x\", expected a "
            "sequence");
  EXPECT_EQ(
      error_text(call("check", {{"headers", json::array({json::array({"a", "b", "c"})})}})),
      "invalid args `headers` for command `check`: invalid length 3, expected a tuple of size 2");
  EXPECT_EQ(error_text(call("check", {{"headers", json::array({json::array({"bad name", "v"})})}})),
            "invalid HTTP header name");
  EXPECT_EQ(error_text(call("check", {{"proxy", "not a url"}})).rfind("invalid URL: ", 0), 0u);
}

TEST_F(UpdaterCommands, RedirectLimitAndCredentials) {
  // User name and password in the endpoint become Basic authorization; a redirect loop
  // ends after ten redirects with the client's redirect text.
  const std::string base = server_.url("");
  const std::string with_user = "http://user:pw@" + base.substr(std::string("http://").size());
  set_up({with_user + "/loop"}, "YOUR_PUBLIC_KEY_HERE");
  server_.route("/loop",
                "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n");
  // The failure text shows the URL without the credentials.
  EXPECT_EQ(error_text(call("check", json::object())),
            "error following redirect for url (" + base + "/loop)");
  auto requests = server_.requests();
  EXPECT_EQ(requests.size(), 11u);  // the first request and ten redirects
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"), std::string::npos)
      << requests[0];
}

TEST_F(UpdaterCommands, PlaceholderKeyRefusesEveryDownload) {
  set_up({server_.url("/check/{{current_version}}")}, "YOUR_PUBLIC_KEY_HERE");
  const std::string package(100000, 'p');
  server_.ok("/pkg", package);
  auto info = offer("/pkg", key_->sign(package));
  EXPECT_EQ(info["currentVersion"], "0.0.2");
  EXPECT_EQ(info["version"], "1.0.0");
  EXPECT_EQ(info["date"], "2026-03-01T09:30:00Z");
  EXPECT_EQ(info["body"], nullptr);
  const auto rid = info["rid"].get<std::uint32_t>();

  for (const char* command : {"download", "download_and_install"}) {
    auto page = std::make_shared<RecordingPage>();
    auto answer = call(command, {{"rid", rid}, {"onEvent", "__CHANNEL__:9"}}, page);
    EXPECT_EQ(error_text(answer), "Invalid symbol 95, offset 4.") << command;
    auto messages = page->messages();
    ASSERT_GE(messages.size(), 3u) << command;
    EXPECT_EQ(messages.front(),
              (json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(messages.back(), (json{{"event", "Finished"}}));
    std::size_t total = 0;
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
      EXPECT_EQ(messages[i]["event"], "Progress");
      total += messages[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, package.size()) << command;
  }
  // Only the update record is left; the program file is untouched.
  EXPECT_EQ(app_.resources("main")->size(), 1u);
  EXPECT_EQ(wendro::test::read_file(program_), "old program");
}

TEST_F(UpdaterCommands, ProgressMessageShapes) {
  set_up({server_.url("/check/{{current_version}}")}, "YOUR_PUBLIC_KEY_HERE");
  struct Case {
    const char* what;
    std::string raw;  // the package URL's whole answer
    std::string error;
    std::vector<std::string> events;  // the event names in order ("Progress" once per chunk)
    json started_length = nullptr;
  };
  const Case cases[] = {
      {"empty body",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "Invalid symbol 95, offset 4.",
       {"Finished"}},
      {"no content-length",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc",
       "Invalid symbol 95, offset 4.",
       {"Started", "Progress", "Finished"},
       nullptr},
      {"not found",
       "HTTP/1.1 404 Whatever\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone",
       "`Download request failed with status: 404 Not Found`",
       {}},
      {"server error",
       "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       "`Download request failed with status: 503 Service Unavailable`",
       {}},
  };
  const auto rid = offer("/pkg", "sig")["rid"].get<std::uint32_t>();
  for (const auto& c : cases) {
    server_.route("/pkg", c.raw);
    auto page = std::make_shared<RecordingPage>();
    auto answer = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}}, page);
    EXPECT_EQ(error_text(answer), c.error) << c.what;
    std::vector<std::string> events;
    for (const auto& m : page->messages()) {
      events.push_back(m["event"]);
      if (m["event"] == "Started") {
        EXPECT_EQ(m["data"]["contentLength"], c.started_length) << c.what;
      }
    }
    EXPECT_EQ(events, c.events) << c.what;
  }
}

TEST_F(UpdaterCommands, VerifiedDownloadInstallsOverTheAppImage) {
  set_up({server_.url("/check/{{current_version}}")}, key_->pubkey_setting());
  const std::string package =
      "\x7f"
      "ELF the new program";
  server_.ok("/pkg", package);
  const auto update_rid = offer("/pkg", key_->sign(package))["rid"].get<std::uint32_t>();
  auto table = app_.resources("main");

  auto bytes = ok_value(call("download", {{"rid", update_rid}, {"onEvent", "__CHANNEL__:1"}}));
  ASSERT_TRUE(bytes.is_number_unsigned()) << bytes.dump();
  const auto bytes_rid = bytes.get<std::uint32_t>();
  EXPECT_EQ(wendro::test::read_file(program_), "old program");  // a download installs nothing

  // Wrong ids name the id that is wrong; both records stay.
  EXPECT_EQ(error_text(call("install", {{"updateRid", update_rid}, {"bytesRid", update_rid}})),
            "The resource id " + std::to_string(update_rid) + " is invalid.");
  EXPECT_EQ(error_text(call("install", {{"updateRid", bytes_rid}, {"bytesRid", bytes_rid}})),
            "The resource id " + std::to_string(bytes_rid) + " is invalid.");
  EXPECT_EQ(error_text(call("download", {{"rid", 999}, {"onEvent", "__CHANNEL__:1"}})),
            "The resource id 999 is invalid.");

  EXPECT_EQ(ok_value(call("install", {{"updateRid", update_rid}, {"bytesRid", bytes_rid}})),
            nullptr);
  EXPECT_EQ(wendro::test::read_file(program_), package);
  EXPECT_EQ(table->get<wendro::plugins::updater::DownloadedPackage>(bytes_rid), nullptr);
  EXPECT_NE(table->get<wendro::plugins::updater::UpdateRecord>(update_rid), nullptr);

  // download_and_install stores nothing.
  wendro::test::write_file(program_, "old again", 0755);
  EXPECT_EQ(
      ok_value(call("download_and_install", {{"rid", update_rid}, {"onEvent", "__CHANNEL__:2"}})),
      nullptr);
  EXPECT_EQ(wendro::test::read_file(program_), package);
  EXPECT_EQ(table->size(), 1u);
}

// The exact edges of a check: a time limit of zero has run out before anything is sent, a
// proxy the client cannot use ends the check before any endpoint is asked, and an answer
// past the size cap is refused (the check goes on with the next endpoint).
TEST_F(UpdaterCommands, CheckEdges) {
  const std::string check = server_.url("/check/0.0.2");
  set_up({server_.url("/check/{{current_version}}")}, "YOUR_PUBLIC_KEY_HERE");
  const std::string large(5 << 20, ' ');
  struct Case {
    const char* what;
    json options;
    std::string answer;  // the server's whole answer; empty: 204
    std::string error;
    std::size_t requests;
  } cases[] = {
      {"timeout 0", {{"timeout", 0}}, "", "error sending request for url (" + check + ")", 0},
      {"ftp proxy",
       {{"proxy", "ftp://127.0.0.1:21"}},
       "",
       "builder error: unsupported proxy scheme `ftp`",
       0},
      {"unknown proxy scheme",
       {{"proxy", "foo://proxy"}},
       "",
       "builder error: unsupported proxy scheme `foo`",
       0},
      // The same forms as a page's own requests: no Unix socket behind a socks proxy, no
      // proxy without a host or port.
      {"a Unix socket",
       {{"proxy", "socks5h://localhost/tmp/proxy.sock"}},
       "",
       "builder error: unusable proxy socks5h://localhost/tmp/proxy.sock: nothing may follow "
       "the host and port",
       0},
      {"socks without a port",
       {{"proxy", "socks5://127.0.0.1"}},
       "",
       "builder error: unusable proxy socks5://127.0.0.1: a socks proxy needs a port",
       0},
      {"no host", {{"proxy", "http://:8080"}}, "", "invalid URL: missing host", 0},
      {"answer past the cap", json::object(),
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(large.size()) +
           "\r\nConnection: close\r\n\r\n" + large,
       "request or response body error for url (" + check +
           "): the update response is larger than 4 MiB",
       1},
      {"a limit that has not run out", {{"timeout", 60000}}, "", "<no error>", 1},
  };
  for (const auto& c : cases) {
    const std::size_t before = server_.requests().size();
    server_.route("/check/0.0.2", c.answer.empty()
                                      ? "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
                                      : c.answer);
    EXPECT_EQ(error_text(call("check", c.options)), c.error) << c.what;
    EXPECT_EQ(server_.requests().size() - before, c.requests) << c.what;
  }
}

// The edges of a download: a package announced past the cap is refused at its head, and a
// time limit of zero has run out before anything is sent. Neither sends a progress message.
TEST_F(UpdaterCommands, DownloadEdges) {
  set_up({server_.url("/check/{{current_version}}")}, "YOUR_PUBLIC_KEY_HERE");
  const auto rid = offer("/pkg", "sig")["rid"].get<std::uint32_t>();
  const std::string pkg = server_.url("/pkg");
  struct Case {
    const char* what;
    std::string answer;
    json options;
    std::string error;
    std::size_t requests;
  } cases[] = {
      {"announced past the cap",
       "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\nConnection: close\r\n\r\nabc",
       json::object(),
       "request or response body error for url (" + pkg +
           "): the update package is larger than 512 MiB",
       1},
      {"timeout 0",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
       {{"timeout", 0}},
       "error sending request for url (" + pkg + ")",
       0},
  };
  for (const auto& c : cases) {
    server_.route("/pkg", c.answer);
    const std::size_t before = server_.requests().size();
    json args = {{"rid", rid}, {"onEvent", "__CHANNEL__:3"}};
    args.update(c.options);
    auto page = std::make_shared<RecordingPage>();
    EXPECT_EQ(error_text(call("download", args, page)), c.error) << c.what;
    EXPECT_EQ(page->messages(), std::vector<json>{}) << c.what;
    EXPECT_EQ(server_.requests().size() - before, c.requests) << c.what;
  }
}

// Checks that wait for a server that never answers hold no worker of the task pool: other
// tasks still run while they wait.
TEST_F(UpdaterCommands, StalledChecksHoldNoWorker) {
  // A listener that never accepts: connections complete, and then nothing is heard.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  set_up({"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/check"},
         "YOUR_PUBLIC_KEY_HERE");

  std::vector<wendro::test::PluginCall> checks;
  for (int i = 0; i < 6; ++i)  // three times the pool's workers
    checks.push_back(wendro::test::call_plugin(plugin_, app_, "check"));
  auto ran = std::make_shared<std::promise<void>>();
  auto done = ran->get_future();
  app_.tasks().spawn([ran] { ran->set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  for (const auto& c : checks) EXPECT_FALSE(c.answer()) << "a check answered without a server";
  // Ending the plug-in's transfers answers the waiting checks.
  plugin_.on_exit();
  for (const auto& c : checks)
    EXPECT_EQ(error_text(c.wait_answer(std::chrono::seconds(15))), "Request cancelled");
  ::close(listener);
}

// An allocation failure while an answer is received ends that request with an error; it
// never leaves the transfer loop's thread.
TEST_F(UpdaterCommands, AllocationFailureEndsTheRequestOnly) {
  using namespace wendro::plugins::updater;
  server_.ok("/pkg", std::string(100000, 'p'));
  wendro::net::TransferLoop loop;
  struct Case {
    const char* what;
    bool in_head;
  } cases[] = {{"in the head", true}, {"in the body", false}};
  for (const auto& c : cases) {
    UpdateResponse response;
    response.on_head = [&](const wendro::net::ResponseHead&) -> wendro::Result<bool> {
      if (c.in_head) throw std::bad_alloc();
      return true;
    };
    response.on_chunk = [](std::string_view) -> wendro::Status { throw std::bad_alloc(); };
    std::promise<std::string> ended;
    start_update_request(
        {server_.url("/pkg"), {}, std::nullopt, std::nullopt}, {}, loop, response,
        [&](wendro::Result<long, FetchFailure> r) { ended.set_value(r ? "ok" : r.error()); });
    auto text = ended.get_future();
    ASSERT_EQ(text.wait_for(std::chrono::seconds(15)), std::future_status::ready) << c.what;
    EXPECT_EQ(text.get(), "request or response body error for url (" + server_.url("/pkg") +
                              "): out of memory while receiving the update")
        << c.what;
  }
}

}  // namespace
