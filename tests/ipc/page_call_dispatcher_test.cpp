/*
 * Feeds hand-built page calls to one dispatcher and checks where each of them ends. A call has to
 * carry its document's key, then come from a page and window that hold grants, and only then is
 * its body read and the command routed to a plug-in, the app's handler or the channel store. The
 * outcome is told by which callback fired, while the plug-in, the app handler and the error stream
 * keep records that show how far the call got. Those records live in the fixture, which gtest
 * builds anew for each test, so they start empty.
 */
#include "wendro/ipc/page_call_dispatcher.h"
#include "wendro/ipc/answer_script.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app_handle.h"

#include <cstdlib>
#include <sstream>

#include "wendro/url/url.h"

namespace wendro::ipc {
namespace {

using json = nlohmann::json;

// The default for both the key a call carries and the key its document expects, so calls made
// through run() pass the key check unless a test hands in another key.
constexpr const char* kKey = "0123456789abcdefghij";

using FakeApp = wendro::test::FakeAppHandle;

// Answers "echo" with its arguments; knows nothing else.
class EchoPlugin : public app::Plugin {
 public:
  std::string_view name() const override { return "test"; }
  // The command is recorded before it is judged, so seen also lists commands this plug-in
  // declines. Returning false leaves the answer to the dispatcher, which reports "Command nope not
  // found" for nope. The arguments must be JSON, as std::get throws on the other alternative.
  bool handle(CommandCall& call, app::AppHandle&) override {
    seen.push_back(call.command);
    grants = call.grants.size();
    if (call.command != "echo") return false;
    call.resolver.resolve(std::get<json>(call.args));
    return true;
  }
  std::vector<std::string> seen;
  // Grants that came with the latest call; overwritten each time, not summed.
  std::size_t grants = 0;
};

// A grant for local pages in the window labelled "main". Tests get a mismatch by changing the
// page's address or the window, never the grant.
acl::CommandGrant local_grant(std::optional<std::uint64_t> scope = std::nullopt) {
  acl::CommandGrant g;
  g.origin.kind = acl::OriginKind::Local;
  g.window_labels.push_back(*url::GlobPattern::compile("main"));
  g.scope_id = scope;
  return g;
}

// Each entry leads to a different end: echo is admitted and answered, nope is admitted but
// declined by the plug-in, and ghost is admitted although no such plug-in exists. Echo has two
// grants, one with a scope and one without, so a test can see that both reach the handler.
acl::CapabilityTables tables() {
  acl::CapabilityTables t;
  t.allowed_commands["plugin:test|echo"] = {local_grant(), local_grant(1)};
  t.allowed_commands["plugin:test|nope"] = {local_grant()};
  t.allowed_commands["plugin:ghost|run"] = {local_grant()};
  return t;
}

// Keeps the three ways back apart: an answer through the resolver, a refusal of the request
// itself, and a silent drop. Fields whose callback never ran stay empty or false.
struct Outcome {
  std::optional<Answer> answer;
  std::optional<std::string> refused;
  bool dropped = false;
};

// A document's script road: only its stored answers matter here.
class DocumentSink : public PageSink {
 public:
  void evaluate(std::string) override {}
  // Each sink hands out its own store, which is what lets a test set two documents of the same
  // origin against each other.
  PendingPayloads& payloads() override { return store; }
  PendingPayloads store;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest()
      : access(tables(), {}, false, *url::parse_url("wendro://localhost")),
        dispatcher(
            access,
            [this](std::string_view name) -> app::Plugin* {
              // The null for other names is what becomes "plugin ghost not found".
              return name == "test" ? &plugin : nullptr;
            },
            [this](CommandCall& call) {
              // Recorded first, because a declined call is moved away below and its command can't
              // be relied on afterwards.
              app_calls.push_back(call.command);
              if (call.command != "set_kiosk_mode") {
                // Declining takes the call whole, resolver included.
                CommandCall discarded = std::move(call);
                // The dispatcher can count on neither the name nor the resolver in the call it
                // passed in, yet it still has to answer "Command has_scanner not found".
                return false;
              }
              call.resolver.resolve(nullptr);
              return true;
            },
            app, channel_plugin, err) {}

  // Dispatches a call from the built-in page in window "main" (its document's key is kKey)
  // and returns what came back.
  Outcome run(std::string command, json body = json::object(), Headers headers = {},
              std::string key = kKey, std::string url = "wendro://localhost/index.html",
              std::string window = "main", std::shared_ptr<DocumentSink> page = nullptr) {
    // The callbacks below hold references to this local, so the call has to be finished when
    // dispatch_page_call returns; a later answer would write to a dead object.
    Outcome out;
    PageCall call;
    call.command = std::move(command);
    call.page_key = std::move(key);
    call.document_key = kKey;
    call.page = page ? page : document;
    call.page_url = std::move(url);
    call.headers = std::move(headers);
    call.body = std::move(body);
    call.window_label = std::move(window);
    call.webview_label = "main";
    call.refuse = [&out](std::string text) { out.refused = std::move(text); };
    call.dropped = [&out] { out.dropped = true; };
    call.resolver = Resolver([&out](Answer a) { out.answer = std::move(a); });
    dispatcher.dispatch_page_call(std::move(call));
    return out;
  }

  // Reads only errors that came through the resolver. A refused or dropped call gives "<no
  // error>", the same as a success, so tests of those look at the other fields. The error body
  // must be a JSON string.
  static std::string error_of(const Outcome& o) {
    if (!o.answer || o.answer->ok) return "<no error>";
    return std::get<json>(o.answer->body).get<std::string>();
  }

  FakeApp app;
  EchoPlugin plugin;
  acl::AccessControl access;
  std::shared_ptr<DocumentSink> document = std::make_shared<DocumentSink>();
  ChannelPlugin channel_plugin;
  std::ostringstream err;
  std::vector<std::string> app_calls;
  // Declared last so that it is built after the members it refers to and destroyed before them.
  PageCallDispatcher dispatcher;
};

TEST_F(DispatchTest, WrongKeyIsDroppedWithOneLineAndNoBodyRead) {
  struct Case {
    std::string key;       // carried by the call
    std::string expected;  // the document's
  } cases[] = {
      {"", kKey},
      {"0123456789abcdefghiJ", kKey},
      {"wrong\nkey", kKey},
      // A document that has registered no key accepts none, not even an empty one.
      {"", ""},
      {kKey, ""},
      // The key of an earlier document.
      {kKey, "abcdefghij0123456789"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the line count below concerns a single call.
    err.str("");
    Outcome out;
    bool body_read = false;
    PageCall call;
    call.command = "plugin:test|echo";
    call.page_key = c.key;
    call.document_key = c.expected;
    call.page_url = "wendro://localhost/";
    call.window_label = "main";
    call.read_body = [&] {
      body_read = true;
      return Result<Body>(Body(json::object()));
    };
    call.refuse = [&](std::string t) { out.refused = t; };
    call.dropped = [&] { out.dropped = true; };
    call.resolver = Resolver([&](Answer a) { out.answer = a; });
    dispatcher.dispatch_page_call(std::move(call));

    EXPECT_FALSE(body_read) << c.key;
    EXPECT_FALSE(out.answer) << c.key;
    EXPECT_FALSE(out.refused) << c.key;
    EXPECT_TRUE(out.dropped) << c.key;
    EXPECT_TRUE(plugin.seen.empty());
    const std::string line = err.str();
    // The key "wrong\nkey" makes this count matter: printed raw, it would split the message into
    // two lines.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find("wrong page key"), std::string::npos) << line;
    // Searching for an empty string always succeeds at position 0, so the check that the
    // document's key stays out of the message only makes sense for a key that has text.
    if (!c.expected.empty()) {
      EXPECT_EQ(line.find(c.expected), std::string::npos) << line;
    }
  }
}

// A frame of another origin inside a page may have been handed the page's key: whatever
// it calls, it is refused before its body is read, and nothing runs.
TEST_F(DispatchTest, OriginWithoutGrantsIsRefusedBeforeTheBody) {
  for (const char* command : {"plugin:test|echo", "set_kiosk_mode", "has_printer", "nope",
                              "plugin:__WENDRO_CHANNEL__|fetch"}) {
    // A foreign origin, no address, text that is no URL, and the built-in page's host under
    // another scheme. None of them counts as local.
    for (const char* url : {"https://elsewhere.example/", "", "not a url", "http://localhost/"}) {
      Outcome out;
      bool body_read = false;
      PageCall call;
      call.command = command;
      call.page_key = kKey;
      call.document_key = kKey;
      call.page_url = url;
      call.window_label = "main";
      call.webview_label = "main";
      call.page = document;
      call.read_body = [&] {
        body_read = true;
        return Result<Body>(Body(json::object()));
      };
      call.refuse = [&](std::string t) { out.refused = t; };
      call.resolver = Resolver([&](Answer a) { out.answer = a; });
      dispatcher.dispatch_page_call(std::move(call));
      EXPECT_FALSE(body_read) << command << " from " << url;
      // The refusal arrives as an answer, not through refuse. Commands nobody knows, such as nope,
      // get the same text as existing ones, since the grants are checked before any lookup.
      EXPECT_EQ(error_of(out), std::string("Command ") + command + " not allowed by ACL")
          << command << " from " << url;
    }
  }
  // A window that no grant names holds no grants either.
  EXPECT_EQ(error_of(run("set_kiosk_mode", json{{"enabled", true}}, {}, kKey, "wendro://localhost/",
                         "other")),
            "Command set_kiosk_mode not allowed by ACL");
  EXPECT_TRUE(app_calls.empty());
  EXPECT_TRUE(plugin.seen.empty());
  // Unlike a wrong key, a refusal for lack of grants writes no line.
  EXPECT_TRUE(err.str().empty());
}

// Echo is granted to this page, so the call gets as far as its body. The reader's error then goes
// unchanged to refuse, and the resolver stays unused.
TEST_F(DispatchTest, BodyIsReadAfterTheKeyAndItsFailureRefuses) {
  Outcome out;
  PageCall call;
  call.command = "plugin:test|echo";
  call.page_key = kKey;
  call.document_key = kKey;
  call.page_url = "wendro://localhost/";
  call.window_label = "main";
  call.webview_label = "main";
  call.read_body = [] { return Result<Body>(make_error("parse error at 1")); };
  call.refuse = [&](std::string t) { out.refused = t; };
  call.resolver = Resolver([&](Answer a) { out.answer = a; });
  dispatcher.dispatch_page_call(std::move(call));
  EXPECT_EQ(out.refused, "parse error at 1");
  EXPECT_FALSE(out.answer);
  EXPECT_TRUE(plugin.seen.empty());
}

TEST_F(DispatchTest, RefusalsAndRoutingTexts) {
  struct Case {
    std::string command;
    std::string url;
    std::string window;
    std::string want;
  } cases[] = {
      {"plugin:fs", "wendro://localhost/", "main", "Command plugin:fs not allowed by ACL"},
      {"plugin:shell|open", "wendro://localhost/", "main",
       "Command plugin:shell|open not allowed by ACL"},
      // The grants are local: a remote page, or a lookalike of the built-in address, is refused.
      {"plugin:test|echo", "https://elsewhere.example/", "main",
       "Command plugin:test|echo not allowed by ACL"},
      {"plugin:test|echo", "http://localhost/", "main",
       "Command plugin:test|echo not allowed by ACL"},
      {"plugin:test|echo", "", "main", "Command plugin:test|echo not allowed by ACL"},
      {"plugin:test|echo", "wendro://localhost/", "other",
       "Command plugin:test|echo not allowed by ACL"},
      {"plugin:ghost|run", "wendro://localhost/", "main", "plugin ghost not found"},
      {"plugin:test|nope", "wendro://localhost/", "main", "Command nope not found"},
      {"has_scanner", "https://elsewhere.example/", "main",
       "Command has_scanner not allowed by ACL"},
      {"has_scanner", "wendro://localhost/", "main", "Command has_scanner not found"},
      {"Plugin:test|echo", "wendro://localhost/", "main", "Command Plugin:test|echo not found"},
      {"set_kiosk_mode ", "wendro://localhost/", "main", "Command set_kiosk_mode  not found"},
  };
  for (const auto& c : cases) {
    Outcome out = run(c.command, json::object(), {}, kKey, c.url, c.window);
    EXPECT_EQ(error_of(out), c.want) << c.command << " from " << c.url;
  }
  // The exact list shows that the refused has_scanner call from the remote page never got here. It
  // also shows that the "plugin:" prefix is matched by case and that names are not trimmed.
  EXPECT_EQ(app_calls,
            (std::vector<std::string>{"has_scanner", "Plugin:test|echo", "set_kiosk_mode "}));
  EXPECT_EQ(plugin.seen, (std::vector<std::string>{"nope"}));
  EXPECT_TRUE(err.str().empty());
}

TEST_F(DispatchTest, AdmittedPluginCallGetsCommandPartAndGrants) {
  Outcome out = run("plugin:test|echo|ignored", json{{"x", 1}});
  // "plugin:test|echo|ignored" has no entry of its own in the tables.
  EXPECT_EQ(error_of(out), "Command plugin:test|echo|ignored not allowed by ACL");

  out = run("plugin:test|echo", json{{"x", 1}});
  ASSERT_TRUE(out.answer);
  EXPECT_TRUE(out.answer->ok);
  EXPECT_EQ(std::get<json>(out.answer->body), json({{"x", 1}}));
  // The plug-in sees only the part after the bar, not "plugin:test|echo".
  EXPECT_EQ(plugin.seen.back(), "echo");
  EXPECT_EQ(plugin.grants, 2u);
}

// The tables have no entry for set_kiosk_mode. It runs because this page and window hold grants
// for other commands, which is all an app command needs.
TEST_F(DispatchTest, AppCommandsGoUncheckedFromPagesWithGrants) {
  Outcome out = run("set_kiosk_mode", json{{"enabled", true}}, {}, kKey, "wendro://localhost/");
  ASSERT_TRUE(out.answer);
  EXPECT_TRUE(out.answer->ok);
  EXPECT_EQ(app_calls, (std::vector<std::string>{"set_kiosk_mode"}));
}

// The fetch command has no entry in the tables either, yet a page with grants may use it. What it
// can reach is limited by the calling document's own store.
TEST_F(DispatchTest, ChannelFetchTakesFromTheCallingDocumentOnly) {
  const std::uint64_t json_id = *document->store.store(json::array({1, 2}), 5);
  const std::uint64_t bytes_id = *document->store.store(Bytes{5, 6}, 2);
  auto other = std::make_shared<DocumentSink>();
  // Without an id the header is left out altogether, and without a page the call comes from the
  // fixture's document.
  auto fetch = [&](std::optional<std::string> id, std::shared_ptr<DocumentSink> page = nullptr) {
    Headers h;
    if (id) h.emplace("wendro-channel-id", *id);
    return run(std::string(kChannelFetchCommand), nullptr, h, kKey, "wendro://localhost/", "main",
               page);
  };

  // Another document of the same origin does not find them.
  EXPECT_EQ(error_of(fetch(std::to_string(json_id), other)), "data not found");
  // Still there after the other document's attempt, so a failed fetch doesn't use up the payload.
  Outcome out = fetch(std::to_string(json_id));
  ASSERT_TRUE(out.answer && out.answer->ok);
  EXPECT_EQ(std::get<json>(out.answer->body), json::array({1, 2}));
  out = fetch(std::to_string(bytes_id));
  ASSERT_TRUE(out.answer && out.answer->ok);
  EXPECT_EQ(std::get<Bytes>(out.answer->body), (Bytes{5, 6}));

  // A payload can be taken once; the successful fetch above removed it.
  EXPECT_EQ(error_of(fetch(std::to_string(json_id))), "data not found");
  EXPECT_EQ(error_of(fetch("77")), "data not found");
  EXPECT_EQ(error_of(fetch(std::nullopt)), "missing channel id header");
  EXPECT_EQ(error_of(fetch("abc")), "missing channel id header");
  // This is 2^64, one more than a 64-bit id can hold. It is treated as no id at all, not wrapped
  // round to 0.
  EXPECT_EQ(error_of(fetch("18446744073709551616")), "missing channel id header");
  // Other names of the channel plug-in are subject to the check like any plug-in command.
  EXPECT_EQ(error_of(run("plugin:__WENDRO_CHANNEL__|other")),
            "Command plugin:__WENDRO_CHANNEL__|other not allowed by ACL");
}

// The first answer through either copy counts. Here copy.resolve(1) is delivered, the later
// resolve and reject on r do nothing, and r reports itself answered although it was the copy that
// did it.
TEST(ResolverOnce, CopiesShareOneAnswer) {
  int answers = 0;
  Resolver r([&](Answer) { ++answers; });
  Resolver copy = r;
  EXPECT_FALSE(copy.answered());
  copy.resolve(1);
  r.resolve(2);
  r.reject("x");
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(r.answered());
}

}  // namespace
}  // namespace wendro::ipc
