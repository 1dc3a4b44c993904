#pragma once
// Qt's waits with their limits scaled for the machine the suites run on
// (TestTime): a window that is exposed in a moment on an idle desktop takes
// seconds on two busy cores or under a sanitizer. The limits given are the
// idle-machine ones, as Qt's own defaults are.

#include <QTest>
#include <QWindow>

#include "tests/fixtures/eventually.hpp"

namespace vantel::QtWait {

template <typename Condition>
bool until(Condition condition, int milliseconds = 5000) {
  return QTest::qWaitFor(condition, TestTime::scaledMilliseconds(milliseconds));
}

inline bool exposed(QWindow *window, int milliseconds = 5000) {
  return QTest::qWaitForWindowExposed(
      window, TestTime::scaledMilliseconds(milliseconds));
}

inline bool active(QWindow *window, int milliseconds = 5000) {
  return QTest::qWaitForWindowActive(
      window, TestTime::scaledMilliseconds(milliseconds));
}

} // namespace vantel::QtWait
