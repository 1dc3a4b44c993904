#pragma once
// One D-Bus connection and the one thread that touches it. sd-bus is not thread-safe, so
// every call, reply and exported object of the connection lives on this thread: others hand
// it work with post() or call(). The thread also watches a few file descriptors of its
// owner's (the notification sockets), so that it is the only loop the backend needs.

#include <sys/poll.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sdbus-c++/IConnection.h>

namespace vantel {

class DBusThread {
 public:
  using Job = std::function<void()>;
  using WatchCallback = std::function<void(short revents)>;

  // Starts the thread at once; `label` names it.
  DBusThread(std::unique_ptr<sdbus::IConnection> connection, std::string label);
  // Stops and joins the thread, dropping jobs not yet run, then closes the connection.
  // Never from the thread itself.
  ~DBusThread();
  DBusThread(const DBusThread&) = delete;
  DBusThread& operator=(const DBusThread&) = delete;

  // Only on the thread.
  sdbus::IConnection& connection() { return *connection_; }
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  void post(Job job);
  // Runs `job` on the thread and returns once it has run (false if the thread stopped
  // first). Never from the thread itself.
  bool call(Job job);

  // Only on the thread. The callback runs on the thread when `fd` reports one of `events`
  // (or an error); a watch lasts until removed.
  int watch(int fd, short events, WatchCallback callback);
  void setEvents(int watchId, short events);
  void unwatch(int watchId);

 private:
  struct Watch {
    int fd;
    short events;
    WatchCallback callback;
  };

  void run();
  void wake();

  std::unique_ptr<sdbus::IConnection> connection_;
  std::string label_;
  int wakeFd_ = -1;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::map<int, Watch> watches_;
  int lastWatch_ = 0;
  std::thread thread_;
};

}  // namespace vantel
