#include "ui/qt_main_executor.hpp"

#include "core/runtime/task.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantel {
namespace {

// Runs Qt's event loop until `job` quits it; the guard only ends a loop that would
// otherwise never end, the test then fails on what did not happen.
void runUntilQuit(QEventLoop& loop) {
  QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(QtMainExecutor, PostedJobsRunInOrderOnTheGUIThread) {
  QtMainExecutor executor;
  QEventLoop loop;
  std::vector<std::string> ran;
  bool currentInside = false;
  executor.post([&] { ran.push_back("a"); });
  executor.post([&] {
    ran.push_back("b");
    currentInside = executor.isCurrent() && QThread::currentThread() == qApp->thread();
  });
  executor.post([&] { loop.quit(); });
  EXPECT_TRUE(ran.empty());  // never synchronously
  runUntilQuit(loop);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(currentInside);
  EXPECT_EQ(executor.label(), "main");
}

TEST(QtMainExecutor, DelayedJobsRunByDeadlineNeverEarlyAndCancelledOnesNot) {
  QtMainExecutor executor;
  QEventLoop loop;
  std::vector<std::string> ran;
  std::vector<bool> onTime;
  auto record = [&](std::string name, Instant deadline) {
    return [&, name, deadline] {
      ran.push_back(name);
      onTime.push_back(executor.now() >= deadline);
      if (name == "last") loop.quit();
    };
  };
  const Instant start = executor.now();
  executor.postAfter(0.06, record("last", start + toDuration(0.06)));
  executor.postAfter(0.02, record("second", start + toDuration(0.02)));
  executor.postAfter(0.04, record("cancelled", start + toDuration(0.04))).cancel();
  executor.post(record("first", start));
  runUntilQuit(loop);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "last"}));
  EXPECT_EQ(onTime, (std::vector<bool>{true, true, true}));
}

TEST(QtMainExecutor, JobsFromAnotherThreadArriveOnTheGUIThreadInOrder) {
  QtMainExecutor executor;
  QEventLoop loop;
  std::vector<int> ran;
  bool allOnGUIThread = true;
  bool currentElsewhere = true;
  std::thread poster([&] {
    currentElsewhere = executor.isCurrent();
    for (int i = 0; i < 100; ++i) {
      executor.post([&, i] {
        ran.push_back(i);
        allOnGUIThread = allOnGUIThread && QThread::currentThread() == qApp->thread();
      });
    }
    executor.postAfter(0.01, [&] { loop.quit(); });
  });
  runUntilQuit(loop);
  poster.join();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[std::size_t(i)], i);
  EXPECT_TRUE(allOnGUIThread);
  EXPECT_FALSE(currentElsewhere);
}

TEST(QtMainExecutor, ATimerDueWhileTheLoopIsBusyRunsBeforeJobsPostedAfterItsDeadline) {
  QtMainExecutor executor;
  QEventLoop loop;
  std::vector<std::string> ran;
  const Instant due = executor.now() + toDuration(0.005);
  executor.postAfter(0.005, [&] { ran.push_back("timer"); });
  executor.post([&] {
    // A long job: the timer comes due before it ends.
    while (executor.now() <= due + std::chrono::milliseconds(2)) {
    }
    executor.post([&] {
      ran.push_back("posted later");
      loop.quit();
    });
  });
  runUntilQuit(loop);
  EXPECT_EQ(ran, (std::vector<std::string>{"timer", "posted later"}));
}

// Destroying a pending job may post again (a coroutine frame's locals, a weak job's owner).
struct PostsWhenDestroyed {
  Executor* executor;
  bool* ran;
  ~PostsWhenDestroyed() {
    executor->post([ran = ran] { *ran = true; });
  }
};

TEST(QtMainExecutor, JobsPostedWhileItsPendingJobsAreDroppedAreDroppedToo) {
  bool ran = false;
  {
    QtMainExecutor executor;
    auto now = std::make_shared<PostsWhenDestroyed>(PostsWhenDestroyed{&executor, &ran});
    auto later = std::make_shared<PostsWhenDestroyed>(PostsWhenDestroyed{&executor, &ran});
    executor.post([now] { *now->ran = true; });
    executor.postAfter(1, [later] { *later->ran = true; });
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtMainExecutor, JobsStillPendingWhenTheExecutorGoesAreDropped) {
  bool ran = false;
  {
    QtMainExecutor executor;
    executor.post([&] { ran = true; });
    executor.postAfter(0.001, [&] { ran = true; });
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

// Qt gets a turn between two jobs: an event the first job queues runs before the second.
TEST(QtMainExecutor, RunsOneJobPerTurnOfQtsLoop) {
  QtMainExecutor executor;
  QEventLoop loop;
  std::vector<std::string> ran;
  executor.post([&] {
    ran.push_back("first job");
    QMetaObject::invokeMethod(&loop, [&] { ran.push_back("qt event"); }, Qt::QueuedConnection);
  });
  executor.post([&] {
    ran.push_back("second job");
    loop.quit();
  });
  runUntilQuit(loop);
  EXPECT_EQ(ran, (std::vector<std::string>{"first job", "qt event", "second job"}));
}

// A deadline earlier than the one the timer waits for, posted later, re-arms the timer.
TEST(QtMainExecutor, AnEarlierDeadlinePostedLaterIsNotHeldBackByALaterOne) {
  QtMainExecutor executor;
  QEventLoop loop;
  std::vector<std::string> ran;
  executor.postAfter(3600, [&] { ran.push_back("in an hour"); });
  // Queued behind the executor's own wake-up, which arms the timer for the hour.
  QMetaObject::invokeMethod(
      &loop,
      [&] {
        executor.postAfter(0.02, [&] {
          ran.push_back("soon");
          loop.quit();
        });
      },
      Qt::QueuedConnection);
  runUntilQuit(loop);
  EXPECT_EQ(ran, (std::vector<std::string>{"soon"}));
}

Task awaitsAnAnswer(std::function<void(int)>& answer, [[maybe_unused]] std::shared_ptr<int> frame) {
  auto ask = [&answer](std::function<void(int)> done) { answer = std::move(done); };
  const int value = co_await completion<int>(ask);
  ADD_FAILURE() << "resumed with " << value;
}

// The main loop closing under a task that waits for a callback frees the task at once; the
// answer that arrives later finds it gone instead of posting to the dead executor.
TEST(QtMainExecutor, ATaskWaitingForAnAnswerDiesWithTheExecutor) {
  std::function<void(int)> answer;
  auto frame = std::make_shared<int>(0);
  std::weak_ptr<int> frameAlive = frame;
  auto executor = std::make_unique<QtMainExecutor>();
  QEventLoop loop;
  auto handle = awaitsAnAnswer(answer, std::move(frame)).start(*executor);
  executor->post([&] { loop.quit(); });
  runUntilQuit(loop);
  ASSERT_TRUE(answer);
  executor.reset();
  EXPECT_TRUE(frameAlive.expired());
  EXPECT_TRUE(handle.isDone());
  std::thread([&] { answer(1); }).join();
  answer = nullptr;
}

}  // namespace
}  // namespace vantel
