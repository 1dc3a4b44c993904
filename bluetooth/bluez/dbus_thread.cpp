#include "bluetooth/bluez/dbus_thread.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>
#include <vector>

#include <sdbus-c++/Error.h>

#include "core/runtime/log.hpp"

namespace vantel {

DBusThread::DBusThread(std::unique_ptr<sdbus::IConnection> connection, std::string label)
    : connection_(std::move(connection)), label_(std::move(label)), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  thread_ = std::thread([this] { run(); });
}

DBusThread::~DBusThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  jobs_.clear();
  watches_.clear();
  connection_.reset();
  ::close(wakeFd_);
}

void DBusThread::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void DBusThread::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake();
}

bool DBusThread::call(Job job) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  post([job = std::move(job), done] {
    job();
    done->set_value();
  });
  // A thread that stops drops the job, and with it the promise.
  try {
    future.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

int DBusThread::watch(int fd, short events, WatchCallback callback) {
  watches_.emplace(++lastWatch_, Watch{fd, events, std::move(callback)});
  return lastWatch_;
}

void DBusThread::setEvents(int watchId, short events) {
  if (const auto it = watches_.find(watchId); it != watches_.end()) it->second.events = events;
}

void DBusThread::unwatch(int watchId) { watches_.erase(watchId); }

void DBusThread::run() {
  ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
  auto& log = Log::bluetooth();
  std::vector<pollfd> fds;
  std::vector<int> ids;
  for (;;) {
    std::deque<Job> jobs;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
      try {
        job();
      } catch (const sdbus::Error& error) {
        log.error("D-Bus: {}: {}", error.getName(), error.getMessage());
      }
    }
    try {
      while (connection_->processPendingRequest()) {
      }
    } catch (const sdbus::Error& error) {
      log.error("D-Bus: {}: {}", error.getName(), error.getMessage());
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (!jobs_.empty()) continue;
    }
    const auto bus = connection_->getEventLoopPollData();
    fds.assign({pollfd{bus.fd, bus.events, 0}, pollfd{wakeFd_, POLLIN, 0}});
    ids.assign({0, 0});
    for (const auto& [id, w] : watches_) {
      fds.push_back(pollfd{w.fd, w.events, 0});
      ids.push_back(id);
    }
    if (::poll(fds.data(), fds.size(), bus.getPollTimeout()) < 0) continue;
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wakeFd_, &count, sizeof count);
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // A callback may remove this watch or others.
      const auto it = watches_.find(ids[i]);
      if (it == watches_.end()) continue;
      auto callback = it->second.callback;
      callback(fds[i].revents);
    }
  }
}

}  // namespace vantel
