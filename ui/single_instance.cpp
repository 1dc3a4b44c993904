#include "ui/single_instance.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/runtime/app_identity.hpp"
#include "core/runtime/log.hpp"

namespace vantel {

namespace {

using Clock = std::chrono::steady_clock;

// How long a later launch waits for the first one: it may itself be starting, its socket not
// yet open, or its main loop busy for a moment.
constexpr auto answerLimit = std::chrono::seconds(5);

QString userFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
  // Without a runtime folder: one of our own, made private, in the temporary folder. One that
  // exists must be ours and private, or another user could answer in our place.
  const QString folder = QDir::tempPath() + QStringLiteral("/vantel-%1").arg(::getuid());
  const QByteArray path = QFile::encodeName(folder);
  ::mkdir(path.constData(), 0700);
  struct stat status {};
  if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
      (status.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Connects to the first instance's socket, waiting for it to open; -1 at the deadline.
int connectTo(const QByteArray& path, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= qsizetype(sizeof address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.constData(), path.size());
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    if (remainingMs(deadline) == 0) return -1;
    // The first instance has the lock but has not opened its socket yet.
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 20);
  }
}

// Sends the request and waits for the answer line.
bool askToRaise(const QByteArray& path) {
  const auto deadline = Clock::now() + answerLimit;
  const int fd = connectTo(path, deadline);
  if (fd < 0) return false;
  const std::string_view request = SingleInstance::raiseRequest;
  bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  std::string answer;
  while (sent && answer.find('\n') == std::string::npos) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, remainingMs(deadline)) <= 0) break;
    char buffer[64];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    answer.append(buffer, std::size_t(count));
  }
  ::close(fd);
  return answer == SingleInstance::raisedAnswer;
}

}  // namespace

SingleInstance::SingleInstance(QString folder) : folder_(folder.isEmpty() ? userFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() {
  // The socket goes first: a launch that then finds the lock free starts a new instance.
  if (server_) server_->close();
  if (lock_ >= 0) ::close(lock_);
}

QString SingleInstance::socketPath() const {
  return folder_ + QLatin1Char('/') + QString::fromLatin1(AppIdentity::identifier) + QStringLiteral(".socket");
}

SingleInstance::Claim SingleInstance::claim() {
  if (folder_.isEmpty()) return Claim::unavailable;
  const QByteArray lockPath =
      QFile::encodeName(folder_ + QLatin1Char('/') + QString::fromLatin1(AppIdentity::identifier) + QStringLiteral(".lock"));
  lock_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) return Claim::unavailable;
  if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) return Claim::first;
  ::close(lock_);
  lock_ = -1;
  return askToRaise(QFile::encodeName(socketPath())) ? Claim::otherRaised : Claim::otherSilent;
}

bool SingleInstance::listen(std::function<void()> raise) {
  if (lock_ < 0) return false;
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by an instance that crashed: the lock says no one answers on it any more.
  QLocalServer::removeServer(socketPath());
  if (!server_->listen(socketPath())) {
    Log::app().error("Cannot open the instance socket {}: {}", socketPath().toStdString(),
                     server_->errorString().toStdString());
    return false;
  }
  Log::app().notice("This is the instance: later launches raise its window");
  connect(server_.get(), &QLocalServer::newConnection, this, [this, raise = std::move(raise)] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, client, [client, raise] {
        // One short line; anything longer or else is not ours.
        if (!client->canReadLine()) {
          if (client->bytesAvailable() > 64) client->abort();
          return;
        }
        if (client->readLine(64) == raiseRequest) {
          Log::app().notice("Another launch asked for the window: raising it");
          raise();
          client->write(raisedAnswer);
          client->flush();
        }
        client->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace vantel
