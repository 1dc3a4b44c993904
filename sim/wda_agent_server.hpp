#pragma once
// The virtual iPhone's WebDriverAgent: an HTTP server on 127.0.0.1 and a port the system
// chooses, which the simulated daemon routes the phone's port 8100 to while it runs. It answers
// the requests the client sends (status, session, window size, tap, touch and hold, drag,
// keys, buttons, home, lock, screenshot) on the phone model, and a session it does not know with 404 and
// "invalid session id", as the real agent does. One session at a time: a new one replaces it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/phone_renderer.hpp"
#include "sim/virtual_phone.hpp"

namespace httplib {
class Server;
}

namespace vantel {

class WDAAgentServer {
 public:
  // Screenshots are the renderer's picture, as PNG; without one the agent has none (500).
  explicit WDAAgentServer(std::shared_ptr<VirtualPhone> phone, std::shared_ptr<PhoneRenderer> renderer = nullptr);
  ~WDAAgentServer();
  WDAAgentServer(const WDAAgentServer&) = delete;
  WDAAgentServer& operator=(const WDAAgentServer&) = delete;

  // Starts listening; the loopback port, or none when it cannot bind. Idempotent.
  std::optional<std::uint16_t> start();
  void stop();
  std::optional<std::uint16_t> port() const;
  std::uint64_t requestCount() const { return requests_.load(); }
  std::optional<std::string> sessionID() const;

 private:
  void routes(httplib::Server& server);

  std::shared_ptr<VirtualPhone> phone_;
  std::shared_ptr<PhoneRenderer> renderer_;
  std::atomic<std::uint64_t> requests_{0};
  mutable std::mutex mutex_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::optional<std::uint16_t> port_;
  std::optional<std::string> session_;
  std::uint64_t sessions_ = 0;
};

}  // namespace vantel
