#!/usr/bin/env python3
"""The real alert programs on a virtual X server.

`alert_x11.py --probe ALERT_PROBE` starts Xvfb, then for xmessage and for
zenity (each alone on PATH) shows alerts through the real StandardAlert
(alert_probe) and answers them as a user would: Return, Escape, a mouse click
with xdotool, or the window manager's close message (WM_DELETE_WINDOW, sent
through libX11, since Xvfb runs no window manager). It checks the item that
StandardAlert reports. It also points the programs at a display that accepts
a connection and hangs up at once, as a display that has gone: that must be
an error, never a button.

Exits 77 (skipped) with the reason printed when Xvfb, xdotool or both alert
programs are missing.
"""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROBE = None
DISPLAY = None
ALERT_PROGRAM_ERR = -30102  # kAlertProgramErr

# (program, alert, answer, item StandardAlert reports, why)
CASES = [
    ("xmessage", "report", "return", 1, "Return presses the default button, Continue"),
    ("xmessage", "report", "click-left", 3, "the leftmost button is the third, Report Bug"),
    ("xmessage", "report", "close", 2, "the close box gives the cancel button, Stop"),
    ("xmessage", "note", "close", 1, "without a cancel button, the default one"),
    ("zenity", "report", "return", 1, "Return presses the default button, Continue"),
    ("zenity", "report", "escape", 2, "Escape gives the cancel button, Stop"),
    ("zenity", "report", "close", 2, "the close box gives the cancel button, Stop"),
    ("zenity", "note", "escape", 1, "without a cancel button, the default one"),
    ("zenity", "note", "close", 1, "the close box without a cancel button: the default one"),
]

TITLES = {"report": "Error", "note": "Information"}


def send_close(window):
    """Sends WM_DELETE_WINDOW to `window`, as a window manager's close box does."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x.XOpenDisplay(DISPLAY.encode())
    if not display:
        raise RuntimeError("cannot open the display " + DISPLAY)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=DISPLAY),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30).stdout


class AlertProgram:
    """One alert program alone on PATH, in a scratch home."""

    def __init__(self, case, program, display):
        self.root = tempfile.mkdtemp(prefix="lumora-alert-x11-")
        case.addCleanup(shutil.rmtree, self.root, True)
        os.makedirs(os.path.join(self.root, "bin"))
        os.symlink(shutil.which(program), os.path.join(self.root, "bin", program))
        self.env = {"PATH": os.path.join(self.root, "bin"), "HOME": self.root,
                    "DISPLAY": display, "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8"}

    def show(self, alert):
        return subprocess.Popen([PROBE, alert], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)


def result_of(process):
    out, _ = process.communicate(timeout=60)
    words = out.decode().split()
    return int(words[1]), int(words[3])


class RealAlertTests(unittest.TestCase):

    def wait_for_window(self, title, process):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = xdotool("search", "--onlyvisible", "--name", "^%s$" % title).split()
            if found:
                time.sleep(0.3)  # let the program draw and take input
                return int(found[-1])
            if process.poll() is not None:
                self.fail("the alert ended before it was shown: %r" % (process.communicate(),))
            time.sleep(0.1)
        self.fail("no window titled %r appeared" % title)

    def test_answers_give_their_items(self):
        for program, alert, answer, item, why in CASES:
            with self.subTest(program=program, answer=answer, alert=alert, why=why):
                if shutil.which(program) is None:
                    self.skipTest(program + " is not installed")
                process = AlertProgram(self, program, DISPLAY).show(alert)
                window = self.wait_for_window(TITLES[alert], process)
                if answer == "close":
                    send_close(window)
                elif answer == "click-left":
                    geometry = xdotool("getwindowgeometry", str(window)).decode()
                    height = int(geometry.split("Geometry: ")[1].split("x")[1])
                    xdotool("mousemove", "--window", str(window), "12", str(height - 12),
                            "click", "1")
                else:
                    xdotool("windowfocus", str(window))
                    xdotool("key", {"return": "Return", "escape": "Escape"}[answer])
                self.assertEqual(result_of(process), (0, item))

    def test_a_display_that_hangs_up_is_an_error_not_a_button(self):
        # Accepts every connection and closes it at once: the display check
        # passes, the program cannot open the display.
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        number = None
        for candidate in range(180, 1000):
            try:
                server.bind(("127.0.0.1", 6000 + candidate))
                number = candidate
                break
            except OSError:
                continue
        self.assertIsNotNone(number)
        server.listen(16)
        stop = threading.Event()

        def hang_up():
            server.settimeout(0.2)
            while not stop.is_set():
                try:
                    connection, _ = server.accept()
                    connection.close()
                except OSError:
                    pass

        thread = threading.Thread(target=hang_up)
        thread.start()
        try:
            for program in ("xmessage", "zenity"):
                with self.subTest(program=program):
                    if shutil.which(program) is None:
                        self.skipTest(program + " is not installed")
                    process = AlertProgram(self, program, "127.0.0.1:%d" % number).show("report")
                    self.assertEqual(result_of(process), (ALERT_PROGRAM_ERR, 0))
        finally:
            stop.set()
            thread.join()
            server.close()


def start_xvfb():
    """Starts Xvfb on a free display number; returns the process and ":N"."""
    read, write = os.pipe()
    # -noreset: a desktop's X server keeps running between clients; without
    # it Xvfb resets whenever its last client leaves (the display check's
    # connection, or xdotool's), and a client connecting meanwhile fails.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        server.kill()
        return None, None
    return server, ":" + number.decode().strip()


def main():
    global PROBE, DISPLAY
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    PROBE = args.probe
    missing = [p for p in ("Xvfb", "xdotool") if shutil.which(p) is None]
    if missing or not (shutil.which("xmessage") or shutil.which("zenity")):
        print("SKIPPED: the alert test on a virtual X server needs Xvfb, xdotool and xmessage "
              "or zenity (packages xvfb, xdotool, x11-utils, zenity); missing: %s"
              % (", ".join(missing) or "xmessage and zenity"))
        return 77
    server, DISPLAY = start_xvfb()
    if server is None:
        print("Xvfb did not start")
        return 1
    try:
        result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    finally:
        server.terminate()
        server.wait()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
