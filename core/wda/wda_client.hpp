#pragma once
// Speaks to WebDriverAgent, the automation server on the phone, through the local port
// forward: readiness, one automation session, gestures, key text, buttons, screen size and
// screenshots. Every operation runs on the HTTP session's background threads and hands its
// result to `done` on the executor the caller names, which must outlive the HTTP session.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/geometry/geometry.hpp"
#include "core/runtime/executor.hpp"
#include "core/wda/http_session.hpp"
#include "core/wda/wda_error.hpp"

namespace vantel {

class WDAClient {
 public:
  using Done = std::monostate;
  template <class T>
  using Completion = std::function<void(WDAResult<T>)>;

  static constexpr double requestTimeout = 20;
  static constexpr double screenshotTimeout = 30;

  // `baseURL` is "http://127.0.0.1:" and the forwarder's port, without a trailing slash.
  // Without a session given, the client makes its own with the defaults of HTTPSession.
  explicit WDAClient(std::string baseURL, std::shared_ptr<HTTPSession> urlSession = nullptr);
  ~WDAClient();
  WDAClient(const WDAClient&) = delete;
  WDAClient& operator=(const WDAClient&) = delete;

  const std::string& baseURL() const;
  // From the last successful createSession, the automatic one inside a session call included.
  std::optional<std::string> sessionID() const;

  // Never fails: a failed request is false; an answer without a Boolean "ready" is true.
  void isReady(double timeout, Executor& replyOn, std::function<void(bool)> done);
  void createSession(Executor& replyOn, Completion<std::string> done);
  void windowSize(Executor& replyOn, Completion<CGSize> done);
  void tap(CGPoint point, Executor& replyOn, Completion<Done> done);
  void touchAndHold(CGPoint point, double duration, Executor& replyOn, Completion<Done> done);
  void drag(CGPoint from, CGPoint to, double pressDuration, Executor& replyOn, Completion<Done> done);
  // Sent as user-perceived characters. The text is never logged, only its length.
  void keys(std::string text, Executor& replyOn, Completion<Done> done);
  void home(Executor& replyOn, Completion<Done> done);
  void lockScreen(Executor& replyOn, Completion<Done> done);
  void pressButton(std::string name, Executor& replyOn, Completion<Done> done);
  // The image file the agent returns.
  void screenshot(Executor& replyOn, Completion<std::vector<std::uint8_t>> done);

  // What a request needs on its background thread; shared with requests still in flight.
  struct State;

 private:
  template <class T, class Work>
  void run(Executor& replyOn, std::function<void(T)> done, Work work);

  std::shared_ptr<HTTPSession> urlSession_;
  std::shared_ptr<State> state_;
};

}  // namespace vantel
