#include "sim/wda_agent_server.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "core/image/frame_renderer.hpp"
#include "core/image/png_encoder.hpp"

namespace vantel {
namespace {

using Json = nlohmann::json;

void reply(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void error(httplib::Response& response, int status, const std::string& error, const std::string& message) {
  reply(response, status, {{"value", {{"error", error}, {"message", message}, {"traceback", ""}}}, {"sessionId", nullptr}});
}

std::optional<Json> body(const httplib::Request& request) {
  auto json = Json::parse(request.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

std::optional<CGPoint> point(const Json& json, const char* x, const char* y) {
  if (!json.contains(x) || !json.contains(y) || !json[x].is_number() || !json[y].is_number()) return std::nullopt;
  return CGPoint{json[x].get<double>(), json[y].get<double>()};
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += alphabet[chunk >> 18 & 63];
    text += alphabet[chunk >> 12 & 63];
    text += i + 1 < bytes.size() ? alphabet[chunk >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
  }
  return text;
}

}  // namespace

WDAAgentServer::WDAAgentServer(std::shared_ptr<VirtualPhone> phone, std::shared_ptr<PhoneRenderer> renderer)
    : phone_(std::move(phone)), renderer_(std::move(renderer)) {}

WDAAgentServer::~WDAAgentServer() { stop(); }

std::optional<std::uint16_t> WDAAgentServer::start() {
  std::lock_guard lock(mutex_);
  if (server_) return port_;
  auto server = std::make_unique<httplib::Server>();
  routes(*server);
  server->set_keep_alive_max_count(100000);
  // A reply goes out in two writes; without this, Nagle and delayed ACKs cost 40 ms each.
  server->set_tcp_nodelay(true);
  const int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::nullopt;
  server_ = std::move(server);
  port_ = static_cast<std::uint16_t>(port);
  listener_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
  // stop() does nothing until the listener runs.
  while (!server_->is_running()) std::this_thread::yield();
  return port_;
}

void WDAAgentServer::stop() {
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
    listener = std::move(listener_);
    port_.reset();
    session_.reset();
  }
  if (!server) return;
  server->stop();
  listener.join();
}

std::optional<std::uint16_t> WDAAgentServer::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

std::optional<std::string> WDAAgentServer::sessionID() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void WDAAgentServer::routes(httplib::Server& server) {
  server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    requests_.fetch_add(1, std::memory_order_relaxed);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get("/status", [this](const httplib::Request&, httplib::Response& response) {
    reply(response, 200,
          {{"value", {{"ready", true}, {"message", "WebDriverAgent is ready to accept commands"}, {"state", "success"}}},
           {"sessionId", sessionID() ? Json(*sessionID()) : Json(nullptr)}});
  });
  server.Post("/session", [this](const httplib::Request&, httplib::Response& response) {
    std::string id;
    {
      std::lock_guard lock(mutex_);
      char text[40];
      std::snprintf(text, sizeof text, "5E55100N-0000-4000-8000-%012llX", static_cast<unsigned long long>(++sessions_));
      id = text;
      session_ = id;
    }
    reply(response, 200, {{"value", {{"sessionId", id}, {"capabilities", {{"device", "iphone"}}}}}, {"sessionId", id}});
  });
  server.Get("/screenshot", [this](const httplib::Request&, httplib::Response& response) {
    const auto frame = renderer_ ? renderer_->render(PixelFormat::bgra) : nullptr;
    const auto png = frame ? PNGEncoder::encode(FrameRenderer::rgb(*frame)) : std::nullopt;
    if (!png) {
      error(response, 500, "unable to capture screen", "Screenshot failed");
      return;
    }
    reply(response, 200, {{"value", base64(*png)}});
  });
  server.Post("/wda/homescreen", [this](const httplib::Request&, httplib::Response& response) {
    phone_->pressHome();
    reply(response, 200, {{"value", nullptr}});
  });
  server.Post("/wda/lock", [this](const httplib::Request&, httplib::Response& response) {
    if (!phone_->isLocked()) phone_->pressLock();
    reply(response, 200, {{"value", nullptr}});
  });

  // Session-scoped: an unknown identifier is refused before anything else.
  const auto scoped = [this](auto handler) {
    return [this, handler](const httplib::Request& request, httplib::Response& response) {
      if (request.matches[1].str() != sessionID().value_or("")) {
        error(response, 404, "invalid session id", "Session does not exist");
        return;
      }
      handler(request, response);
    };
  };
  server.Get(R"(/session/([^/]+)/window/size)", scoped([this](const httplib::Request&, httplib::Response& response) {
    const auto size = phone_->pictureSize();
    reply(response, 200, {{"value", {{"width", size.width}, {"height", size.height}}}});
  }));
  const auto gesture = [&](const char* path, std::function<bool(const Json&)> act) {
    server.Post(std::string(R"(/session/([^/]+))") + path, scoped([act](const httplib::Request& request, httplib::Response& response) {
      const auto json = body(request);
      if (!json || !act(*json)) {
        error(response, 400, "invalid argument", "Invalid or missing parameters");
        return;
      }
      reply(response, 200, {{"value", nullptr}});
    }));
  };
  gesture("/wda/tap", [this](const Json& json) {
    const auto at = point(json, "x", "y");
    if (at) phone_->tap(*at);
    return at.has_value();
  });
  gesture("/wda/touchAndHold", [this](const Json& json) {
    const auto at = point(json, "x", "y");
    if (at) phone_->touchAndHold(*at, json.value("duration", 1.0));
    return at.has_value();
  });
  gesture("/wda/dragfromtoforduration", [this](const Json& json) {
    const auto from = point(json, "fromX", "fromY"), to = point(json, "toX", "toY");
    if (from && to) phone_->drag(*from, *to);
    return from && to;
  });
  gesture("/wda/keys", [this](const Json& json) {
    if (!json.contains("value") || !json["value"].is_array()) return false;
    std::string text;
    for (const auto& piece : json["value"]) {
      if (!piece.is_string()) return false;
      text += piece.get<std::string>();
    }
    phone_->typeText(text);
    return true;
  });
  gesture("/wda/pressButton", [this](const Json& json) {
    const auto name = json.value("name", std::string());
    if (name == "home") {
      phone_->pressHome();
    } else if (name == "volumeUp" || name == "volumeDown") {
      phone_->pressVolume(name == "volumeUp");
    } else {
      return false;
    }
    return true;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status == 404 && response.body.empty()) {
      error(response, 404, "unknown command", "Unhandled endpoint");
    }
  });
}

}  // namespace vantel
