#include <gtest/gtest.h>

#include <future>

#include "core/wda/http_session.hpp"
#include "tests/fixtures/wda_server/fake_wda_server.hpp"

namespace vantel {
namespace {

HTTPResult performInBackground(HTTPSession& session, HTTPRequest request) {
  std::promise<HTTPResult> promise;
  session.background().post([&] { promise.set_value(session.perform(request)); });
  return promise.get_future().get();
}

TEST(HTTPSession, KeepsStatusAndTransportErrorsApart) {
  FakeWDAServer server;
  server.reply("/teapot", {418, "short and stout", "text/plain"});
  server.reply("/silent", {.silent = true});
  HTTPSession session;

  const auto answered = performInBackground(session, {"GET", server.baseURL() + "/teapot", {}, {}, 5});
  ASSERT_TRUE(std::holds_alternative<HTTPResponse>(answered));
  EXPECT_EQ(std::get<HTTPResponse>(answered).status, 418);
  EXPECT_EQ(std::get<HTTPResponse>(answered).body, "short and stout");

  const auto timedOut = performInBackground(session, {"GET", server.baseURL() + "/silent", {}, {}, 0.2});
  ASSERT_TRUE(std::holds_alternative<TransportError>(timedOut));
  EXPECT_TRUE(std::get<TransportError>(timedOut).isTimeout());
  EXPECT_EQ(std::get<TransportError>(timedOut).description(), "La requête a expiré.");
}

TEST(HTTPSession, RefusesAnswersLargerThanItsLimit) {
  FakeWDAServer server;
  server.reply("/big", {200, std::string(4096, 'x'), "text/plain"});
  HTTPSession session({.maxResponseBytes = 1024});
  const auto result = performInBackground(session, {"GET", server.baseURL() + "/big", {}, {}, 5});
  ASSERT_TRUE(std::holds_alternative<TransportError>(result));
  EXPECT_EQ(std::get<TransportError>(result).description(), "La réponse du serveur est trop volumineuse.");
}

TEST(HTTPSession, ReusesItsConnections) {
  FakeWDAServer server;
  HTTPSession session({.maxConnectionsPerHost = 1});
  for (int i = 0; i < 3; ++i) {
    const auto result = performInBackground(session, {"POST", server.baseURL() + "/wda/tap", {}, "{}", 5});
    ASSERT_TRUE(std::holds_alternative<HTTPResponse>(result));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
  EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);
}

}  // namespace
}  // namespace vantel
