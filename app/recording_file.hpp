#pragma once
// Screen recordings: "Vantel 2025-03-14 à 09.05.07.mp4", named like screenshots from the time
// the recording began. The phone turning starts the next part of the same recording, in
// "… – partie 2.mp4", then 3… Each file is made new, never over an existing one: a taken name
// becomes "… (2).mp4", then "… (3).mp4".

#include <string>
#include <variant>

#include "capture/movie_recording.hpp"

namespace vantel::RecordingFile {

// The empty new file for `part` (1 for the first) in `folder`, created when missing: its
// path, or the system's error number.
std::variant<std::string, int> create(const std::string& folder, const std::string& baseName, int part);

// The time a recording has run, as the chrome shows it: "0:07", "12:34", "1:02:03".
std::string elapsedText(double seconds);

// What the user reads when a recording ended: the file it left, or what went wrong.
std::string endText(const MovieRecordingEnd& end);

}  // namespace vantel::RecordingFile
