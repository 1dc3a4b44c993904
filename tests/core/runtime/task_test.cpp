#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/manual_loop.hpp"
#include "core/runtime/task.hpp"
#include "core/runtime/thread_queue.hpp"

namespace vantel {
namespace {

struct Journal {
  ManualLoop* loop;
  Instant start;
  std::vector<std::pair<std::string, double>> entries;
  void add(std::string what) { entries.emplace_back(std::move(what), toSeconds(loop->now() - start)); }
};

Task waitsTwice(Journal& journal, double first, double second) {
  journal.add("begin");
  const bool a = co_await delay(first);
  journal.add(a ? "first done" : "first cancelled");
  const bool b = co_await delay(second);
  journal.add(b ? "second done" : "second cancelled");
}

using Entries = std::vector<std::pair<std::string, double>>;

TEST(Task, StartsOnItsExecutorAndWaitsExactDurations) {
  ManualLoop loop;
  Journal journal{&loop, loop.now(), {}};
  auto handle = waitsTwice(journal, 0.5, 2.5).start(loop);
  EXPECT_TRUE(journal.entries.empty());  // the first step is posted
  loop.advance(10);
  EXPECT_EQ(journal.entries, (Entries{{"begin", 0}, {"first done", 0.5}, {"second done", 3.0}}));
  EXPECT_TRUE(handle.isDone());
  EXPECT_FALSE(handle.isCancelled());
}

TEST(Task, CancelDuringAWaitEndsItEarlyAndLaterWaitsReturnAtOnce) {
  ManualLoop loop;
  Journal journal{&loop, loop.now(), {}};
  auto handle = waitsTwice(journal, 5, 5).start(loop);
  loop.advance(1.25);
  handle.cancel();
  loop.runUntilIdle();
  EXPECT_EQ(journal.entries,
            (Entries{{"begin", 0}, {"first cancelled", 1.25}, {"second cancelled", 1.25}}));
  EXPECT_TRUE(handle.isDone());
  loop.advance(10);  // the abandoned timer does nothing
  EXPECT_EQ(journal.entries.size(), 3u);
}

TEST(Task, CancelBeforeTheFirstStepStillRunsItWithCancelledWaits) {
  ManualLoop loop;
  Journal journal{&loop, loop.now(), {}};
  auto handle = waitsTwice(journal, 5, 5).start(loop);
  handle.cancel();
  loop.runUntilIdle();
  EXPECT_EQ(journal.entries, (Entries{{"begin", 0}, {"first cancelled", 0}, {"second cancelled", 0}}));
}

Task waitsUntilCancelled() {
  for (;;) {
    const bool waited = co_await delay(0);
    if (!waited) co_return;
  }
}

TEST(Task, CancelFromAnotherThreadRacingTheTimerAlwaysEndsTheWait) {
  ThreadQueue home("vtl.test.task");
  for (int i = 0; i < 300; ++i) {
    auto handle = waitsUntilCancelled().start(home);
    for (int spin = 0; spin < i % 50; ++spin) std::this_thread::yield();
    handle.cancel();
    // The step running when the cancellation lands may still post the timer that ends the
    // wait; once it has finished, whatever ends the task is queued.
    home.flush();
    home.flush();
    EXPECT_TRUE(handle.isDone()) << i;
  }
}

struct Owner {
  int steps = 0;
};

Task ownedSteps(Owner* owner, [[maybe_unused]] std::shared_ptr<int> guard) {
  owner->steps++;
  co_await delay(1);
  owner->steps++;  // never reached once the owner is gone
  co_await delay(1);
  owner->steps++;
}

TEST(Task, DoesNothingOnceItsWeaklyHeldOwnerIsGone) {
  ManualLoop loop;
  auto owner = std::make_shared<Owner>();
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> frameAlive = guard;
  auto handle = ownedSteps(owner.get(), std::move(guard)).start(loop, std::weak_ptr<Owner>(owner));
  loop.advance(0.5);
  EXPECT_EQ(owner->steps, 1);
  owner.reset();  // the coroutine holds a raw pointer: it must not run again
  loop.advance(5);
  EXPECT_TRUE(handle.isDone());
  EXPECT_TRUE(frameAlive.expired());  // the coroutine frame was destroyed, not leaked
}

TEST(Task, OwnerGoneBeforeStartMeansNoStepRuns) {
  ManualLoop loop;
  auto owner = std::make_shared<Owner>();
  Owner* raw = owner.get();
  auto handle = ownedSteps(raw, nullptr).start(loop, std::weak_ptr<Owner>(owner));
  owner.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(handle.isDone());
}

struct Model {
  std::shared_ptr<Owner> session;
};

struct WatchedOwner : Owner {
  bool* destroyed;
  explicit WatchedOwner(bool* flag) : destroyed(flag) {}
  ~WatchedOwner() { *destroyed = true; }
};

Task endsItsOwnSession(Model& model, bool& destroyed, bool& aliveAfterRelease) {
  co_await delay(1);
  model.session.reset();  // the step drops the last outside reference to its owner
  aliveAfterRelease = !destroyed;
}

TEST(Task, OwnerOutlivesTheStepThatReleasesIt) {
  ManualLoop loop;
  bool destroyed = false, aliveAfterRelease = false;
  Model model{std::make_shared<WatchedOwner>(&destroyed)};
  auto handle = endsItsOwnSession(model, destroyed, aliveAfterRelease).start(loop, std::weak_ptr<Owner>(model.session));
  loop.advance(1);
  EXPECT_TRUE(aliveAfterRelease);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(handle.isDone());
}

Task blockingRoundTrip(Executor& background, std::vector<std::string>& log, Executor& home) {
  log.push_back(home.isCurrent() ? "home" : "elsewhere");
  const int value = co_await blocking(background, [&] {
    log.push_back(background.isCurrent() ? "background" : "elsewhere");
    return 42;
  });
  log.push_back(home.isCurrent() ? "home " + std::to_string(value) : "elsewhere");
  co_await blocking(background, [] {});
  log.push_back("void");
}

TEST(Task, BlockingCallRunsInTheBackgroundAndComesBack) {
  ManualLoop loop;
  ThreadQueue background("vtl.test.blocking");
  std::vector<std::string> log;
  auto handle = blockingRoundTrip(background, log, loop).start(loop);
  for (int i = 0; i < 10000 && !handle.isDone(); ++i) {
    background.flush();
    loop.runUntilIdle();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"home", "background", "home 42", "void"}));
}

// Owning function objects, named before the co_await: nothing is copied, moved from or
// destroyed twice (under ASan a double free fails the test), every count ends where it began.
Task ownsItsFunctions(Executor& background, std::shared_ptr<std::string> shared, std::string& result) {
  auto measure = [shared, text = std::string(40, 't')] { return *shared + ":" + std::to_string(text.size()); };
  std::function<std::string()> wrapped = [shared] { return shared->substr(0, 3); };
  auto ask = [shared](std::function<void(std::string)> done) { done(*shared + "!"); };
  const std::string measured = co_await blocking(background, measure);
  const std::string prefix = co_await blocking(background, wrapped);
  const std::string answered = co_await completion<std::string>(ask);
  result = measured + " " + prefix + " " + answered;
}

TEST(Task, OwningFunctionsNamedBeforeTheAwaitKeepTheirCaptures) {
  ManualLoop loop;
  auto shared = std::make_shared<std::string>("shared value long enough to live on the heap");
  std::string result;
  auto handle = ownsItsFunctions(loop, shared, result).start(loop);
  EXPECT_EQ(shared.use_count(), 2);  // the unstarted frame holds its parameter
  loop.runUntilIdle();
  ASSERT_TRUE(handle.isDone());
  EXPECT_EQ(result, *shared + ":40 sha " + *shared + "!");
  EXPECT_EQ(shared.use_count(), 1);
}

Task awaitsCompletion(std::function<void(int)>& pending, int& result, [[maybe_unused]] std::shared_ptr<int> guard) {
  result = co_await completion<int>([&](std::function<void(int)> done) { pending = std::move(done); });
}

TEST(Task, CompletionResumesOnceOnTheTaskExecutorFromAnyThread) {
  ManualLoop loop;
  std::function<void(int)> pending;
  int result = 0;
  auto handle = awaitsCompletion(pending, result, nullptr).start(loop);
  loop.runUntilIdle();
  ASSERT_TRUE(pending);
  std::thread([&] {
    pending(7);
    pending(8);  // only the first answer counts
  }).join();
  EXPECT_EQ(result, 0);
  loop.runUntilIdle();
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(handle.isDone());
}

// Notes whether the coroutine's locals die on the task's executor.
struct DiesOn {
  Executor& executor;
  bool& atHome;
  ~DiesOn() { atHome = executor.isCurrent(); }
};

Task awaitsAnswer(Executor& home, std::function<void(int)>& pending, bool& diedAtHome) {
  DiesOn witness{home, diedAtHome};
  co_await completion<int>([&](std::function<void(int)> done) { pending = std::move(done); });
  ADD_FAILURE() << "resumed without an answer";
}

TEST(Task, CompletionNeverAnsweredDestroysTheTaskOnItsExecutorInsteadOfLeakingIt) {
  ManualLoop loop;
  std::function<void(int)> pending;
  bool diedAtHome = false;
  auto handle = awaitsAnswer(loop, pending, diedAtHome).start(loop);
  loop.runUntilIdle();
  std::thread([&] { pending = nullptr; }).join();  // say, a client torn down on its own thread
  loop.runUntilIdle();
  EXPECT_TRUE(handle.isDone());
  EXPECT_TRUE(diedAtHome);
}

TEST(Task, UnstartedTaskIsDestroyedWithItsObject) {
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> frameAlive = guard;
  {
    std::function<void(int)> pending;
    int result = 0;
    auto task = awaitsCompletion(pending, result, std::move(guard));
  }
  EXPECT_TRUE(frameAlive.expired());
}

TEST(Task, PendingTaskDiesWithItsLoop) {
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> frameAlive = guard;
  Owner owner;
  {
    ManualLoop loop;
    ownedSteps(&owner, std::move(guard)).start(loop);
    loop.runUntilIdle();
    EXPECT_EQ(owner.steps, 1);
  }
  EXPECT_TRUE(frameAlive.expired());
}

TEST(Cancellation, CallbacksRunOnceAndALateOneRunsAtOnce) {
  Cancellation cancellation;
  std::vector<std::string> ran;
  const auto kept = cancellation.onCancel([&] { ran.push_back("kept"); });
  const auto removed = cancellation.onCancel([&] { ran.push_back("removed"); });
  EXPECT_NE(kept, 0u);
  cancellation.removeCallback(removed);
  cancellation.cancel();
  cancellation.cancel();
  EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
  std::thread::id ranOn;
  EXPECT_EQ(cancellation.onCancel([&] { ranOn = std::this_thread::get_id(); }), 0u);
  EXPECT_EQ(ranOn, std::this_thread::get_id());  // already cancelled: at once, on this thread
  cancellation.cancel();
  EXPECT_EQ(ran.size(), 1u);
}

// The owner lives in its own allocation, so that once it is gone nothing of it is left: a
// step run on a dead owner is a use-after-free under ASan as well as a wrong count.
struct CountedOwner {
  int* steps;
};

Task countsOnItsOwner(CountedOwner* owner) {
  for (int i = 0; i < 3; ++i) {
    ++*owner->steps;
    const bool waited = co_await delay(1);
    if (!waited) co_return;
  }
}

TEST(Task, EveryLaterStepChecksItsOwner) {
  for (int dropAfter = 1; dropAfter <= 3; ++dropAfter) {
    ManualLoop loop;
    int steps = 0;
    std::shared_ptr<CountedOwner> owner(new CountedOwner{&steps});
    auto handle = countsOnItsOwner(owner.get()).start(loop, std::weak_ptr<CountedOwner>(owner));
    loop.runUntilIdle();
    loop.advance(dropAfter - 1);
    EXPECT_EQ(steps, dropAfter);
    owner.reset();
    loop.advance(10);
    EXPECT_EQ(steps, dropAfter) << "a step ran after its owner was gone";
    EXPECT_TRUE(handle.isDone());
  }
}

TEST(TaskDeathTest, StartingOnAPoolOfSeveralThreadsStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ThreadPool pool("vtl.test.pool", 2);
        waitsUntilCancelled().start(pool);
      },
      "Task started on vtl.test.pool, whose jobs run in parallel");
}

}  // namespace
}  // namespace vantel
