/*
 * Tests WDAClient against the fake WebDriverAgent server, each result awaited through the
 * fixture's await helper on the main queue. Table-driven cases check the exact method, path,
 * headers and compact JSON body of every operation, and how replies are read: readiness, session
 * identifiers, window size and Base64 screenshots. They also check how error statuses and replies
 * that are not HTTP map to WDAError or TransportError. Further tests check that session-scoped or
 * unencodable calls send nothing, that proxy variables are not used, and that destroying the
 * client cancels a request still waiting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <functional>

#include "core/runtime/log.hpp"
#include "tests/core/wda/wda_client_fixture.hpp"
#include "tests/fixtures/fake_usbmuxd/loopback_server.hpp"
#include "tests/fixtures/fake_usbmuxd/test_sockets.hpp"

namespace vantel {
namespace {

using ::testing::ElementsAre;

// Each row pairs an operation with the request it must produce. The lambdas adapt every
// operation's own typed callback to a bare finished(), so one loop can drive them all whatever
// their result type.
TEST_F(WDAClientTest, SendsEachOperationExactly) {
  struct Operation {
    const char* name;
    std::function<void(WDAClient&, Executor&, std::function<void()>)> start;
    const char* method;
    const char* path;
    const char* body;  // JSON, or null for none
  };
  const Operation operations[] = {
      {"isReady", [](auto& c, auto& on, auto finished) { c.isReady(2, on, [=](bool) { finished(); }); },
       "GET", "/status", nullptr},
      {"createSession", [](auto& c, auto& on, auto finished) { c.createSession(on, [=](auto) { finished(); }); },
       "POST", "/session", R"({"capabilities":{"alwaysMatch":{},"firstMatch":[{}]}})"},
      {"windowSize", [](auto& c, auto& on, auto finished) { c.windowSize(on, [=](auto) { finished(); }); },
       "GET", "/session/S1/window/size", nullptr},
      {"tap", [](auto& c, auto& on, auto finished) { c.tap({12.5, 30.25}, on, [=](auto) { finished(); }); },
       "POST", "/session/S1/wda/tap", R"({"x":12.5,"y":30.25})"},
      {"touchAndHold",
       [](auto& c, auto& on, auto finished) { c.touchAndHold({1, 2.5}, 0.8, on, [=](auto) { finished(); }); },
       "POST", "/session/S1/wda/touchAndHold", R"({"x":1,"y":2.5,"duration":0.8})"},
      {"drag",
       [](auto& c, auto& on, auto finished) { c.drag({10, 20}, {30.5, 40}, 0.05, on, [=](auto) { finished(); }); },
       "POST", "/session/S1/wda/dragfromtoforduration",
       R"({"fromX":10,"fromY":20,"toX":30.5,"toY":40,"duration":0.05})"},
      {"keys", [](auto& c, auto& on, auto finished) { c.keys("\xC3\xA9" "1", on, [=](auto) { finished(); }); },
       "POST", "/session/S1/wda/keys", R"({"value":["é","1"]})"},
      {"home", [](auto& c, auto& on, auto finished) { c.home(on, [=](auto) { finished(); }); },
       "POST", "/wda/homescreen", "{}"},
      {"lockScreen", [](auto& c, auto& on, auto finished) { c.lockScreen(on, [=](auto) { finished(); }); },
       "POST", "/wda/lock", "{}"},
      {"pressButton", [](auto& c, auto& on, auto finished) { c.pressButton("volumeUp", on, [=](auto) { finished(); }); },
       "POST", "/session/S1/wda/pressButton", R"({"name":"volumeUp"})"},
      {"screenshot", [](auto& c, auto& on, auto finished) { c.screenshot(on, [=](auto) { finished(); }); },
       "GET", "/screenshot", nullptr},
  };
  // The session is created once, so every session-scoped path carries S1 and no operation below
  // triggers a session request of its own.
  givenSession("S1");
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    // The count is taken per operation, so the check below sees exactly the request this operation
    // sent and nothing left from the session or an earlier row.
    const std::size_t before = server.requestCount();
    // The bool passed through await only marks completion. The operation's own result is dropped,
    // because only the shape of the request is checked here.
    await<bool>([&](auto done) { operation.start(*client, main, [done] { done(true); }); });
    const auto requests = server.requests();
    // Exactly one new request: an operation must neither retry nor create a session on the way.
    ASSERT_EQ(requests.size(), before + 1);
    const auto& request = requests.back();
    EXPECT_EQ(request.method, operation.method);
    EXPECT_EQ(request.path, operation.path);
    EXPECT_EQ(request.header("Accept"), "application/json");
    if (operation.body) {
      EXPECT_EQ(request.header("Content-Type"), "application/json");
      // Bodies are compared as parsed JSON, so key order does not matter. The next check
      // separately requires the raw text to hold no space, newline or tab, for example
      // {"x":12.5,"y":30.25}.
      EXPECT_EQ(json(request.body), json(operation.body));
      EXPECT_EQ(request.body.find_first_of(" \n\t"), std::string::npos) << "not compact: " << request.body;
    } else {
      // A request without a body must send neither a Content-Type header nor any bytes.
      EXPECT_FALSE(request.hasHeader("Content-Type"));
      EXPECT_EQ(request.body, "");
    }
  }
}

// isReady always resolves to a bool, never to an error. Only a false ready flag, a non-2xx status
// or a time-out give false; an empty object, a value or ready field of the wrong type, and a body
// that is not JSON all count as ready.
TEST_F(WDAClientTest, ReadinessNeverFailsAndDefaultsToReady) {
  struct Case {
    const char* name;
    Reply reply;
    bool ready;
  };
  const Case cases[] = {
      {"empty object", {200, "{}"}, true},
      {"ready false", {200, R"({"value":{"ready":false}})"}, false},
      {"ready true", {200, R"({"value":{"ready":true,"state":"success"}})"}, true},
      {"value not an object", {200, R"({"value":"up"})"}, true},
      {"ready not a Boolean", {200, R"({"value":{"ready":"no"}})"}, true},
      {"not JSON", {200, "<html>up</html>", "text/html"}, true},
      {"server error", {500, R"({"value":{"ready":true}})"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply("/status", c.reply);
    EXPECT_EQ(isReady(), c.ready);
  }
  // A silent reply is never answered, so only the 0.2 s timeout ends the call. It must resolve as
  // not ready rather than hang.
  server.reply("/status", Reply{.silent = true});
  EXPECT_FALSE(isReady(0.2)) << "a time-out is not ready";
}

TEST_F(WDAClientTest, RefusedConnectionIsNotReadyAndATransportError) {
  std::string deadURL;
  {
    // The server is destroyed when the block closes, so deadURL names a local port with nothing
    // listening, and every connection to it is refused.
    FakeWDAServer gone;
    deadURL = gone.baseURL();
  }
  client = std::make_unique<WDAClient>(deadURL);
  // The same refusal gives false from isReady, but a TransportError from createSession, because
  // only readiness folds failures into a bool.
  EXPECT_FALSE(isReady());
  const auto result = createSession();
  ASSERT_FALSE(result.ok());
  const auto* transport = std::get_if<TransportError>(&result.failure());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->description(), "Impossible de se connecter au serveur.");
}

// A raw loopback peer stands in for the fake server here, so the client can be sent bytes that are
// not well-formed HTTP. Each reply must end as invalidResponse, not as a transport error or a
// success.
TEST_F(WDAClientTest, ReplyThatIsNotHTTPIsAnInvalidResponse) {
  const char* replies[] = {
      "garbage\r\n\r\n",                                        // no status line at all
      "HTTP/1.1 abc OK\r\n\r\n",                                // a status that is no number
      "HTTP/1.1 200 OK\r\nContent-Length: zz\r\n\r\n{}",        // a length that is no number
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    // Reads the request head, answers, and waits for the client to hang up.
    LoopbackServer peer([reply](int fd) {
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        // One byte is read at a time, so nothing past the blank line that ends the request head is
        // consumed. An empty read means the client already closed, and the handler returns.
        const std::string byte = TestSockets::readSome(fd, 1);
        if (byte.empty()) return;
        head += byte;
      }
      TestSockets::sendAll(fd, reply);
      ::shutdown(fd, SHUT_WR);
      // Draining until the client hangs up keeps the connection open until the client has read the
      // whole reply.
      TestSockets::readToEnd(fd);
    });
    client = std::make_unique<WDAClient>("http://127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(createSession(), WDAResult<std::string>(WDAError::invalidResponse()));
    // Resetting the client before peer leaves scope closes its connection, which ends the
    // handler's readToEnd.
    client.reset();
  }
}

TEST_F(WDAClientTest, SessionIdentifierComesFromTheTopOrFromValue) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> id;  // none: invalidResponse
  };
  // A string sessionId at the top level wins over value.sessionId. A null top-level one falls back
  // to value.sessionId. A number, a missing id or a body that is not JSON gives invalidResponse;
  // the number is not converted.
  const Case cases[] = {
      {"top level", {200, R"({"sessionId":"top","value":{"sessionId":"inner"}})"}, "top"},
      {"inside value", {200, R"({"sessionId":null,"value":{"sessionId":"inner"}})"}, "inner"},
      {"neither", {200, R"({"value":{}})"}, std::nullopt},
      {"not a string", {200, R"({"sessionId":42})"}, std::nullopt},
      {"not JSON", {200, "ok", "text/plain"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client per case, so sessionID reflects only this case's reply and not an id kept
    // from an earlier row.
    client = std::make_unique<WDAClient>(server.baseURL());
    server.reply("/session", c.reply);
    const auto result = createSession();
    if (c.id) {
      EXPECT_EQ(result, WDAResult<std::string>(*c.id));
      EXPECT_EQ(client->sessionID(), c.id);
    } else {
      EXPECT_EQ(result, WDAResult<std::string>(WDAError::invalidResponse()));
      // A failed creation leaves no session behind: sessionID stays empty rather than keeping a
      // partial value.
      EXPECT_EQ(client->sessionID(), std::nullopt);
    }
  }
}

TEST_F(WDAClientTest, ErrorStatusCarriesTheAgentsMessage) {
  struct Case {
    const char* name;
    Reply reply;
    WDAError error;
  };
  // The text carried by an http error is value.error when it is a string, else value.message, else
  // empty. Any status outside 2xx fails, including a 301 with a valid JSON body.
  const Case cases[] = {
      {"error wins over message", {500, R"({"value":{"error":"unknown error","message":"boom"}})"},
       WDAError::http(500, "unknown error")},
      {"message only", {500, R"({"value":{"message":"boom"}})"}, WDAError::http(500, "boom")},
      {"error not a string", {400, R"({"value":{"error":7,"message":"bad"}})"}, WDAError::http(400, "bad")},
      {"HTML error page", {502, "<html><body>Bad Gateway</body></html>", "text/html"}, WDAError::http(502, "")},
      {"redirect is not success", {301, "{}"}, WDAError::http(301, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply("/session", c.reply);
    EXPECT_EQ(createSession(), WDAResult<std::string>(c.error));
  }
}

TEST_F(WDAClientTest, WindowSizeNeedsNumericWidthAndHeight) {
  struct Case {
    const char* body;
    std::optional<CGSize> size;
  };
  // Both width and height must be JSON numbers, and fractions are kept. A string width, a missing
  // height, an array value or no value at all gives invalidResponse.
  const Case cases[] = {
      {R"({"value":{"width":390,"height":844.5}})", CGSize{390, 844.5}},
      {R"({"value":{"width":"390","height":844}})", std::nullopt},
      {R"({"value":{"width":390}})", std::nullopt},
      {R"({"value":[390,844]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  givenSession("S1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.reply("/session/S1/window/size", Reply{200, c.body});
    const auto result = await<WDAResult<CGSize>>([&](auto done) { client->windowSize(main, done); });
    if (c.size) {
      EXPECT_EQ(result, WDAResult<CGSize>(*c.size));
    } else {
      EXPECT_EQ(result, WDAResult<CGSize>(WDAError::invalidResponse()));
    }
  }
}

TEST_F(WDAClientTest, ScreenshotDecodesWrappedBase64) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* body;
    std::optional<Bytes> bytes;
  };
  // Line breaks inside the Base64 value are skipped before decoding. An empty string decodes to no
  // bytes and counts as a success. Misplaced padding, a value that is not a string, or no value
  // gives invalidResponse.
  const Case cases[] = {
      {R"({"value":"iVBO\nRw0K\r\nGgo="})", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
      {R"({"value":""})", Bytes{}},
      {R"({"value":"iVBORw0K="})", std::nullopt},
      {R"({"value":42})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.reply("/screenshot", Reply{200, c.body});
    const auto result = await<WDAResult<Bytes>>([&](auto done) { client->screenshot(main, done); });
    if (c.bytes) {
      EXPECT_EQ(result, WDAResult<Bytes>(*c.bytes));
    } else {
      EXPECT_EQ(result, WDAResult<Bytes>(WDAError::invalidResponse()));
    }
  }
}

// With no session, every scoped call completes with noSession. None of them, window size included,
// tries to create a session, so the server sees no request at all.
TEST_F(WDAClientTest, SessionScopedCallsBeforeASessionSendNothing) {
  const auto expected = WDAResult<Done>(WDAError::noSession());
  EXPECT_EQ(tap({1, 2}), expected);
  EXPECT_EQ(await<WDAResult<Done>>([&](auto done) { client->keys("a", main, done); }), expected);
  EXPECT_EQ(await<WDAResult<Done>>([&](auto done) { client->pressButton("home", main, done); }), expected);
  EXPECT_EQ(await<WDAResult<CGSize>>([&](auto done) { client->windowSize(main, done); }),
            WDAResult<CGSize>(WDAError::noSession()));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(WDAClientTest, KeysSendsUserPerceivedCharactersAndLogsOnlyTheirCount) {
  givenSession("S1");
  LogCapture log;
  // "e" + combining acute, a family emoji joined by ZWJs, and a flag: three characters.
  const std::string text = "e\xCC\x81" "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                           "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  ASSERT_TRUE(await<WDAResult<Done>>([&](auto done) { client->keys(text, main, done); }).ok());
  const auto sent = json(server.requests().back().body);
  // The text is split into user-perceived characters, so a base letter with its combining mark, a
  // ZWJ sequence and a flag each reach the agent as one array element.
  EXPECT_THAT(sent["value"].get<std::vector<std::string>>(),
              ElementsAre("e\xCC\x81", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
                          "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"));
  // The wda log category gets only the number of characters, never the text itself.
  EXPECT_THAT(log.messages(LogCategory::wda), ElementsAre("keys: 3 chars"));
  // No captured line in any category contains the combining mark's bytes, so no part of the typed
  // text leaks into the log.
  for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("\xCC\x81"), std::string::npos);
}

TEST_F(WDAClientTest, EmptyKeysSucceedWithoutARequest) {
  givenSession("S1");
  EXPECT_TRUE(await<WDAResult<Done>>([&](auto done) { client->keys("", main, done); }).ok());
  // Empty text completes as a success without touching the server, so the count stays at the
  // session request alone.
  EXPECT_EQ(server.requestCount(), 1u);  // the session only
}

TEST_F(WDAClientTest, UnencodableBodiesFailBeforeAnythingIsSent) {
  givenSession("S1");
  const auto unencodable = [](const WDAResult<Done>& result) {
    // Only a TransportError carrying the unencodableBody code counts. A success or any other
    // failure makes the lambda return false.
    const auto* error = result.ok() ? nullptr : std::get_if<TransportError>(&result.failure());
    return error && error->curlCode == TransportError::unencodableBody;
  };
  // Invalid UTF-8 in the typed text, a truncated sequence in a button name, and a NaN coordinate
  // all fail while the body is built.
  EXPECT_TRUE(unencodable(await<WDAResult<Done>>([&](auto done) { client->keys("a\xFF", main, done); })));
  EXPECT_TRUE(unencodable(await<WDAResult<Done>>([&](auto done) { client->pressButton("\xC3", main, done); })));
  EXPECT_TRUE(unencodable(tap({std::numeric_limits<double>::quiet_NaN(), 1})));
  // The single request is the session's, so none of the three failing calls reached the network.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(WDAClientTest, IgnoresProxiesFromTheEnvironment) {
  // Nothing listens on the discard port: a request sent through this "proxy" would be refused.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("all_proxy", "http://127.0.0.1:9", 1);
  server.reply("/status", Reply{200, R"({"value":{"ready":true}})"});
  EXPECT_TRUE(isReady());
  // The one request the fake server received proves the call went straight to it and did not go
  // through the proxy.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(WDAClientTest, DestroyingTheClientCancelsARequestInFlight) {
  givenSession("S1");
  // A silent reply keeps the tap's request open for as long as the client exists.
  server.reply("/session/S1/wda/tap", Reply{.silent = true});
  std::promise<WDAResult<Done>> promise;
  client->tap({1, 1}, main, [&](WDAResult<Done> result) { promise.set_value(std::move(result)); });
  // Two requests means the session plus the tap, so the reset below hits a request that is already
  // in flight.
  server.waitForRequests(2);
  client.reset();
  // The callback still runs after the reset, carrying a TransportError marked as cancelled rather
  // than being dropped.
  const auto result = promise.get_future().get();
  ASSERT_FALSE(result.ok());
  const auto* transport = std::get_if<TransportError>(&result.failure());
  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(transport->isCancelled());
}

}  // namespace
}  // namespace vantel
