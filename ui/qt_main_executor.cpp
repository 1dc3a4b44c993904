#include "ui/qt_main_executor.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace vantel {

QtMainExecutor::QtMainExecutor() : context_(new QObject), timer_(new QTimer(context_)) {
  if (QCoreApplication::instance() == nullptr || QThread::currentThread() != qApp->thread()) {
    qFatal("QtMainExecutor must be created on the GUI thread of a running application");
  }
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, context_, [this] { runNext(); });
}

QtMainExecutor::~QtMainExecutor() {
  closeReturnGate();
  // Dropped jobs may post again while they die; those are refused.
  TimedJobQueue dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    std::swap(dropped, queue_);
  }
  dropped.clear();
  delete context_;
}

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

void QtMainExecutor::schedule(Nanoseconds delay, Job job, std::shared_ptr<std::atomic<bool>> cancelled) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push(now() + delay, std::move(job), std::move(cancelled));
    if (wakePosted_) return;
    wakePosted_ = true;
  }
  QMetaObject::invokeMethod(context_, [this] { runNext(); }, Qt::QueuedConnection);
}

// One job per turn of Qt's loop, so that input and painting get their turns in between.
void QtMainExecutor::runNext() {
  std::optional<TimedJobQueue::Entry> entry;
  {
    std::lock_guard lock(mutex_);
    wakePosted_ = false;
    entry = queue_.popDue(now());
  }
  if (entry && !entry->isCancelled()) {
    CurrentScope scope(this);
    entry->job();
  }
  entry.reset();
  rearm();
}

void QtMainExecutor::rearm() {
  Instant next;
  bool due = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || wakePosted_) return;
    const auto first = queue_.nextDeadline();
    if (!first) {
      timer_->stop();
      return;
    }
    next = *first;
    due = wakePosted_ = next <= now();
  }
  if (due) {
    QMetaObject::invokeMethod(context_, [this] { runNext(); }, Qt::QueuedConnection);
    return;
  }
  // Whole milliseconds, rounded up, so that a job never runs early; a deadline beyond what
  // one timer holds (about 24 days) is reached in several steps.
  const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(next - now()).count();
  timer_->start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(remaining, 1, std::numeric_limits<int>::max())));
}

}  // namespace vantel
