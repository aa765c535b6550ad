"""Runs the program under its own Xvfb with real input events, and reads back what it shows.

No session bus is given to the program (DBUS_SESSION_BUS_ADDRESS=disabled:), so the secret
service can never wait on a prompt. Every wait is bounded and polls what it waits for.
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import subprocess
import tempfile
import sys
import threading
import time
import unittest

from PIL import Image

POLL_S = 0.05
WAIT_S = 20.0


def wait_for(what, condition, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(POLL_S)
    raise AssertionError("timed out waiting for " + what)


class XServer:
    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height), "-br", "-nolisten", "tcp", "-maxclients", "512"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class TrayHost:
    """A notification area in the bottom right corner of the screen."""

    def __init__(self, display):
        self.process = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                         "--width", "64", "--heighttype", "pixel", "--height", "32"],
                                        env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def _x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def window_manager_running(display):
    """Whether a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK)."""
    x11 = _x11()
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False
    try:
        atom = x11.XInternAtom(connection, b"_NET_SUPPORTING_WM_CHECK", 0)
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        x11.XGetWindowProperty(connection, x11.XDefaultRootWindow(connection), atom, 0, 1, 0, 0, ctypes.byref(kind),
                               ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if data:
            x11.XFree(data)
        return count.value > 0
    finally:
        x11.XCloseDisplay(connection)


class WindowManager:
    """openbox on the display: a real XDND drag finds its target only with a window manager."""

    def __init__(self, display):
        self.process = subprocess.Popen(["openbox", "--sm-disable"],
                                        env=dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS="disabled:"),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: window_manager_running(display))

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class DragSource:
    """The tests' drag source at (x, y) on the screen, offering `files` to a drag that starts
    when the left button goes down on it."""

    SIZE = (120, 80)

    def __init__(self, build, program, x, y, files):
        self.program = program
        self.process = subprocess.Popen([os.path.join(build, "tovrik-drag-source"), str(x), str(y), *files],
                                        env=program.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.window = program.wait_window("Tovrik drag source")
        # The window manager may frame it and shift it: its centre is taken from where it is.
        left, top, width, height = wait_for("the drag source's size",
                                            lambda: (lambda g: g if g[2] == self.SIZE[0] else None)(
                                                program.window_geometry(self.window)))
        self.centre = (left + width // 2, top + height // 2)

    def drag_to(self, x, y):
        """Presses on the source, moves to (x, y) in steps, as a hand would, and lets go there.
        Returns what the source saw: "dropped" or "refused"."""
        p = self.program
        p.move(*self.centre)
        p.xdotool("mousedown", "1")
        (sx, sy) = self.centre
        for step in range(1, 11):
            p.move(sx + (x - sx) * step // 10, sy + (y - sy) * step // 10)
            time.sleep(0.05)
        time.sleep(0.3)
        p.xdotool("mouseup", "1")
        return self.process.stdout.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


class Program:
    """Tovrik on the virtual cartridge, with its own data root and settings file."""

    def __init__(self, build, source, display, workdir, data_root, vcart, settings, extra_args=(), env=None,
                 args=None):
        self.build = build
        self.source = source
        self.env = dict(os.environ)
        self.env.update({"DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": "disabled:", "QT_QPA_PLATFORM": "xcb",
                         "HOME": workdir, "XDG_CONFIG_HOME": os.path.join(workdir, "config"),
                         "XDG_DATA_HOME": os.path.join(workdir, "data-home"), "LC_ALL": "C.UTF-8"})
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.update(env or {})
        self.data_root = data_root
        self.vcart = vcart
        self.settings = settings
        self.lines = []
        self.lock = threading.Lock()
        # `args` replaces the cartridge, data root and settings options (the try-it-out mode
        # brings its own).
        if args is None:
            args = ["--virtual-cartridge", vcart, "--data-root", data_root, "--settings", settings]
        args = [os.path.join(build, "Tovrik"), *args, "--trace-messages", *extra_args]
        # A server that has only just started may refuse the first connection for a moment.
        for attempt in range(5):
            self.lines = []
            self.process = subprocess.Popen(args, cwd=workdir, env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, text=True)
            self.reader = threading.Thread(target=self._read, daemon=True)
            self.reader.start()
            time.sleep(0.3)
            refused = self.process.poll() is not None and any("could not connect to display" in l
                                                              for l in self.lines)
            if not refused:
                break
            self.reader.join(5)
            time.sleep(0.5)

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def messages(self):
        with self.lock:
            return [line for line in self.lines if line.startswith("message: ")]

    def wait_message(self, text, after=0):
        return wait_for("message " + text, lambda: any(text in m for m in self.messages()[after:]))

    def wait_exit(self, timeout=WAIT_S):
        self.process.wait(timeout)
        self.reader.join(5)
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=False).stdout

    def windows(self, name):
        out = self.xdotool("search", "--onlyvisible", "--name", "^" + name + "$")
        return [w for w in out.split()]

    def windows_of_class(self, name):
        out = self.xdotool("search", "--onlyvisible", "--class", "^" + name + "$")
        return [w for w in out.split()]

    def wait_window(self, name):
        return wait_for("window " + name, lambda: self.windows(name))[0]

    def window_geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", str(button))

    def move(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))

    def key(self, *keys):
        self.xdotool("key", *keys)

    def answer_box(self, caption, keys=("Return",)):
        """Gives the message box or dialog the focus and presses `keys` in it."""
        window = self.wait_window(caption)
        self.xdotool("windowfocus", "--sync", window)
        # Keys go to the focused window by the X server's own input; a key sent to the window
        # by name would be left held down when the window closes before its release.
        for key in keys:
            self.xdotool("key", key)
        wait_for("the box to close", lambda: window not in self.windows(caption))

    def focus(self, caption):
        window = self.wait_window(caption)
        self.xdotool("windowfocus", "--sync", window)
        return window

    def type_into(self, caption, text):
        window = self.wait_window(caption)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "20", text)
        return window

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return Image.open(path).convert("RGB")

    def cli(self, *args, data_root=True):
        command = [os.path.join(self.build, "tovrik-cli")]
        if data_root:
            command += ["--data-root", self.data_root, "--settings", self.settings]
        return subprocess.run(command + list(args), env=self.env, capture_output=True, text=True, check=False)

    def cartridge_games(self, scratch):
        image = os.path.join(scratch, "pulled.fcd")
        pulled = subprocess.run([os.path.join(self.build, "tovrik-cli"), "--virtual-cartridge", self.vcart, "cart",
                                 "cheats", "pull", image], env=self.env, capture_output=True, text=True, check=False)
        if pulled.returncode != 0:
            raise AssertionError("cart cheats pull: " + pulled.stderr)
        exported = self.cli("cheats", "export", image)
        return [game["name"] for game in json.loads(exported.stdout)["games"]]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(display, window):
    """What a window manager's close does: a WM_DELETE_WINDOW message to the window."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("cannot open " + display)
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = int(window)
    event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def row_top(shot, left, top, bottom, colour):
    """The first screen row, from `top` down, of a list icon's fill colour at column `left`."""
    for y in range(top, bottom):
        if shot.getpixel((left, y)) == colour:
            return y
    raise AssertionError("no row with colour %r" % (colour,))


def skin_picture(source, relative):
    return Image.open(os.path.join(source, "skin", relative)).convert("RGB")


def make_scratch():
    return tempfile.mkdtemp(prefix="tovrik-gui-")


def remove_scratch(path):
    # TOVRIK_KEEP_SCRATCH=1 keeps the test's files and screenshots for a look afterwards.
    if os.environ.get("TOVRIK_KEEP_SCRATCH"):
        return
    shutil.rmtree(path, ignore_errors=True)


ORIGIN = (50, 50)  # the main picture's top-left on the screen
TRANSPARENT = (0xFF, 0x00, 0xFF)
SKIN_BUTTONS = {1: (296, 146), 2: (296, 196), 4: (502, 40), 5: (546, 40), 6: (86, 428), 7: (26, 428), 9: (220, 428),
                12: (362, 428), 13: (590, 40)}

PC_DATABASE = {"games": [
    {"name": "Alpha Quest", "cheats": [{"name": "Infinite Lives", "codes": ["020012340063"]}]},
    {"name": "Zeta Racer", "cheats": [{"name": "Unlock All", "codes": ["0200ABCD00FF"]}]},
]}


def make_pc_database(build, data_root):
    """The PC cheat database of PC_DATABASE's two games below `data_root`."""
    os.makedirs(os.path.join(data_root, "cheats"), exist_ok=True)
    source = os.path.join(data_root, "pc.json")
    with open(source, "w") as f:
        json.dump(PC_DATABASE, f)
    made = subprocess.run([os.path.join(build, "tovrik-cli"), "cheats", "import", source,
                           os.path.join(data_root, "cheats", "pccheats.fcd")], capture_output=True, text=True)
    if made.returncode != 0:
        raise AssertionError("cheats import: " + made.stderr)


def picture_matches(shot, picture, left, top, points):
    """The points where the screen at (left, top) + point does not show the picture's pixel."""
    return [(x, y) for x, y in points
            if shot.getpixel((left + x, top + y)) != picture.getpixel((x, y))]


class ProgramCase(unittest.TestCase):
    """A test of the program on the test's own X server, each with its own data, settings and
    virtual cartridge."""

    BUILD = SOURCE = None

    @classmethod
    def setUpClass(cls):
        cls.x = XServer()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def setUp(self):
        self.scratch = make_scratch()
        self.data_root = os.path.join(self.scratch, "data")
        os.makedirs(os.path.join(self.data_root, "cheats"))
        self.vcart = os.path.join(self.scratch, "vcart")
        self.settings = os.path.join(self.scratch, "settings.conf")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.kill()
            failed = any(error for _, error in self._outcome.result.failures + self._outcome.result.errors
                         if _ is self)
            if failed:
                print("\n".join(["program's stderr:"] + self.program.lines), file=sys.stderr)
        remove_scratch(self.scratch)

    def start(self, with_pc_database=True, workdir=None, env=None, args=None):
        if with_pc_database:
            make_pc_database(self.BUILD, self.data_root)
        self.program = Program(self.BUILD, self.SOURCE, self.x.display, workdir or self.scratch, self.data_root,
                               self.vcart, self.settings, env=env, args=args)
        self.window = self.program.wait_window("Tessaly GBA")
        background = skin_picture(self.SOURCE, "main/background.bmp")
        wait_for("the first paint", lambda: self.shot("first").getpixel(self.at(320, 20)) == background.getpixel((320, 20)))
        return self.program

    # How far the window was moved from its place by the test.
    origin_shift = (0, 0)

    def at(self, x, y):
        return ORIGIN[0] + self.origin_shift[0] + x, ORIGIN[1] + self.origin_shift[1] + y

    def button_centre(self, n):
        x, y = SKIN_BUTTONS[n]
        return self.at(x + 12, y + 12)

    def press(self, n):
        self.program.click(*self.button_centre(n))

    def click_game(self, p):
        """Clicks the first game row of the PC pane ("Alpha Quest"), found by its icon."""
        icon = skin_picture(self.SOURCE, "icons/list-07.png")
        probe = (2, 8)  # a pixel of the icon's opaque fill
        shot = self.shot("rows")
        left, top = self.at(26, 106)
        y = row_top(shot, left + probe[0], top, top + 222, icon.getpixel(probe))
        p.click(left + 60, y)

    def shot(self, name):
        return self.program.screenshot(os.path.join(self.scratch, name + ".png"))



class WindowManagerCase(ProgramCase):
    """A ProgramCase whose X server runs openbox: dialogs get title bars and focus as on a
    desktop, and a real XDND drag finds its target."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wm = WindowManager(cls.x.display)

    @classmethod
    def tearDownClass(cls):
        cls.wm.stop()
        super().tearDownClass()


def main():
    """Runs the test file's cases against the build and source folders named on its command line."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    ProgramCase.BUILD, ProgramCase.SOURCE = args.build, args.source
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
