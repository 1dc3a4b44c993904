// Frames of tasks whose executor or owner dies while they wait. The executors and owners are
// allocated on their own, so that a frame touching one after its death fails under ASan.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/runtime/manual_loop.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {
namespace {

using namespace std::chrono_literals;

// Runs `fn` when it goes out of scope: the guards a session puts on its own flags.
struct ScopeExit {
  std::function<void()> fn;
  ~ScopeExit() { fn(); }
};

// A flag raised from any thread and waited for with a deadline; the test fails rather than
// hangs when it never comes.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

enum class Wait { delay, completionAnswered, completionDropped, blockingRunning, blockingQueued };

struct Waiting {
  Executor* background = nullptr;
  std::function<void(int)> answer;  // the completion's callback, once asked
  Latch started;                    // the blocking function has begun
  Latch release;                    // lets it return
  bool ran = false;                 // the blocking function ran
};

// `frame` is a parameter: it dies with the frame. `diedOn` records the thread that ran the
// locals' destructors.
Task waits(Wait kind, Waiting& w, std::thread::id& diedOn, [[maybe_unused]] std::shared_ptr<int> frame) {
  ScopeExit witness{[&diedOn] { diedOn = std::this_thread::get_id(); }};
  if (kind == Wait::delay) {
    const bool waited = co_await delay(10);
    ADD_FAILURE() << "resumed after " << waited;
  } else if (kind == Wait::completionAnswered || kind == Wait::completionDropped) {
    auto ask = [&w](std::function<void(int)> done) { w.answer = std::move(done); };
    const int answer = co_await completion<int>(ask);
    ADD_FAILURE() << "resumed with " << answer;
  } else {
    auto work = [&w] {
      w.ran = true;
      w.started.open();
      EXPECT_TRUE(w.release.wait());
      return 1;
    };
    const int result = co_await blocking(*w.background, work);
    ADD_FAILURE() << "resumed with " << result;
  }
}

TEST(TaskLifetime, AnExecutorDestroyedWhileATaskWaitsDestroysTheFrameWithoutResumingIt) {
  for (const Wait kind : {Wait::delay, Wait::completionAnswered, Wait::completionDropped, Wait::blockingRunning,
                          Wait::blockingQueued}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ThreadQueue background("vtl.test.background");
    Waiting w;
    w.background = &background;
    Latch queueHeld;
    if (kind == Wait::blockingQueued) {
      background.post([&] { EXPECT_TRUE(queueHeld.wait()); });  // the function waits behind this
    }
    auto home = std::make_unique<ManualLoop>("vtl.test.home");
    auto frame = std::make_shared<int>(0);
    std::weak_ptr<int> frameAlive = frame;
    std::thread::id diedOn;
    auto handle = waits(kind, w, diedOn, std::move(frame)).start(*home);
    home->runUntilIdle();
    if (kind == Wait::blockingRunning) {
      ASSERT_TRUE(w.started.wait());
    }

    // A function running in the frame is waited for, and the frame then dies on the thread
    // that destroys its executor, never on the background thread.
    std::thread::id destroyer;
    std::thread destroying([&] {
      destroyer = std::this_thread::get_id();
      home.reset();
    });
    if (kind == Wait::blockingRunning) w.release.open();
    destroying.join();
    EXPECT_TRUE(frameAlive.expired());
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(diedOn, destroyer);

    // What reaches the task afterwards finds it gone: no post to the dead executor.
    if (kind == Wait::completionAnswered) {
      std::thread([&] { w.answer(5); }).join();
    }
    if (kind == Wait::completionDropped) {
      std::thread([&] { w.answer = nullptr; }).join();
    }
    if (kind == Wait::blockingQueued) {
      queueHeld.open();
      background.flush();
      EXPECT_FALSE(w.ran) << "the blocking function ran for a task already gone";
    }
  }
}

Task answeredOnce(std::function<void(int)>& answer, Latch& asked, int& result, [[maybe_unused]] std::shared_ptr<int> frame) {
  auto ask = [&](std::function<void(int)> done) {
    answer = std::move(done);
    asked.open();
  };
  result = co_await completion<int>(ask);
}

// The answer races with the home queue's destruction: the task either comes back before the
// queue closes or dies with it, exactly once, and nothing touches the queue afterwards.
TEST(TaskLifetime, AnAnswerRacingItsExecutorsDestructionResumesOrFreesTheTaskOnce) {
  for (int round = 0; round < 200; ++round) {
    auto home = std::make_unique<ThreadQueue>("vtl.test.home");
    std::function<void(int)> answer;
    Latch asked;
    int result = 0;
    auto frame = std::make_shared<int>(0);
    std::weak_ptr<int> frameAlive = frame;
    auto handle = answeredOnce(answer, asked, result, std::move(frame)).start(*home);
    ASSERT_TRUE(asked.wait());
    std::thread answering([&] { answer(7); });
    home.reset();
    answering.join();
    answer = nullptr;
    EXPECT_TRUE(frameAlive.expired());
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(result == 0 || result == 7);
  }
}

// A session-like owner: a flag that the task raises and a guard in the frame lowers, and the
// scope as its last member.
struct Session {
  bool calibrating = false;
  int* lowered;  // counts the guard's runs, outside the owner
  TaskScope tasks;
  // Races (under TSan) with a guard run on another thread while the owner dies.
  ~Session() { calibrating = false; }
};

Task calibrate(Session* session, Wait kind, Waiting& w) {
  session->calibrating = true;
  ScopeExit guard{[session] {
    session->calibrating = false;
    ++*session->lowered;
  }};
  if (kind == Wait::delay) {
    const bool waited = co_await delay(10);
    ADD_FAILURE() << "resumed after " << waited;
  } else if (kind == Wait::completionAnswered) {
    auto ask = [&w](std::function<void(int)> done) { w.answer = std::move(done); };
    const int answer = co_await completion<int>(ask);
    ADD_FAILURE() << "resumed with " << answer;
  } else {
    auto work = [&w] {
      w.started.open();
      EXPECT_TRUE(w.release.wait());
      return 1;
    };
    const int result = co_await blocking(*w.background, work);
    ADD_FAILURE() << "resumed with " << result;
  }
}

TEST(TaskLifetime, AScopedTasksGuardOnItsOwnerRunsWhileTheOwnerStillExists) {
  for (const Wait kind : {Wait::delay, Wait::completionAnswered, Wait::blockingRunning}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ThreadQueue background("vtl.test.background");
    ManualLoop loop;
    Waiting w;
    w.background = &background;
    int lowered = 0;
    std::shared_ptr<Session> session(new Session{false, &lowered, {}});
    auto handle = calibrate(session.get(), kind, w).start(loop, std::weak_ptr<Session>(session), session->tasks);
    loop.runUntilIdle();
    ASSERT_TRUE(session->calibrating);
    if (kind == Wait::blockingRunning) {
      // The owner's destruction waits for the function using the frame, then frees it.
      ASSERT_TRUE(w.started.wait());
      std::thread releasing([&] { w.release.open(); });
      session.reset();
      releasing.join();
    } else {
      session.reset();
    }
    EXPECT_EQ(lowered, 1);
    EXPECT_TRUE(handle.isDone());
    if (kind == Wait::completionAnswered) w.answer(3);
    background.flush();
    loop.advance(20);
    EXPECT_EQ(lowered, 1);
  }
}

Task calibratesAgainAndAgain(Session* session, int& raised) {
  for (;;) {
    session->calibrating = true;
    ++raised;
    ScopeExit guard{[session] {
      session->calibrating = false;
      ++*session->lowered;
    }};
    const bool waited = co_await delay(0);
    if (!waited) co_return;
  }
}

// The owner dies on one thread while its task's steps come and go on another: whether the
// death falls between steps or while a resumption checks the owner, the guard runs before the
// owner's members go.
TEST(TaskLifetime, AnOwnerDyingOnAnotherThreadThanItsTasksNeverOutlivesTheirGuards) {
  for (int round = 0; round < 200; ++round) {
    ThreadQueue home("vtl.test.home");
    int raised = 0, lowered = 0;
    std::shared_ptr<Session> session(new Session{false, &lowered, {}});
    auto handle = calibratesAgainAndAgain(session.get(), raised).start(home, std::weak_ptr<Session>(session), session->tasks);
    for (int step = 0; step < round % 7; ++step) home.flush();
    session.reset();
    home.flush();
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(lowered, raised);
  }
}

}  // namespace
}  // namespace vantel
