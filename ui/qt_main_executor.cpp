#include "ui/qt_main_executor.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace vantel {

QtMainExecutor::QtMainExecutor() : context_(new QObject) {
  if (QCoreApplication::instance() == nullptr || QThread::currentThread() != qApp->thread()) {
    qFatal("QtMainExecutor must be created on the GUI thread of a running application");
  }
}

QtMainExecutor::~QtMainExecutor() { delete context_; }

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

void QtMainExecutor::run(const Job& job, const std::shared_ptr<std::atomic<bool>>& cancelled) const {
  if (cancelled && cancelled->load()) return;
  CurrentScope scope(this);
  job();
}

void QtMainExecutor::schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
  if (delay <= Nanoseconds::zero()) {
    QMetaObject::invokeMethod(
        context_, [this, job = std::move(job), cancelled = std::move(cancelled)] { run(job, cancelled); },
        Qt::QueuedConnection);
    return;
  }
  // The deadline counts from the call; the timer itself must be started on the GUI thread.
  const Instant deadline = now() + delay;
  if (isCurrent()) {
    arm(deadline, std::move(job), std::move(cancelled));
    return;
  }
  QMetaObject::invokeMethod(
      context_,
      [this, deadline, job = std::move(job), cancelled = std::move(cancelled)]() mutable {
        arm(deadline, std::move(job), std::move(cancelled));
      },
      Qt::QueuedConnection);
}

void QtMainExecutor::arm(Instant deadline, Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
  // Whole milliseconds, rounded up, so that a job never runs early; a deadline beyond what
  // one timer holds (about 24 days) is reached in several steps.
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now()).count();
  const auto milliseconds = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
      remaining, 0, std::numeric_limits<int>::max()));
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, context_,
                     [this, deadline, job = std::move(job), cancelled = std::move(cancelled)]() mutable {
                       if (now() < deadline) {
                         arm(deadline, std::move(job), std::move(cancelled));
                         return;
                       }
                       run(job, cancelled);
                     });
}

}  // namespace vantel
