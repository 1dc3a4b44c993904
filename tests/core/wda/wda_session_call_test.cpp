/*
 * Tests how WDAClient recovers from an expired session. A session-scoped call whose reply signals
 * an invalid session triggers one new POST /session, then one repeat of the request on the new
 * session with the same body. The cases fix which replies count as expired, and show that the
 * repeat's outcome and a failed re-creation are both final. Other tests check that window size is
 * never repeated, that odd identifiers stay inside one path segment, and that concurrent callers
 * see the session identifier whole.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/core/wda/wda_client_fixture.hpp"

namespace vantel {
namespace {

using ::testing::ElementsAreArray;

// Each request becomes "METHOD path", so a whole request sequence can be compared against a plain
// list of strings.
std::vector<std::string> paths(const std::vector<FakeWDAServer::Request>& requests) {
  std::vector<std::string> result;
  for (const auto& request : requests) result.push_back(request.method + " " + request.path);
  return result;
}

TEST_F(WDAClientTest, ExpiredSessionIsRecreatedOnceAndTheRequestRepeated) {
  const Reply ok{200, R"({"value":null})"};
  const Reply notFound{404, R"({"value":{"error":"no such session"}})"};
  const Reply created{200, R"({"sessionId":"S2"})"};
  const Reply refused{500, R"({"value":{"error":"session not created"}})"};
  struct Case {
    const char* name;
    std::vector<Reply> firstTap;  // replies to /session/S1/wda/tap
    Reply secondTap;              // reply to /session/S2/wda/tap
    Reply newSession;
    std::vector<std::string> sent;  // after the first session
    WDAResult<Done> result;
  };
  const std::vector<std::string> retried = {"POST /session/S1/wda/tap", "POST /session", "POST /session/S2/wda/tap"};
  // A retry follows a 404, or a status whose carried text (error when it is a string, else
  // message) is invalid session id with exactly that case. A repeated request's 404 is returned as
  // is, with no second retry, and a failed re-creation is passed on as the call's result.
  const Case cases[] = {
      {"404 then success", {notFound}, ok, created, retried, Done{}},
      {"invalid session in error, whatever message says",
       {{500, R"({"value":{"error":"invalid session id","message":"all fine"}})"}}, ok, created, retried, Done{}},
      {"invalid session in message when there is no error text",
       {{500, R"({"value":{"message":"invalid session id"}})"}}, ok, created, retried, Done{}},
      {"the repeated request's 404 is final", {notFound}, notFound, created, retried,
       WDAError::http(404, "no such session")},
      {"re-creation failing is passed on", {notFound}, ok, refused, {"POST /session/S1/wda/tap", "POST /session"},
       WDAError::http(500, "session not created")},
      {"message only, without invalid session: no retry", {{500, R"({"value":{"message":"boom"}})"}}, ok, created,
       {"POST /session/S1/wda/tap"}, WDAError::http(500, "boom")},
      {"error text is what counts", {{500, R"({"value":{"error":"stale element","message":"invalid session"}})"}},
       ok, created, {"POST /session/S1/wda/tap"}, WDAError::http(500, "stale element")},
      {"case matters", {{500, R"({"value":{"error":"Invalid Session"}})"}}, ok, created,
       {"POST /session/S1/wda/tap"}, WDAError::http(500, "Invalid Session")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client and session S1 per case, with before marking where this case's own requests
    // begin in the server's shared list.
    client = std::make_unique<WDAClient>(server.baseURL());
    givenSession("S1");
    const std::size_t before = server.requestCount();
    server.replies("/session/S1/wda/tap", c.firstTap);
    server.reply("/session/S2/wda/tap", c.secondTap);
    // The /session reply is set after givenSession, so it answers only the re-creation and not the
    // first session.
    server.reply("/session", c.newSession);
    EXPECT_EQ(tap({5, 6}), c.result);
    const auto requests = server.requests();
    EXPECT_THAT(paths({requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()}),
                ElementsAreArray(c.sent));
    // The identifier becomes S2 only when a re-creation was sent and answered with 200. With no
    // retry, or after a refused re-creation, S1 is kept.
    EXPECT_EQ(client->sessionID(), c.sent.size() > 1 && c.newSession.status == 200 ? "S2" : "S1");
  }
}

TEST_F(WDAClientTest, RepeatedRequestCarriesTheSameBody) {
  givenSession("S1");
  server.reply("/session/S1/wda/dragfromtoforduration", Reply{404, "{}"});
  server.reply("/session", Reply{200, R"({"sessionId":"S2"})"});
  const auto result = await<WDAResult<Done>>([&](auto done) { client->drag({1, 2}, {3, 4}, 0.5, main, done); });
  EXPECT_TRUE(result.ok());
  const auto requests = server.requests();
  // Four requests: the session, the first drag, the re-created session and the repeated drag.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].path, "/session/S2/wda/dragfromtoforduration");
  // The repeat at index 3 must carry the same body as the first drag at index 1.
  EXPECT_EQ(json(requests[3].body), json(requests[1].body));
}

TEST_F(WDAClientTest, WindowSizeIsNotRetried) {
  givenSession("S1");
  server.reply("/session/S1/window/size", Reply{404, R"({"value":{"error":"invalid session id"}})"});
  const auto result = await<WDAResult<CGSize>>([&](auto done) { client->windowSize(main, done); });
  EXPECT_EQ(result, WDAResult<CGSize>(WDAError::http(404, "invalid session id")));
  // Only the session and one window size request: the invalid session id text does not trigger a
  // retry for this call.
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(WDAClientTest, OddSessionIdentifiersStayInsideOnePathSegment) {
  // The identifier holds a space, a question mark and a hash, all of which must be escaped to stay
  // inside one path segment.
  givenSession("a b?c#d");
  EXPECT_TRUE(tap({1, 1}).ok());
  // The server decodes the path: "?" and "#" arrived inside it, not as a query or fragment.
  EXPECT_EQ(server.requests().back().path, "/session/a b?c#d/wda/tap");
}

TEST_F(WDAClientTest, ConcurrentCallsShareTheSessionSafely) {
  givenSession("S1");
  // Every tap finds the session expired; each re-creates one and repeats once.
  server.reply("/session/S1/wda/tap", Reply{404, "{}"});
  server.reply("/session", Reply{200, R"({"sessionId":"S2"})"});
  constexpr int calls = 16;
  std::atomic<int> succeeded{0};
  std::promise<void> allDone;
  std::atomic<int> remaining{calls};
  for (int i = 0; i < calls; ++i) {
    // Sixteen taps are started together, and each fails on S1 before being retried. Every callback
    // counts its own outcome, and the last one to finish fulfils allDone.
    client->tap({double(i), 1}, main, [&](WDAResult<Done> result) {
      if (result.ok()) ++succeeded;
      if (--remaining == 0) allDone.set_value();
    });
  }
  // While any callback is still pending, the reader polls sessionID from another thread. Every
  // value it reads must be one whole identifier, never a torn or empty one.
  std::thread reader([&] {
    while (remaining > 0) {
      const auto id = client->sessionID();
      EXPECT_TRUE(id == "S1" || id == "S2");
    }
  });
  allDone.get_future().wait();
  reader.join();
  EXPECT_EQ(succeeded, calls);
  // Once every call has finished, the session that the retries settled on is S2.
  EXPECT_EQ(client->sessionID(), "S2");
}

}  // namespace
}  // namespace vantel
