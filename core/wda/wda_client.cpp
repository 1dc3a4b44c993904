#include "core/wda/wda_client.hpp"

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/runtime/log.hpp"
#include "core/wda/base64.hpp"
#include "core/wda/text_characters.hpp"

namespace vantel {

using Json = nlohmann::json;
using Done = WDAClient::Done;

namespace {

// Characters a path segment may carry as they are; anything else is percent-encoded, so an
// odd session identifier cannot change the shape of the URL.
bool isPathCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string encodePathSegment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : segment) {
    const auto byte = static_cast<unsigned char>(c);
    if (isPathCharacter(byte)) {
      encoded.push_back(c);
    } else {
      encoded += {'%', hex[byte >> 4], hex[byte & 0xF]};
    }
  }
  return encoded;
}

bool hasOnlyFiniteNumbers(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value) {
      if (!hasOnlyFiniteNumbers(element)) return false;
    }
  }
  return true;
}

// Compact JSON, or none when the value has no JSON form (text that is not UTF-8, NaN).
std::optional<std::string> encode(const Json& body) {
  if (!hasOnlyFiniteNumbers(body)) return std::nullopt;
  try {
    return body.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* stringMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string errorMessage(const Json& reply) {
  const Json* value = member(reply, "value");
  if (!value) return {};
  if (const auto* error = stringMember(*value, "error")) return *error;
  if (const auto* message = stringMember(*value, "message")) return *message;
  return {};
}

Json point(CGPoint p) { return Json{{"x", p.x}, {"y", p.y}}; }

}  // namespace

struct WDAClient::State {
  std::string baseURL;
  HTTPSession* http;  // outlives every request it runs
  mutable std::mutex lock;
  std::optional<std::string> sessionID;

  std::optional<std::string> currentSession() const {
    std::lock_guard guard(lock);
    return sessionID;
  }

  WDAResult<Json> send(const char* method, const std::string& path, const std::optional<Json>& body, double timeout) {
    HTTPRequest request;
    request.method = method;
    request.url = baseURL + path;
    request.timeout = timeout;
    request.headers.emplace_back("Accept", "application/json");
    if (body) {
      auto encoded = encode(*body);
      if (!encoded) return TransportError{TransportError::unencodableBody, "body has no JSON form"};
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = std::move(*encoded);
    }
    auto result = http->perform(request);
    if (auto* error = std::get_if<TransportError>(&result)) return std::move(*error);
    auto& response = std::get<HTTPResponse>(result);
    if (response.status == 0) return WDAError::invalidResponse();
    Json reply = Json::parse(response.body, nullptr, false);
    if (!reply.is_object()) reply = Json::object();
    if (response.status >= 200 && response.status <= 299) return reply;
    return WDAError::http(response.status, errorMessage(reply));
  }

  WDAResult<std::string> createSession() {
    const Json capabilities = {{"capabilities", {{"alwaysMatch", Json::object()}, {"firstMatch", Json::array({Json::object()})}}}};
    auto reply = send("POST", "/session", capabilities, requestTimeout);
    if (!reply.ok()) return reply.failure();
    const std::string* id = stringMember(reply.value(), "sessionId");
    if (!id) {
      if (const Json* value = member(reply.value(), "value")) id = stringMember(*value, "sessionId");
    }
    if (!id) return WDAError::invalidResponse();
    std::lock_guard guard(lock);
    sessionID = *id;
    return *id;
  }

  // A POST outside any session, with an empty object as its body.
  WDAResult<Done> call(const char* path) {
    auto reply = send("POST", path, Json::object(), requestTimeout);
    if (!reply.ok()) return reply.failure();
    return Done{};
  }

  WDAResult<Done> sessionCall(const std::string& path, const Json& body) {
    auto id = currentSession();
    if (!id) return WDAError::noSession();
    auto reply = send("POST", "/session/" + encodePathSegment(*id) + path, body, requestTimeout);
    if (reply.ok()) return Done{};
    const WDAError* error = reply.wdaError();
    const bool expired = error && error->kind == WDAError::Case::http &&
                         (error->status == 404 || error->message.find("invalid session") != std::string::npos);
    if (!expired) return reply.failure();
    auto created = createSession();
    if (!created.ok()) return created.failure();
    id = currentSession();
    if (!id) return WDAError::noSession();
    auto again = send("POST", "/session/" + encodePathSegment(*id) + path, body, requestTimeout);
    if (!again.ok()) return again.failure();
    return Done{};
  }
};

WDAClient::WDAClient(std::string baseURL, std::shared_ptr<HTTPSession> urlSession)
    : urlSession_(urlSession ? std::move(urlSession) : std::make_shared<HTTPSession>()),
      state_(std::make_shared<State>()) {
  state_->baseURL = std::move(baseURL);
  state_->http = urlSession_.get();
}

WDAClient::~WDAClient() = default;

const std::string& WDAClient::baseURL() const { return state_->baseURL; }

std::optional<std::string> WDAClient::sessionID() const { return state_->currentSession(); }

template <class T, class Work>
void WDAClient::run(Executor& replyOn, std::function<void(T)> done, Work work) {
  urlSession_->background().post([state = state_, &replyOn, done = std::move(done), work = std::move(work)] {
    auto result = work(*state);
    replyOn.post([done, result = std::move(result)] { done(result); });
  });
}

void WDAClient::isReady(double timeout, Executor& replyOn, std::function<void(bool)> done) {
  run(replyOn, std::move(done), [timeout](State& state) {
    auto reply = state.send("GET", "/status", std::nullopt, timeout);
    if (!reply.ok()) return false;
    const Json* value = member(reply.value(), "value");
    const Json* ready = value ? member(*value, "ready") : nullptr;
    return ready && ready->is_boolean() ? ready->get<bool>() : true;
  });
}

void WDAClient::createSession(Executor& replyOn, Completion<std::string> done) {
  run(replyOn, std::move(done), [](State& state) { return state.createSession(); });
}

void WDAClient::windowSize(Executor& replyOn, Completion<CGSize> done) {
  run(replyOn, std::move(done), [](State& state) -> WDAResult<CGSize> {
    auto id = state.currentSession();
    if (!id) return WDAError::noSession();
    auto reply = state.send("GET", "/session/" + encodePathSegment(*id) + "/window/size", std::nullopt, requestTimeout);
    if (!reply.ok()) return reply.failure();
    const Json* value = member(reply.value(), "value");
    const Json* width = value ? member(*value, "width") : nullptr;
    const Json* height = value ? member(*value, "height") : nullptr;
    if (!width || !height || !width->is_number() || !height->is_number()) return WDAError::invalidResponse();
    return CGSize{width->get<double>(), height->get<double>()};
  });
}

void WDAClient::tap(CGPoint at, Executor& replyOn, Completion<Done> done) {
  run(replyOn, std::move(done), [at](State& state) { return state.sessionCall("/wda/tap", point(at)); });
}

void WDAClient::touchAndHold(CGPoint at, double duration, Executor& replyOn, Completion<Done> done) {
  run(replyOn, std::move(done), [at, duration](State& state) {
    Json body = point(at);
    body["duration"] = duration;
    return state.sessionCall("/wda/touchAndHold", body);
  });
}

void WDAClient::drag(CGPoint from, CGPoint to, double pressDuration, Executor& replyOn, Completion<Done> done) {
  run(replyOn, std::move(done), [from, to, pressDuration](State& state) {
    const Json body = {{"fromX", from.x}, {"fromY", from.y}, {"toX", to.x}, {"toY", to.y}, {"duration", pressDuration}};
    return state.sessionCall("/wda/dragfromtoforduration", body);
  });
}

void WDAClient::keys(std::string text, Executor& replyOn, Completion<Done> done) {
  if (text.empty()) {
    replyOn.post([done = std::move(done)] { done(Done{}); });
    return;
  }
  run(replyOn, std::move(done), [text = std::move(text)](State& state) -> WDAResult<Done> {
    auto characters = TextCharacters::split(text);
    if (!characters) return TransportError{TransportError::unencodableBody, "text is not UTF-8"};
    Log::wda().debug("keys: {} chars", characters->size());
    return state.sessionCall("/wda/keys", Json{{"value", *characters}});
  });
}

void WDAClient::home(Executor& replyOn, Completion<Done> done) {
  run(replyOn, std::move(done), [](State& state) { return state.call("/wda/homescreen"); });
}

void WDAClient::lockScreen(Executor& replyOn, Completion<Done> done) {
  run(replyOn, std::move(done), [](State& state) { return state.call("/wda/lock"); });
}

void WDAClient::pressButton(std::string name, Executor& replyOn, Completion<Done> done) {
  run(replyOn, std::move(done), [name = std::move(name)](State& state) {
    return state.sessionCall("/wda/pressButton", Json{{"name", name}});
  });
}

void WDAClient::screenshot(Executor& replyOn, Completion<std::vector<std::uint8_t>> done) {
  run(replyOn, std::move(done), [](State& state) -> WDAResult<std::vector<std::uint8_t>> {
    auto reply = state.send("GET", "/screenshot", std::nullopt, screenshotTimeout);
    if (!reply.ok()) return reply.failure();
    const auto* text = stringMember(reply.value(), "value");
    if (!text) return WDAError::invalidResponse();
    auto bytes = Base64::decodeIgnoringUnknown(*text);
    if (!bytes) return WDAError::invalidResponse();
    return std::move(*bytes);
  });
}

}  // namespace vantel
