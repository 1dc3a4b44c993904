#pragma once
// A small HTTP client session over libcurl, made for one local peer: no cookies, cache or
// credentials kept, no proxy for any address, a time-out on every request, at most
// `maxConnectionsPerHost` requests in flight (each on its own background thread, each
// connection kept alive for the next request).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/executor.hpp"
#include "core/wda/transport_error.hpp"

namespace vantel {

class ThreadPool;

struct HTTPRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<double> timeout;  // seconds; the session's own when absent
};

struct HTTPResponse {
  long status = 0;  // 0 when the peer did not answer with HTTP
  std::string body;
};

using HTTPResult = std::variant<HTTPResponse, TransportError>;

class HTTPSession {
 public:
  struct Configuration {
    double requestTimeout = 20;
    std::size_t maxConnectionsPerHost = 2;
    std::size_t maxResponseBytes = 64 * 1024 * 1024;
  };

  explicit HTTPSession(Configuration configuration);
  HTTPSession() : HTTPSession(Configuration{}) {}
  // Aborts the transfers in flight (they fail as cancelled) and waits for its threads.
  ~HTTPSession();
  HTTPSession(const HTTPSession&) = delete;
  HTTPSession& operator=(const HTTPSession&) = delete;

  // Blocking; call it from `background()`.
  HTTPResult perform(const HTTPRequest& request);

  // The threads requests run on. Work posted here may use this session until it is destroyed.
  Executor& background();

  const Configuration& configuration() const { return configuration_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> takeHandle();
  void giveBack(std::unique_ptr<Handle> handle);
  // Runs the transfer set up on `handle` until it ends or the session closes.
  int run(Handle& handle);

  Configuration configuration_;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Handle>> idle_;
  std::vector<Handle*> busy_;
  std::unique_ptr<ThreadPool> pool_;  // last: joined before the rest is torn down
};

}  // namespace vantel
