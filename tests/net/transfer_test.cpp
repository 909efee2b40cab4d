/*
 * Runs transfers against servers on the loopback interface and checks both sides: what the server
 * received and what the observer was told. The first tests call perform(), which runs one transfer
 * to its end and returns its result; the TransferLoop tests start a transfer and then steer it by
 * id with resume() and cancel(), or end the loop under it. A Recorder gathers head, body and end
 * under one mutex, and the loop tests wait on its condition variable for a state before they take
 * the next step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/net/loopback_server.h"
#include "wendro/net/transfer.h"
#include "wendro/net/transfer_loop.h"

namespace wendro::net {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::ServerConnection;

// Records what a transfer reports; can hold the body back above a limit (Pause).
class Recorder : public TransferObserver {
 public:
  void on_head(ResponseHead head) override {
    std::lock_guard lock(mutex_);
    ++heads_;
    head_ = std::move(head);
    changed_.notify_all();
  }
  BodyAction on_body(std::string_view data) override {
    std::lock_guard lock(mutex_);
    if (!head_) body_before_head_ = true;
    // The limit is tested before the append, so the body may pass it by up to one piece. A refused
    // piece is not stored: the full body comes out right only if the same bytes are handed over
    // again after the resume.
    if (body_.size() >= limit_) {
      ++pauses_;
      changed_.notify_all();
      return BodyAction::Pause;
    }
    body_.append(data);
    changed_.notify_all();
    return BodyAction::Take;
  }
  void on_done(Status result) override {
    std::lock_guard lock(mutex_);
    // A count, because done_ alone would hide a second end report by overwriting the first.
    ++dones_;
    done_ = std::move(result);
    changed_.notify_all();
  }

  template <class Pred>
  bool wait(Pred pred, std::chrono::milliseconds timeout = 10s) {
    // Returns the predicate's value at the end of the wait, so false means a timeout. With 0ms it
    // is a plain look at the current state under the lock. The predicate runs with the mutex held:
    // it may change fields, but calling set_limit() or wait() from it would deadlock.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(*this); });
  }
  void set_limit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
  }

  // Read under the lock through wait() or after the end.
  std::optional<ResponseHead> head_;
  std::string body_;
  std::optional<Status> done_;
  int heads_ = 0;
  int dones_ = 0;
  int pauses_ = 0;
  bool body_before_head_ = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t limit_ = SIZE_MAX;
};

// Creation is expected to succeed even for requests whose transfer fails later, such as one with
// an unusable proxy. If it does not, this records a test failure and returns null.
std::unique_ptr<Transfer> make(Request request, std::shared_ptr<Recorder> recorder,
                               RedirectCheck check = {}) {
  auto transfer = Transfer::create(std::move(request), NetSettings{}, recorder, std::move(check));
  EXPECT_TRUE(transfer.ok()) << (transfer.ok() ? "" : transfer.error());
  return transfer.ok() ? std::move(transfer).value() : nullptr;
}

std::string pattern_body(std::size_t size) {
  std::string body(size, '\0');
  // The i / 7 term shifts the pattern against the 256-byte cycle of i * 131, so byte 0 is 0 but
  // byte 256 is 36. A piece that is lost, doubled or swapped then normally changes the content and
  // not just the size. The pattern as a whole repeats every 1792 bytes.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return body;
}

TEST(Transfer, SendsMethodHeadersAndBodyAsGiven) {
  LoopbackServer server([](const ReceivedRequest& r, ServerConnection& out) {
    out.write(
        LoopbackServer::answer(201, "Made", {{"X-Length", std::to_string(r.body.size())}}, "done"));
  });
  Request request;
  request.method = "PUT";
  request.url = server.url("/put?q=1");
  // The empty value must still arrive as a header, and 999 contradicts the three bytes of the
  // body, so the test shows which of the two lengths wins.
  request.headers = {{"X-First", "1"}, {"x-second", ""}, {"Content-Length", "999"}};
  // The zero byte in the middle shows that the body is sent by its length and not as a C string.
  request.body = std::vector<std::uint8_t>{'a', 0, 'b'};
  auto recorder = std::make_shared<Recorder>();
  auto transfer = make(request, recorder);
  ASSERT_TRUE(transfer);
  // The end has been reported by the time perform() returns, so the recorder is read without its
  // lock from here on.
  ASSERT_TRUE(transfer->perform().ok()) << recorder->done_->error();

  auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "PUT");
  EXPECT_EQ(received[0].target, "/put?q=1");
  EXPECT_EQ(received[0].body, std::string("a\0b", 3));
  EXPECT_EQ(received[0].header("x-first"), "1");
  EXPECT_TRUE(received[0].has_header("X-Second"));
  // The caller's length is not trusted; no form type or "Expect" the caller did not ask for.
  EXPECT_EQ(received[0].header("content-length"), "3");
  EXPECT_FALSE(received[0].has_header("content-type"));
  EXPECT_FALSE(received[0].has_header("expect"));

  ASSERT_TRUE(recorder->head_);
  EXPECT_EQ(recorder->head_->status, 201);
  EXPECT_EQ(recorder->head_->status_text, "Made");
  EXPECT_EQ(recorder->body_, "done");
  EXPECT_EQ(recorder->heads_, 1);
  EXPECT_EQ(recorder->dones_, 1);
}

TEST(Transfer, RedirectsFollowedWithinTheLimitAndChecked) {
  LoopbackServer server([](const ReceivedRequest& r, ServerConnection& out) {
    if (r.target == "/a")
      out.write(LoopbackServer::answer(302, "Found", {{"Location", "/b"}}, "a"));
    else if (r.target == "/b")
      out.write(LoopbackServer::answer(301, "", {{"Location", "/final"}}, "b"));
    else
      out.write(LoopbackServer::answer(200, "OK", {{"X-At", r.target}}, "final body"));
  });

  struct Case {
    const char* name;
    std::optional<long> max;
    bool refuse_final;
    long status;
    std::string path;  // of the answer's URL
    std::optional<std::string> error;
  };
  // The way from /a to /final takes two redirects. A limit of 10 allows both; a limit of 1 stops
  // at the second with an error; a limit of 0 is no error but hands over the 302 itself as the
  // answer.
  const Case cases[] = {
      {"Followed", 10, false, 200, "/final", std::nullopt},
      {"NotFollowed", 0, false, 302, "/a", std::nullopt},
      {"TooMany", 1, false, 0, "", "Maximum (1) redirects followed"},
      {"RefusedByCheck", 10, true, 0, "", "not here: " + server.url("/final")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.url = server.url("/a");
    request.max_redirections = c.max;
    std::vector<std::string> checked;
    auto recorder = std::make_shared<Recorder>();
    auto transfer = make(request, recorder, [&](const std::string& target) -> Status {
      checked.push_back(target);
      if (c.refuse_final && target.ends_with("/final")) return make_error("not here: " + target);
      return {};
    });
    ASSERT_TRUE(transfer);
    Status result = transfer->perform();
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_FALSE(recorder->head_);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(recorder->head_);
    EXPECT_EQ(recorder->head_->status, c.status);
    EXPECT_EQ(recorder->head_->url, server.url(c.path));
    // The redirects carry the bodies "a" and "b"; the exact match shows that neither leaks into
    // the final one. The check must see each target as a full URL, in order, though the server
    // sent bare paths.
    if (c.status == 200) {
      EXPECT_EQ(recorder->body_, "final body");
      EXPECT_EQ(checked, (std::vector<std::string>{server.url("/b"), server.url("/final")}));
    }
  }
}

TEST(Transfer, EveryRedirectThatIsFollowedIsCheckedWhateverItsStatus) {
  // The server outside the scope must never see a request.
  LoopbackServer outside([](const ReceivedRequest&, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, "secret"));
  });
  const std::string secret = outside.url("/secret");
  LoopbackServer inside([&](const ReceivedRequest& r, ServerConnection& out) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    // The three characters after the slash choose the status: /302/twice gives 302 with two
    // locations, and /200 is where the /in paths lead.
    const int status = std::stoi(path.substr(1, 3));
    if (path.ends_with("/twice")) {
      // Two locations: a client follows the first, so the first is what is checked.
      out.write(
          LoopbackServer::answer(status, "", {{"Location", secret}, {"Location", "/ok"}}, ""));
    } else if (path.ends_with("/in")) {
      out.write(LoopbackServer::answer(status, "", {{"Location", "/200"}}, ""));
    } else if (status == 200) {
      out.write(LoopbackServer::answer(200, "OK", {}, "inside"));
    } else {
      out.write(LoopbackServer::answer(status, "", {{"Location", secret}}, ""));
    }
  });
  auto check = [&](const std::string& target) -> Status {
    // The slash ends the port number in the prefix, so a port that merely starts with the same
    // digits does not match.
    if (target.starts_with(inside.url("/"))) return {};
    return make_error("outside: " + target);
  };
  struct Case {
    std::string path;
    bool refused;
  };
  // Codes such as 306 and 399 are unusual for a redirect, yet the /in rows show that they are
  // followed when a Location is present, so they have to pass the check just like a 302.
  const Case cases[] = {
      {"/301", true},       {"/302", true},     {"/305", true},     {"/306", true},
      {"/309", true},       {"/399", true},     {"/300", true},     {"/308", true},
      {"/302/twice", true}, {"/305/in", false}, {"/306/in", false}, {"/399/in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Request request;
    request.url = inside.url(c.path);
    request.max_redirections = 10;
    auto recorder = std::make_shared<Recorder>();
    auto transfer = make(request, recorder, check);
    ASSERT_TRUE(transfer);
    Status result = transfer->perform();
    if (c.refused) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "outside: " + secret);
      EXPECT_FALSE(recorder->head_);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(recorder->body_, "inside");
    }
  }
  // The error text alone would not prove this: a check made after the request went out could give
  // the same text.
  EXPECT_TRUE(outside.requests().empty());
}

TEST(Transfer, FailuresCarryCurlsText) {
  // A port nothing listens on: the server is gone before the request.
  int port;
  {
    LoopbackServer gone([](const ReceivedRequest&, ServerConnection&) {});
    port = gone.port();
  }
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto recorder = std::make_shared<Recorder>();
  auto transfer = make(request, recorder);
  Status result = transfer->perform();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("Failed to connect"), std::string::npos) << result.error();
  EXPECT_EQ(recorder->dones_, 1);

  // Schemes other than http and https are not spoken at all.
  request.url = "file:///etc/passwd";
  recorder = std::make_shared<Recorder>();
  transfer = make(request, recorder);
  result = transfer->perform();
  ASSERT_FALSE(result.ok());
  // An empty body shows that nothing was read from the local file.
  EXPECT_TRUE(recorder->body_.empty());

  // A proxy libcurl cannot use fails when the transfer runs, with its text.
  request.url = "http://127.0.0.1:1/";
  request.proxy = Proxy{"nosuch://proxy:1", std::nullopt, ""};
  recorder = std::make_shared<Recorder>();
  transfer = make(request, recorder);
  result = transfer->perform();
  ASSERT_FALSE(result.ok());
}

TEST(Transfer, GoesThroughTheNamedProxyWithItsCredentials) {
  // The loopback server plays the proxy: a plain-http request reaches it in absolute form.
  LoopbackServer proxy([](const ReceivedRequest& r, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, "via proxy"));
  });
  Request request;
  // Names under .invalid do not resolve, so an answer can only have come through the proxy.
  request.url = "http://origin.invalid:3000/path?q=1";
  // The password holds a colon itself: only the first colon of user:p:w separates the two parts.
  request.proxy = Proxy{proxy.url(""), std::make_pair(std::string("user"), std::string("p:w")), ""};
  auto recorder = std::make_shared<Recorder>();
  auto transfer = make(request, recorder);
  ASSERT_TRUE(transfer->perform().ok()) << recorder->done_->error();
  auto received = proxy.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "http://origin.invalid:3000/path?q=1");
  EXPECT_EQ(received[0].header("proxy-authorization"), "Basic dXNlcjpwOnc=");  // user:p:w
  EXPECT_EQ(recorder->body_, "via proxy");

  // A host on the proxy's exception list is reached directly (and here, not at all).
  request.proxy->no_proxy = "origin.invalid";
  recorder = std::make_shared<Recorder>();
  transfer = make(request, recorder);
  EXPECT_FALSE(transfer->perform().ok());
  // Still the one request from before, so the failed direct attempt did not fall back to the
  // proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(Transfer, TimeLimitAndProgress) {
  LoopbackServer server([](const ReceivedRequest& r, ServerConnection& out) {
    if (r.target == "/slow") {
      // Ten bytes are announced and two sent, so the 200 ms limit expires while the body is still
      // open, after the head has gone out.
      out.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
      std::this_thread::sleep_for(1s);
    } else {
      out.write(LoopbackServer::answer(200, "OK", {}, std::string(300000, 'p')));
    }
  });
  // The time limit bounds the whole exchange, body included.
  Request request;
  request.url = server.url("/slow");
  request.timeout = 200ms;
  auto recorder = std::make_shared<Recorder>();
  Status result = make(request, recorder)->perform();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("Operation timed out after", 0), 0u) << result.error();

  // Progress sees the expected total; an observer that says stop ends the transfer.
  struct Progress : Recorder {
    bool on_progress(std::uint64_t received, std::uint64_t total) override {
      last_total = total;
      last_received = received;
      // With stop_at at 1, a report of 0 bytes goes on and the first report with data stops the
      // transfer. The default is far above the 300000 bytes sent here, so it lets the transfer
      // finish.
      return received < stop_at;
    }
    std::uint64_t last_total = 0, last_received = 0, stop_at = UINT64_MAX;
  };
  request.url = server.url("/body");
  // The request is reused, so the 200 ms limit must be cleared or it would apply here too.
  request.timeout.reset();
  auto progress = std::make_shared<Progress>();
  ASSERT_TRUE(make(request, progress)->perform().ok());
  EXPECT_EQ(progress->last_total, 300000u);
  EXPECT_EQ(progress->last_received, 300000u);

  auto stopping = std::make_shared<Progress>();
  stopping->stop_at = 1;
  result = make(request, stopping)->perform();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Callback aborted");
}

TEST(Transfer, DecodesACompressedBodyWhenAsked) {
  // "hello" compressed with gzip.
  const std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00"
      "\x86\xa6\x10\x36\x05\x00\x00\x00",
      25);
  LoopbackServer server([&](const ReceivedRequest& r, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {{"Content-Encoding", "gzip"}}, gz));
  });
  // The server sends gzip in both rounds, asked or not, so the first round shows that the bytes
  // pass through untouched without decode_content.
  for (bool decode : {false, true}) {
    Request request;
    request.url = server.url("/");
    request.decode_content = decode;
    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(make(request, recorder)->perform().ok());
    EXPECT_EQ(recorder->body_, decode ? "hello" : gz);
  }
  const auto received = server.requests();
  EXPECT_FALSE(received[0].has_header("accept-encoding"));
  EXPECT_NE(received[1].header("accept-encoding").find("gzip"), std::string::npos);
}

TEST(TransferLoop, HoldsTheBodyBackUntilResumed) {
  const std::string body = pattern_body(3 * 1024 * 1024 + 17);
  LoopbackServer server([&](const ReceivedRequest&, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, body));
  });
  TransferLoop loop;
  auto recorder = std::make_shared<Recorder>();
  recorder->set_limit(256 * 1024);
  Request request;
  request.url = server.url("/big");
  auto id = loop.start(make(request, recorder));

  // Each round adds 512 KiB. From 256 KiB, six raises reach 3328 KiB, more than the 3072 KiB and
  // 17 bytes of the body, so the holding back comes to an end.
  std::size_t limit = 256 * 1024;
  while (true) {
    ASSERT_TRUE(recorder->wait([](Recorder& r) { return r.pauses_ > 0 || r.done_.has_value(); }));
    if (recorder->wait([](Recorder& r) { return r.done_.has_value(); }, 0ms)) break;
    limit += 512 * 1024;
    // Used here just for its lock. The count must be cleared before the resume: cleared later, it
    // could wipe out a new pause, and the next round would wait until its timeout.
    recorder->wait(
        [&](Recorder& r) {
          r.pauses_ = 0;
          return true;
        },
        0ms);
    // The limit has to be up before the resume, or the held piece would be refused again.
    recorder->set_limit(limit);
    loop.resume(id);
  }
  ASSERT_TRUE(recorder->done_->ok()) << recorder->done_->error();
  EXPECT_FALSE(recorder->body_before_head_);
  EXPECT_EQ(recorder->body_.size(), body.size());
  // Compared as a truth value, so that a mismatch does not print megabytes of data.
  EXPECT_TRUE(recorder->body_ == body);
}

TEST(TransferLoop, CancelEndsAHeldTransferOnce) {
  const std::string body = pattern_body(4 * 1024 * 1024);
  LoopbackServer server([&](const ReceivedRequest&, ServerConnection& out) {
    out.write(LoopbackServer::answer(200, "OK", {}, body));
  });
  TransferLoop loop;
  auto recorder = std::make_shared<Recorder>();
  recorder->set_limit(64 * 1024);
  Request request;
  request.url = server.url("/big");
  auto id = loop.start(make(request, recorder));
  ASSERT_TRUE(recorder->wait([](Recorder& r) { return r.pauses_ > 0; }));
  loop.cancel(id);
  loop.cancel(id);  // a second cancel finds nothing
  ASSERT_TRUE(recorder->wait([](Recorder& r) { return r.done_.has_value(); }));
  EXPECT_EQ(recorder->done_->error(), kRequestCancelled);
  loop.resume(id);  // nothing left to resume
  // Leaves time for a wrongly repeated on_done() to arrive before the count is read.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder->dones_, 1);
  EXPECT_LT(recorder->body_.size(), body.size());
}

TEST(TransferLoop, EndingTheLoopCancelsWhatRuns) {
  LoopbackServer server([](const ReceivedRequest&, ServerConnection& out) {
    out.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
    std::this_thread::sleep_for(300ms);  // the rest never comes before the loop ends
  });
  auto recorder = std::make_shared<Recorder>();
  {
    TransferLoop loop;
    Request request;
    request.url = server.url("/slow");
    loop.start(make(request, recorder));
    // Makes sure the transfer is under way when the loop's destructor runs.
    ASSERT_TRUE(recorder->wait([](Recorder& r) { return r.head_.has_value(); }));
  }
  // Checked without waiting: the loop's destructor must have delivered the end before it returns.
  ASSERT_TRUE(recorder->done_);
  EXPECT_EQ(recorder->done_->error(), kRequestCancelled);
  EXPECT_EQ(recorder->head_->status, 200);
}

}  // namespace
}  // namespace wendro::net
