#pragma once
// A client against a local stand-in for WebDriverAgent, with results awaited on a named
// "main" queue.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/runtime/thread_queue.hpp"
#include "core/wda/wda_client.hpp"
#include "tests/fixtures/wda_server/fake_wda_server.hpp"

namespace vantel {

class WDAClientTest : public ::testing::Test {
 protected:
  using Reply = FakeWDAServer::Reply;
  using Done = WDAClient::Done;

  // Runs `start(done)` and waits for `done`, which must be called on the main queue.
  template <class T, class Start>
  T await(Start start) {
    std::promise<T> promise;
    auto future = promise.get_future();
    start([this, &promise](T value) {
      EXPECT_TRUE(main.isCurrent());
      promise.set_value(std::move(value));
    });
    return future.get();
  }

  WDAResult<std::string> createSession() {
    return await<WDAResult<std::string>>([&](auto done) { client->createSession(main, done); });
  }
  WDAResult<Done> tap(CGPoint point) {
    return await<WDAResult<Done>>([&](auto done) { client->tap(point, main, done); });
  }
  bool isReady(double timeout = 5) {
    return await<bool>([&](auto done) { client->isReady(timeout, main, done); });
  }

  void givenSession(const std::string& id) {
    server.reply("/session", Reply{200, R"({"value":{"sessionId":")" + id + R"("}})"});
    ASSERT_TRUE(createSession().ok());
  }

  static nlohmann::json json(const std::string& text) { return nlohmann::json::parse(text); }

  // Destroyed in reverse: the client first, so no result is left for a dead queue or server.
  FakeWDAServer server;
  ThreadQueue main{"vtl.test.main"};
  std::unique_ptr<WDAClient> client = std::make_unique<WDAClient>(server.baseURL());
};

}  // namespace vantel
