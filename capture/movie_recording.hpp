#pragma once
// A recording of what a capture session shows, into movie files: what the caller gives it and
// what it hears back. The session writes the files as the video arrives, off the path of the
// live picture.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/image/frame.hpp"

namespace vantel {

// How a recording ended.
struct MovieRecordingEnd {
  // The files written, in order; each plays.
  std::vector<std::string> files;
  // The source's own sentence when it ended the recording (the phone was unplugged).
  std::optional<std::string> interruption;
  // The system's error number when a file could not be made or written (ENOSPC: disk full).
  int systemError = 0;
  // Any other failure, in French; empty when none.
  std::string failure;

  bool operator==(const MovieRecordingEnd&) const = default;
};

struct MovieRecording {
  // Part 1, then 2, 3…: a new file begins when the picture changes size (the phone turned),
  // since a movie track keeps one size. Makes a new file for the part (never an existing
  // one) and gives its path, or the system's error number.
  std::function<std::variant<std::string, int>(int part)> openFile;
  // Once, on any thread, when the recording ends: stopped, or on its own (the stream ended,
  // the disk is full).
  std::function<void(const MovieRecordingEnd& end)> ended;
};

// Records raw pictures (a grabber's) by encoding them, for sessions that cannot record on
// their own; made per recording by the capture platform. The recording's first part begins
// with the first picture.
class FrameRecorder {
 public:
  virtual ~FrameRecorder() = default;
  // On the frame queue, each picture as it arrives; never waits.
  virtual void append(const std::shared_ptr<const Frame>& frame) = 0;
  // Ends the recording: its files are finished and `ended` called.
  virtual void finish() = 0;
};

}  // namespace vantel
