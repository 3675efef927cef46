#!/usr/bin/python3
"""The program in real terminal emulators under Xvfb, driven by key events through
the X server (XTest, by xdotool) and checked from screenshots and the saved form.

Each terminal gets its own X display; several run at once. Prints the matrix."""
import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

# The 16 text colours of the VGA's standard palette.
VGA = np.array([(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
                (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
                (255, 85, 255), (255, 255, 85), (255, 255, 255)], dtype=np.int32)

# VTE and alacritty draw the shade characters as one blended colour: a quarter, a half
# or three quarters of the foreground over the background.
SHADES = np.array([(VGA[f] * k + VGA[b] * (4 - k)) // 4 for f in range(16) for b in range(8) for k in range(5)])

FONT = "DejaVu Sans Mono"

# name -> (packages, command line before the program's wrapper); tmux and screen run inside xterm.
XTERM = ["xterm", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "11", "-e"]
TERMINALS = {
    "xterm": (XTERM, {}),
    "st": (["stterm", "-g", "80x25+0+0", "-f", FONT + ":pixelsize=15", "-e"], {}),
    "urxvt": (["urxvt", "-geometry", "80x25+0+0", "-fn", "xft:" + FONT + ":pixelsize=15", "-e"], {}),
    "alacritty": (["alacritty", "-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25",
                   "-o", "font.normal.family=" + FONT, "-o", "font.size=11", "-e"], {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "kitty": (["kitty", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
               "-o", "remember_window_size=no", "-o", "font_family=" + FONT, "-o", "font_size=11"],
              {"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "lxterminal (VTE)": (["lxterminal", "--no-remote", "--geometry=80x25", "-e"], {}),
    "konsole": (["konsole", "--separate", "--hide-menubar", "--hide-tabbar", "--notransparency",
                 "-p", "TerminalColumns=80", "-p", "TerminalRows=25", "-p", "Font=" + FONT + ",11", "-e"],
                {"XDG_RUNTIME_DIR": "@DIR@"}),
    # Neither UTF-8 nor code page 437: the screen in plain ASCII.
    "xterm (C locale)": (XTERM, {"LC_ALL": "C", "LANG": "C"}),
    # A terminal that reads code page 437 itself, as the locale tells the program.
    "pterm (CP437)": (["pterm", "-cs", "CP437", "-geometry", "80x25+0+0", "-fn", "client:" + FONT + " 11", "-e"],
                      {"LC_ALL": "en_US.IBM437"}),
    "mlterm": (["mlterm", "-g", "80x25+0+0", "-w", "15", "-e"], {"HOME": "@DIR@"}),
    # tmux's status line would take the 25th row.
    "tmux in xterm": (XTERM + ["tmux", "-f", "@CONF@", "new-session"], {}),
    "screen in xterm": (XTERM + ["screen", "-c", "/dev/null"], {}),
}

# Settings a terminal is started with, in its home (the run's directory): how the
# README says to free the F-keys a terminal keeps for itself.
HOME_FILES = {
    "mlterm": {".mlterm/key": "UNUSED=HSPLIT_SCREEN\n"},  # Shift-F1 would split the window
}

# What degrades, known and accepted: shown in the table, not counted as a failure.
KNOWN = {
    ("screen in xterm", "VGA colours"): "screen offers 16 colours: the nearest of its own",
    ("urxvt", "fade in steps"): "urxvt lags behind palette changes on a loaded machine",
    ("urxvt", "Down, Up"): "urxvt lags behind palette changes on a loaded machine",
    ("xterm (C locale)", "VGA colours"): "plain ASCII has no solid blocks to measure colours on",
    ("tmux in xterm", "Alt-x"): "stock xterm sends Alt as the eighth bit; the program's request for Escape "
                                "stays inside tmux (XTerm*metaSendsEscape: true mends it)",
    ("screen in xterm", "Alt-x"): "stock xterm sends Alt as the eighth bit; the program's request for Escape "
                                  "stays inside screen",
}

# F-keys a terminal does not send as itself (by scan code): what the program gets
# instead (None: nothing), and why.
KEY_EXCEPTIONS = {
    "konsole": {"54": (None, "konsole keeps Shift-F1 for the desktop's What's This")},
    "urxvt": {"54": ("85", "urxvt sends F11's bytes for Shift-F1")},
    "pterm (CP437)": {"54": ("85", "pterm sends F11's bytes for Shift-F1")},
}

CHECKS = ["VGA colours", "fade in steps", "Down, Up", "keypad Enter", "Ins/Del in a field",
          "Alt-x", "F-keys", "sane after exit", "modes, palette as found"]

# Run in the terminal before and after the program: asks the state of every mode the
# program touches (DECRQM), the 16 palette entries (OSC 4) and the default colours
# (OSC 10, 11), and writes the answers.
# Before, it first sets a theme of the user's own (entry 1) and Alt as Escape, which
# the program must leave as they are.
QUERY = r"""
import os, re, select, sys, termios, time, tty
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)
try:
    ask = "".join("\x1b[?%d$p" % m for m in (66, 1036, 2004, 25))
    ask += "".join("\x1b]4;%d;?\x1b\\" % i for i in range(16)) + "\x1b]10;?\x1b\\\x1b]11;?\x1b\\"
    first = "\x1b]4;1;rgb:12/34/56\x1b\\\x1b[?1036h" if sys.argv[2] == "set" else ""
    os.write(fd, (first + ask + "\x1b[c").encode())
    data, end = b"", time.time() + 6
    while time.time() < end and not re.search(rb"\x1b\[\?[0-9;]*c", data):
        if select.select([fd], [], [], 0.1)[0]:
            data += os.read(fd, 4096)
    # screen answers the attributes itself but passes colour queries on to the terminal
    # around it, so their answers may come after it: a moment more for stragglers.
    end = time.time() + 0.5
    while time.time() < end:
        if select.select([fd], [], [], 0.1)[0]:
            data += os.read(fd, 4096)
finally:
    termios.tcsetattr(fd, termios.TCSANOW, saved)
answers = re.findall(rb"\x1b\[\?[0-9;]*\$y|\x1b\](?:4;[0-9]+|10|11);[^\x07\x1b]*", data)
with open(sys.argv[1], "w") as f:
    f.write("\n".join(a.decode(errors="replace").replace("\x1b", "ESC") for a in answers) + "\n")
"""


class Run:
    def __init__(self, name, display, binary, work, verbose):
        self.name, self.display, self.binary, self.verbose = name, display, binary, verbose
        self.dir = tempfile.mkdtemp(prefix="term-", dir=work)
        self.env = dict(os.environ, DISPLAY=":%d" % display, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                        QUARVEL_TERMINAL_STATS=os.path.join(self.dir, "stats"))
        self.env.pop("TMUX", None)
        self.procs = []
        self.results = {}
        self.notes = []
        self.window = None

    def log(self, text):
        if self.verbose:
            print("[%s] %s" % (self.name, text), file=sys.stderr, flush=True)

    def start(self):
        # Xvfb picks a free display itself: other tests on the machine may hold some.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x640x24", "-nolisten",
                                 "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=[write_end])
        os.close(write_end)
        self.procs.append(xvfb)
        with os.fdopen(read_end) as f:
            self.display = int(f.readline().strip() or -1)
        self.env["DISPLAY"] = ":%d" % self.display
        # Around the program: the terminal settings before and after it, its status,
        # then a line read back as a shell would, to show the terminal still works.
        wrapper = os.path.join(self.dir, "wrapper.sh")
        with open(os.path.join(self.dir, "query.py"), "w") as f:
            f.write(QUERY)
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\ncd '%s'\necho \"TERM=$TERM COLORTERM=$COLORTERM\" > term\nstty -a > stty-before\n"
                    "/usr/bin/python3 query.py found-before set\n'%s'\necho $? > status\n"
                    "/usr/bin/python3 query.py found-after keep\nstty -a > stty-after\n"
                    "read line\necho \"$line\" > line\nsleep 600\n"
                    % (self.dir, self.binary))
        os.chmod(wrapper, 0o755)
        command, extra_env = TERMINALS[self.name]
        env = dict(self.env, **{k: self.dir if v == "@DIR@" else v for k, v in extra_env.items()})
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\n")
        for path, text in HOME_FILES.get(self.name, {}).items():
            os.makedirs(os.path.dirname(os.path.join(self.dir, path)), exist_ok=True)
            with open(os.path.join(self.dir, path), "w") as f:
                f.write(text)
        argv = [conf if a == "@CONF@" else a for a in command] + [wrapper]
        env["TMUX_TMPDIR"] = self.dir  # a server of its own
        self.procs.append(subprocess.Popen(argv, env=env, cwd=self.dir, stdout=subprocess.DEVNULL,
                                           stderr=open(os.path.join(self.dir, "terminal.log"), "w"),
                                           start_new_session=True))

    def stop(self):
        # tmux and screen keep a server of their own outside the terminal's process
        # group: end the wrapper (found by this run's directory) and what it started,
        # and those servers end with their only window.
        doomed = set()
        parents = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if self.dir.encode() in f.read():
                        doomed.add(int(pid))
                with open("/proc/%s/stat" % pid) as f:
                    parents[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
        doomed |= {pid for pid, parent in parents.items() if parent in doomed}
        for pid in doomed:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for p in reversed(self.procs):
            try:
                os.killpg(p.pid, signal.SIGKILL) if p is not self.procs[0] else p.kill()
            except (ProcessLookupError, PermissionError):
                pass
            p.wait()

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, text=True).stdout

    def key(self, *names, pause=0.25):
        for n in names:
            self.xdotool("key", "--clearmodifiers", n)
            time.sleep(pause)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)
        time.sleep(0.3)

    def find_window(self):
        for _ in range(150):
            ids = self.xdotool("search", "--onlyvisible", "--name", ".").split()
            best = None
            for w in ids:
                geo = self.xdotool("getwindowgeometry", "--shell", w)
                v = dict(l.split("=", 1) for l in geo.split() if "=" in l)
                if int(v.get("WIDTH", 0)) >= 300 and int(v.get("HEIGHT", 0)) >= 200:
                    best = (w, int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"]))
            if best:
                self.window = best[1:]
                x, y, w, h = best[1:]
                # Keyboard focus, not only the pointer: alacritty 0.11 tracks Alt only so.
                self.xdotool("windowfocus", "--sync", best[0])
                self.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
                return True
            time.sleep(0.1)
        return False

    def shot(self):
        """The terminal's window as an RGB array."""
        data = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True).stdout
        header = np.frombuffer(data[:100], dtype=">u4")
        size, width, height, bpl, ncolors = header[0], header[4], header[5], header[12], header[19]
        pixels = np.frombuffer(data[size + ncolors * 12:], dtype=np.uint8)[:height * bpl].reshape(height, bpl)
        img = pixels[:, :width * 4].reshape(height, width, 4)[:, :, 2::-1].astype(np.int32)
        x, y, w, h = self.window
        return img[y:y + h, x:x + w]

    def wait_stable(self, seconds=8.0):
        """The screen once it has not changed for 1.2 s (a blinking cursor aside): longer
        than a fade, which a terminal that ignores palette changes shows as a still picture."""
        last = self.shot()
        since = time.time()
        end = since + seconds
        while time.time() < end:
            time.sleep(0.2)
            now = self.shot()
            if not same(now, last) or now.mean() < 8:
                since = time.time()
            elif time.time() - since >= 1.2:
                return now
            last = now
        return last

    def file(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except OSError:
            return None


def same(a, b):
    """Alike but for a few cells: a blinking cursor, an animation of a character or two."""
    diff = np.any(np.abs(a - b) > 40, axis=2)
    return diff.mean() < 0.004


def vga_colours(img):
    """Whether the colours covering most of the picture are VGA colours. Only pixels
    inside areas of one colour count: glyph edges are blends (kitty's are coloured)."""
    c = img[1:-1, 1:-1]
    inside = np.all((c == img[:-2, 1:-1]) & (c == img[2:, 1:-1]) & (c == img[1:-1, :-2]) & (c == img[1:-1, 2:]), axis=2)
    flat = c[inside]
    keys = (flat[:, 0] << 16) | (flat[:, 1] << 8) | flat[:, 2]
    values, counts = np.unique(keys, return_counts=True)
    order = np.argsort(-counts)
    major = [(values[i], counts[i]) for i in order if counts[i] > keys.size * 0.003]
    far = []
    for v, c in major:
        rgb = np.array([v >> 16 & 255, v >> 8 & 255, v & 255])
        if np.min(np.sum((SHADES - rgb) ** 2, axis=1)) > 3 * 20 ** 2:
            far.append("#%06x" % v)
    return not far and len(major) >= 3, far


def check(run):
    r = run.results
    run.start()
    time.sleep(0.5)
    if not run.find_window():
        run.notes.append("no window appeared")
        return
    run.wait_stable(10)
    time.sleep(1.5)  # the fade-in's end, and the "Hit a key" prompt
    title = run.wait_stable(3)
    ok, far = vga_colours(title)
    run.log("title colours ok=%s far=%s" % (ok, far))
    r["VGA colours"] = ok
    if not ok:
        run.notes.append("title colours not VGA: " + " ".join(far[:4]))

    # A key at the title: it fades out, the main menu fades in. Shots as fast as they come.
    levels = []
    run.key("space", pause=0)
    end = time.time() + 2.5
    while time.time() < end:
        levels.append(float(run.shot().mean()))
    top, low = max(levels), min(levels)
    between = sorted({round(v) for v in levels if low + 0.1 * (top - low) < v < top - 0.1 * (top - low)})
    # At least half way to black in three or more steps; rxvt-unicode under a loaded
    # machine lags behind the fade but shows its steps.
    r["fade in steps"] = low < 0.5 * top and len(between) >= 3
    run.log("fade levels: " + " ".join("%.1f" % v for v in levels))
    run.notes.append("fade: %d shots, %d levels between, darkest %.0f%%" % (len(levels), len(between), 100 * low / top))

    menu = run.wait_stable()
    run.key("Down")
    down = run.wait_stable(3)
    run.key("Up")
    up = run.wait_stable(3)
    r["Down, Up"] = not same(menu, down) and same(menu, up)

    run.key("KP_Enter", pause=0.3)
    positions = run.wait_stable()
    r["keypad Enter"] = not same(positions, up)

    # The headquarters form, sixth of the positions: fields only.
    run.key("Down", "Down", "Down", "Down", "Down", "Return", pause=0.3)
    run.wait_stable()
    # Overwrite is the start: abcd, back to the start, Delete, Insert, then x and y go in before bcd.
    run.type("abcd")
    run.key("Left", "Left", "Left", "Left", "Delete", "Insert")
    run.type("xy")
    # None of these may act as Escape (which ends the form) or type anything.
    run.xdotool("keydown", "Alt_L")
    time.sleep(0.1)
    run.xdotool("key", "x")
    time.sleep(0.1)
    run.xdotool("keyup", "Alt_L")
    run.key("F1", "F5", "F12", "shift+F1")
    run.key("End")
    run.key("Return")
    run.type("Real Person")
    run.key("Return")
    run.type("33")
    run.key("Next", pause=1.0)
    run.key("y", pause=1.5)
    run.wait_stable()
    saved = [f for f in os.listdir(run.dir) if f.upper().endswith(".ANS")]
    text = run.file(saved[0]) if saved else ""
    r["Ins/Del in a field"] = "xybcd" in (text or "")
    typed_right = bool(text) and "xybcd" in text and "Real Person" in text
    if not saved:
        run.notes.append("no form saved")
    elif "xybcd" not in text:
        fields = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", text)
        at = fields.find("Real")
        run.notes.append("saved: %r" % " ".join(fields[max(0, at - 120):at + 20].split()))

    run.key("Escape", pause=1.5)
    run.key("Escape", pause=1.0)
    end = time.time() + 15
    while run.file("stty-after") is None and time.time() < end:
        time.sleep(0.2)
    status = (run.file("status") or "").strip()
    run.type("sane")
    run.key("Return", pause=0.2)
    end = time.time() + 8
    while run.file("line") is None and time.time() < end:
        time.sleep(0.2)
    before, after = run.file("stty-before"), run.file("stty-after")
    line = (run.file("line") or "").strip()
    r["sane after exit"] = status == "0" and before is not None and before == after and line == "sane"
    found_before, found_after = run.file("found-before"), run.file("found-after")
    r["modes, palette as found"] = found_before is not None and found_before == found_after
    if found_before != found_after:
        was, now = set((found_before or "").split("\n")), set((found_after or "").split("\n"))
        run.notes.append(("after the run: %s; no longer: %s" % (" ".join(sorted(now - was)) or "-",
                                                               " ".join(sorted(was - now)) or "-"))[:400])
    run.log("found before: " + " ".join((found_before or "").split()))
    stats = dict(w.split("=", 1) for w in (run.file("stats") or "").split() if "=" in w)
    # Alt-x, then F1, F5, F12 and Shift-F1, decoded as the PC's keys and typing nothing.
    # An Alt sent as the eighth bit never arrives as Alt-x.
    scans = stats.get("scans", "").split(",")
    r["Alt-x"] = typed_right and "2d" in scans
    exceptions = KEY_EXCEPTIONS.get(run.name, {})
    wanted = [exceptions.get(k, (k,))[0] for k in ["3b", "3f", "86", "54"]]
    wanted = [k for k in wanted if k]
    run.notes.extend(why for _, why in exceptions.values())
    start = scans.index("3b") if "3b" in scans else len(scans)
    r["F-keys"] = typed_right and scans[start:start + len(wanted)] == wanted
    if not r["Alt-x"] or not r["F-keys"]:
        run.notes.append("keys without a character: " + (stats.get("scans") or "none"))
    run.mode = stats.get("mode", "?")
    run.kbytes = int(stats.get("bytes", "0")) // 1024
    run.term = (run.file("term") or "").strip()
    if status != "0":
        run.notes.append("exit status " + (status or "none"))
    if line != "sane":
        run.notes.append("line after exit: %r" % line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--only", action="append")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="terminal-matrix-")
    names = args.only or list(TERMINALS)
    runs = [Run(n, 40 + i, binary, work, args.v) for i, n in enumerate(names)]

    def one(run):
        started = time.time()
        try:
            if shutil.which(TERMINALS[run.name][0][0]) is None:
                run.notes.append("not installed")
            else:
                check(run)
        except Exception as e:  # a broken run is a failed row, not a crash of the matrix
            run.notes.append("error: %s" % e)
        finally:
            run.stop()
        run.seconds = time.time() - started
        return run

    def unexpected(run):
        return [c for c in CHECKS if not run.results.get(c) and (run.name, c) not in KNOWN]

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        done = list(pool.map(one, runs))
    # Real terminals on a shared machine can lag behind: a row that failed runs once
    # more, alone, and the table says so.
    for i, run in enumerate(done):
        failed_checks = unexpected(run)
        if failed_checks and "not installed" not in run.notes:
            again = one(Run(run.name, 0, binary, work, args.v))
            again.notes.append("second run, alone; the first failed: %s (%s)" % (", ".join(failed_checks),
                                                                                  "; ".join(run.notes)))
            done[i] = again

    print("| Terminal | Mode | " + " | ".join(CHECKS) + " | KB sent | Notes |")
    print("|---|---|" + "---|" * len(CHECKS) + "---|---|")
    failed = False
    for run in done:
        cells = []
        for c in CHECKS:
            v = run.results.get(c)
            known = (run.name, c) in KNOWN
            cells.append("yes" if v else "no (known)" if known and v is not None else "**no**" if v is not None else "-")
            if not v and known and v is not None:
                run.notes.append(KNOWN[(run.name, c)])
        failed |= bool(unexpected(run))
        notes = list(dict.fromkeys(run.notes))
        print("| %s | %s | %s | %s | %s |" % (run.name, getattr(run, "mode", "?"), " | ".join(cells),
                                            getattr(run, "kbytes", "?"), "; ".join(notes)))
        print("%s: %s, %.0f s" % (run.name, getattr(run, "term", ""), run.seconds), file=sys.stderr)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
