#!/usr/bin/env python3
"""What a start, a live window and a quit cost: `vantel --simulate` beside a plain Qt Quick
window showing one phone-sized picture (plain_window), in the same run and under the same load.

For each program and run it measures, on a private X server (Xvfb with openbox) or nested weston:
  first frame  from the spawn to the line that says the picture is on screen;
  RSS          resident memory once live, after `--settle` seconds (and the peak, VmHWM);
  window gone  from SIGTERM until the window is unmapped or destroyed (X11 only);
  exit         from SIGTERM until the process has been reaped;
  CPU at quit  processor time the process spent after SIGTERM.
Vantel runs warm (one home, started once before measuring) and cold (a fresh HOME and XDG
folders each run: GStreamer's registry, Qt's caches and the settings made anew).

  bench/window/window_bench.py --build build/release [--runs 5] [--wayland] [--opengl] [--before OTHER]

Times are wall-clock: give the machine's load beside them (printed before and after), and
compare with the plain window of the same run, not with another day's figures.
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

VANTEL_MARKER = "The phone's picture is on screen"
PLAIN_MARKER = "first frame"


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class XServer:
    """Xvfb on a display it picks itself, openbox on it when installed."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            byte = os.read(read_end, 1)
            if not byte:
                raise RuntimeError("Xvfb did not start")
            number += byte
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.manager = None
        if shutil.which("openbox"):
            self.manager = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=self.display),
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                probe = subprocess.run(["xprop", "-root", "-display", self.display, "_NET_SUPPORTING_WM_CHECK"],
                                       capture_output=True, text=True)
                if "window id" in probe.stdout:
                    break
                time.sleep(0.05)

    def stop(self):
        for process in (self.manager, self.server):
            if process is not None:
                process.terminate()
                process.wait()


class Weston:
    """Weston's pixman renderer nested in the X server, on a socket of its own."""

    def __init__(self, x):
        self.runtime = tempfile.mkdtemp(prefix="vantel-bench-wayland-")
        self.socket = "vantel-bench"
        env = dict(os.environ, DISPLAY=x.display, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--idle-time=0", "--socket=" + self.socket,
             "--width=1920", "--height=1080"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        path = os.path.join(self.runtime, self.socket)
        deadline = time.monotonic() + 30
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(path):
            raise RuntimeError("weston did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class WindowWatch:
    """Whether a client's top-level X window is still mapped, asked of the server directly:
    a process per poll would itself cost the milliseconds measured."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        # A destroyed window answers BadWindow: that is "gone", not a reason to exit.
        self.handler = handler_type(lambda display, event: 0)
        self.x.XSetErrorHandler(self.handler)
        self.display = self.x.XOpenDisplay(display.encode())

    def mapped(self, window):
        attributes = (ctypes.c_byte * 256)()  # XWindowAttributes, map_state at offset 92 on x86-64
        if not self.x.XGetWindowAttributes(self.display, window, attributes):
            return False
        return ctypes.c_int.from_buffer(attributes, 92).value == 2  # IsViewable

    @staticmethod
    def find(display, pid):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
        windows = [int(line) for line in found.stdout.split()]
        return windows[0] if windows else None


def cpu_seconds(pid):
    """The process's and its reaped children's (GStreamer's plugin scanner): wait4 counts both."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) / os.sysconf("SC_CLK_TCK")


def memory(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(value.split()[0]) / 1024
    return values.get("VmRSS", 0.0), values.get("VmHWM", 0.0)


def fresh_home(root):
    home = tempfile.mkdtemp(prefix="home-", dir=root)
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_RUNTIME_DIR": runtime}


def measure(command, marker, env, settle, limit, x_display, verbose=False):
    """One start, live period and quit. Returns a dict of figures, or the reason it failed."""
    lines = []
    seen = threading.Event()
    result = {}
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, errors="replace")

    def read():
        for line in process.stderr:
            lines.append(line.rstrip())
            if verbose:
                print("%7.0f ms  %s" % ((time.monotonic() - start) * 1000, line.rstrip()), file=sys.stderr)
            if marker in line and not seen.is_set():
                result["first frame"] = time.monotonic() - start
                seen.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    if not seen.wait(limit):
        process.kill()
        process.wait()
        return {"error": "no first frame within %gs; last lines: %s" % (limit, " | ".join(lines[-5:]))}
    time.sleep(settle)
    if process.poll() is not None:
        return {"error": "exited while live: " + " | ".join(lines[-5:])}
    result["RSS"], result["peak RSS"] = memory(process.pid)
    window = WindowWatch.find(x_display, process.pid) if x_display else None
    watch = WindowWatch(x_display) if window else None
    gone = []

    def poll_window():
        while process.returncode is None:
            if not watch.mapped(window):
                gone.append(time.monotonic())
                return
            time.sleep(0.001)

    cpu_before = cpu_seconds(process.pid)
    terminated = time.monotonic()
    process.send_signal(signal.SIGTERM)
    poller = threading.Thread(target=poll_window, daemon=True) if watch else None
    if poller:
        poller.start()
    _, status, usage = os.wait4(process.pid, 0)
    exited = time.monotonic()
    process.returncode = os.waitstatus_to_exitcode(status)
    if poller:
        poller.join(1)
    result["exit"] = exited - terminated
    result["CPU at quit"] = usage.ru_utime + usage.ru_stime - cpu_before
    if gone:
        result["window gone"] = gone[0] - terminated
    if process.returncode != 0:
        result["error"] = "exit status %d" % process.returncode
    reader.join(2)
    return result


def summary(name, runs, keys):
    row = [name.ljust(14)]
    for key in keys:
        values = [run[key] for run in runs if key in run]
        if not values:
            row.append("-".rjust(22))
            continue
        scale, unit = (1, "MB") if "RSS" in key else (1000, "ms")
        median = statistics.median(values) * scale
        row.append(("%.0f %s [%.0f-%.0f]" % (median, unit, min(values) * scale, max(values) * scale)).rjust(22))
    return "".join(row)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release", help="the build folder (ui/vantel, bench/window/plain_window)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds live before memory is read")
    parser.add_argument("--limit", type=float, default=60.0, help="seconds a first frame may take before a run fails")
    parser.add_argument("--wayland", action="store_true", help="nested weston instead of X11")
    parser.add_argument("--opengl", action="store_true", help="Qt's OpenGL renderer (llvmpipe) instead of software")
    parser.add_argument("--before", metavar="BUILD", help="another build's vantel, measured in the same runs")
    parser.add_argument("--verbose", action="store_true", help="each program's output, stamped with its time")
    parser.add_argument("--only", choices=["plain", "warm", "cold"], action="append", help="measure only these")
    options = parser.parse_args()

    vantel = os.path.abspath(os.path.join(options.build, "ui/vantel"))
    plain = os.path.abspath(os.path.join(options.build, "bench/window/plain_window"))
    for program in (vantel, plain):
        if not os.access(program, os.X_OK):
            sys.exit("missing %s: build the vantel and plain_window targets" % program)

    root = tempfile.mkdtemp(prefix="vantel-window-bench-")
    x = XServer()
    weston = Weston(x) if options.wayland else None
    try:
        base = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "GST_", "WAYLAND_", "XDG_"))}
        base["DISPLAY"] = x.display
        if weston:
            base.update(WAYLAND_DISPLAY=weston.socket, QT_QPA_PLATFORM="wayland")
        else:
            base["QT_QPA_PLATFORM"] = "xcb"
        if not options.opengl:
            base["QT_QUICK_BACKEND"] = "software"
        warm_home = fresh_home(root)

        def environment(home):
            env = dict(base, **home)
            if weston:
                # The compositor's socket lives in its own runtime folder.
                env["WAYLAND_DISPLAY"] = os.path.join(weston.runtime, weston.socket)
            return env

        cases = [("plain", [plain], PLAIN_MARKER, lambda: warm_home),
                 ("vantel warm", [vantel, "--simulate"], VANTEL_MARKER, lambda: warm_home),
                 ("vantel cold", [vantel, "--simulate"], VANTEL_MARKER, lambda: fresh_home(root))]
        if options.before:
            before = os.path.abspath(os.path.join(options.before, "ui/vantel"))
            before_home = fresh_home(root)
            cases += [("before warm", [before, "--simulate"], VANTEL_MARKER, lambda: before_home),
                      ("before cold", [before, "--simulate"], VANTEL_MARKER, lambda: fresh_home(root))]
        wanted = options.only or ["plain", "warm", "cold"]
        cases = [case for case in cases if case[0].split()[-1] in wanted]
        x_display = None if weston else x.display

        print("load before: %s; %s, %s renderer, %d runs, %d cores" %
              (load_average(), "Wayland (weston, nested)" if weston else "X11 (Xvfb, openbox)",
               "OpenGL" if options.opengl else "software", options.runs, len(os.sched_getaffinity(0))))
        # Warms the shared home and the page cache: the first start of a build is neither.
        for name, command, marker, home in cases:
            measure(command, marker, environment(home()), 0.5, options.limit, x_display)
        results = {name: [] for name, *_ in cases}
        for _ in range(options.runs):
            # Interleaved, so that a change of load falls on every program alike.
            for name, command, marker, home in cases:
                figures = measure(command, marker, environment(home()), options.settle, options.limit, x_display,
                                  options.verbose)
                if "error" in figures:
                    print("%s: %s" % (name, figures["error"]), file=sys.stderr)
                results[name].append(figures)
        print("load after:  %s" % load_average())
        keys = ["first frame", "RSS", "peak RSS", "window gone", "exit", "CPU at quit"]
        print("".ljust(14) + "".join(key.rjust(22) for key in keys) + "   (median [min-max])")
        for name, runs in results.items():
            print(summary(name, runs, keys))
        if "plain" in results:
            print("ratios to the plain window (medians):")
            for name, runs in results.items():
                if name == "plain":
                    continue
                ratios = []
                for key in keys:
                    mine = [run[key] for run in runs if key in run]
                    theirs = [run[key] for run in results["plain"] if key in run]
                    if mine and theirs and statistics.median(theirs) > 0:
                        ratios.append("%s %.1f" % (key, statistics.median(mine) / statistics.median(theirs)))
                print("  %s: %s" % (name, ", ".join(ratios)))
    finally:
        if weston:
            weston.stop()
        x.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
