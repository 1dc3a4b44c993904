// The sanitizers read these from the test executable itself. They cover GStreamer's own
// libraries only; everything in our code is still checked.

extern "C" {

// The pulse device provider leaks its context when it probes without a sound server.
const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

// GLib's locks are futexes, and GStreamer's buffer pools hand buffers back through atomics in
// uninstrumented code: the thread sanitizer sees neither. So memory handed between their
// threads looks raced, and so does a recycled buffer that the source fills again (a copy in
// libgstvideo) after our last read of it. Only reports with one side inside those libraries
// are skipped; races between our own threads still fail.
const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\nrace:libgstreamer-1.0.so\nrace:libgstvideo-1.0.so\n";
}

}
