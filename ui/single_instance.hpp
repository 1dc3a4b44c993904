#pragma once
// One Vantel per user: two would each register a pairing agent and a keyboard service on the
// same adapter. The first launch holds a lock in the user's runtime folder and answers on a
// local socket beside it; a later launch finds the lock held, asks the first over that socket
// to raise its window, and exits. A lock the kernel holds dies with its process, so a crash
// leaves nothing that blocks the next start. Works without a session bus.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace vantel {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    // This process is the instance; `listen` once the application exists.
    first,
    // Another one runs and raised its window.
    otherRaised,
    // Another one holds the lock but did not answer in time.
    otherSilent,
    // No folder for the lock: this process runs without the guarantee.
    unavailable,
  };

  // `folder` holds the lock and the socket; empty = the user's runtime folder
  // (XDG_RUNTIME_DIR, else a private folder of the user's in the temporary folder).
  explicit SingleInstance(QString folder = {});
  ~SingleInstance() override;

  // Before the application is made: needs no display and no event loop.
  Claim claim();
  // The first instance answers raise requests from then on; `raise` runs on the main thread.
  bool listen(std::function<void()> raise);

  QString socketPath() const;

  // The request and its answer on the socket, one line each.
  static constexpr const char* raiseRequest = "raise\n";
  static constexpr const char* raisedAnswer = "raised\n";

 private:
  QString folder_;
  int lock_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace vantel
