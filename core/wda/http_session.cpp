#include "core/wda/http_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#include "core/runtime/thread_queue.hpp"

namespace vantel {

namespace {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Download {
  std::string body;
  std::size_t limit = 0;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* download = static_cast<Download*>(context);
  const std::size_t bytes = size * count;
  if (download->body.size() + bytes > download->limit) return 0;  // makes curl fail the transfer
  download->body.append(data, bytes);
  return bytes;
}

long milliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 1;
  return static_cast<long>(std::ceil(seconds * 1000));
}

}  // namespace

// One transfer at a time. The multi handle keeps the open connections between requests
// (resetting the easy handle does not close them) and can be woken from another thread,
// which is how closing interrupts a wait.
struct HTTPSession::Handle {
  CURL* curl = curl_easy_init();
  CURLM* multi = curl_multi_init();
  ~Handle() {
    curl_multi_cleanup(multi);
    curl_easy_cleanup(curl);
  }
};

HTTPSession::HTTPSession(Configuration configuration) : configuration_(configuration) {
  initialiseCurlOnce();
  if (configuration_.maxConnectionsPerHost < 1) configuration_.maxConnectionsPerHost = 1;
  pool_ = std::make_unique<ThreadPool>("vtl.wda.http", configuration_.maxConnectionsPerHost);
}

HTTPSession::~HTTPSession() {
  closing_ = true;
  {
    std::lock_guard lock(mutex_);
    for (Handle* handle : busy_) curl_multi_wakeup(handle->multi);
  }
  pool_.reset();
}

Executor& HTTPSession::background() { return *pool_; }

std::unique_ptr<HTTPSession::Handle> HTTPSession::takeHandle() {
  std::unique_ptr<Handle> handle;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!handle) handle = std::make_unique<Handle>();
  std::lock_guard lock(mutex_);
  busy_.push_back(handle.get());
  return handle;
}

void HTTPSession::giveBack(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(mutex_);
  std::erase(busy_, handle.get());
  idle_.push_back(std::move(handle));
}

int HTTPSession::run(Handle& handle) {
  curl_multi_add_handle(handle.multi, handle.curl);
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  // Checked before every wait: the destructor sets it, then wakes the handles already busy.
  while (!closing_) {
    int running = 0;
    if (curl_multi_perform(handle.multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(handle.multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    // libcurl shortens the wait to its own next deadline (the request's time-out).
    if (curl_multi_poll(handle.multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(handle.multi, handle.curl);
  return static_cast<int>(result);
}

HTTPResult HTTPSession::perform(const HTTPRequest& request) {
  if (closing_) return TransportError{CURLE_ABORTED_BY_CALLBACK, "session closed"};
  auto handle = takeHandle();
  CURL* curl = handle->curl;

  Download download{{}, configuration_.maxResponseBytes};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // curl would otherwise wait for "100 Continue" before sending larger bodies.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout.value_or(configuration_.requestTimeout)));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(configuration_.maxResponseBytes));
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  auto code = static_cast<CURLcode>(run(*handle));
  long status = 0;
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The request went out and what came back was not HTTP: libcurl refuses it as HTTP/0.9
  // or as a malformed reply. That is an answer, only not one we understand.
  long requestBytes = 0;
  curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
  if ((code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY) && requestBytes > 0) {
    code = CURLE_OK;
    status = 0;
    download.body.clear();
  }
  // Drops the handle's pointers into this frame before it goes back to the idle list.
  curl_easy_reset(curl);
  curl_slist_free_all(headers);
  giveBack(std::move(handle));

  if (code != CURLE_OK) {
    return TransportError{code, errorText[0] != '\0' ? errorText : curl_easy_strerror(code)};
  }
  return HTTPResponse{status, std::move(download.body)};
}

}  // namespace vantel
