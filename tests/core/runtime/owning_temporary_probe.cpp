// Must not compile: an owning temporary inside co_await is destroyed twice by g++ 12 (a
// double free under ASan). The build of this file is expected to stop at the static_assert
// of blocking() and of completion().
#include <memory>
#include <string>

#include "core/runtime/manual_loop.hpp"
#include "core/runtime/task.hpp"

namespace vantel {

Task ownsTemporaries(Executor& background, std::size_t& total) {
  auto shared = std::make_shared<std::string>(64, 's');
  const std::size_t a = co_await blocking(background, [shared] { return shared->size(); });
  const std::size_t b = co_await completion<std::size_t>([text = std::string(64, 't')](auto done) { done(text.size()); });
  total = a + b;
}

}  // namespace vantel

int main() {
  vantel::ManualLoop loop;
  std::size_t total = 0;
  auto handle = vantel::ownsTemporaries(loop, total).start(loop);
  loop.runUntilIdle();
  return total == 128 && handle.isDone() ? 0 : 1;
}
