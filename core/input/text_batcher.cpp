/*
 * Batches text on the executor: append posts the text, appendOnQueue adds it to the buffer and
 * restarts one delayed deliver, and deliver hands the whole buffer to flush.
 */
#include "core/input/text_batcher.hpp"

#include <cmath>

namespace vantel {

std::shared_ptr<TextBatcher> TextBatcher::create(double interval, Executor& queue, Flush flush) {
  return std::shared_ptr<TextBatcher>(new TextBatcher(interval, queue, std::move(flush)));
}

TextBatcher::TextBatcher(double interval, Executor& queue, Flush flush)
    : interval_(std::isfinite(interval) && interval > 0 ? interval : 0),
      queue_(queue),
      flush_(std::move(flush)) {}

TextBatcher::~TextBatcher() { pending_.cancel(); }

void TextBatcher::append(std::string text) {
  queue_.post(weakJob(weak_from_this(), [text = std::move(text)](TextBatcher& self) mutable {
    self.appendOnQueue(std::move(text));
  }));
}

void TextBatcher::appendOnQueue(std::string text) {
  buffer_ += text;
  // Cancelling the pending timer first leaves at most one delivery waiting, and each append pushes
  // it back by interval_.
  pending_.cancel();
  pending_ = queue_.postAfter(interval_, weakJob(weak_from_this(), [](TextBatcher& self) { self.deliver(); }));
}

void TextBatcher::deliver() {
  pending_ = {};
  std::string text;
  text.swap(buffer_);
  if (!text.empty() && flush_) flush_(std::move(text));
}

}  // namespace vantel
