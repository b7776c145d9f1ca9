#!/usr/bin/env python3
"""Runs the viewer in a temporary copy of demo/ on the X display, waits until
it has loaded the scene, takes a screenshot, presses Escape and checks that the
process ended cleanly and that StartupLog.txt holds exactly the expected lines."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CP = "cp1251"
EXPECTED_STARTUP = [
    "Начальные параметры были успешно загружены.",
    "Начальные параметры были успешно установлены.",
    "Инициализация Direct3D прошла успешно.",
    "Начальная геометрия была успешно загружена.",
    "<Время выхода.",
]
LOADED = EXPECTED_STARTUP[3].encode(CP)
TIME_PREFIX = re.compile(rb"^ \|\d{1,2}:\d{1,2}:\d{1,2}:\d{1,3}\| ")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    fail("timed out waiting for " + what)


BOX_LINE = re.compile(r'^\s+(0x[0-9a-f]+) "(game\.exe|ERROR)":')


def dismiss_message_boxes(seen):
    """Closes the message boxes of the viewer that are showing (each waits for
    the user) and counts them in `seen`."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        m = BOX_LINE.match(line)
        if m:
            seen.append(m.group(2))
            print("message box captioned %s" % m.group(2))
            subprocess.run(["xdotool", "windowfocus", "--sync", m.group(1)], check=False, timeout=10)
            subprocess.run(["xdotool", "key", "Return"], check=False, timeout=10)


def log_body(raw):
    """The lines after the three header lines, without their time prefixes."""
    lines = raw.split(b"\r\n")[3:-1]
    return [TIME_PREFIX.sub(b"", line) for line in lines]


def run_without_display(args):
    """With no display the device cannot start: the viewer must end at once
    with a non-zero status, say why on standard error, and keep its logs."""
    with tempfile.TemporaryDirectory(prefix="viewer-e2e-") as tmp:
        work = os.path.join(tmp, "demo")
        shutil.copytree(args.demo, work, ignore=shutil.ignore_patterns("StartupLog.txt", "GraphicLog.txt"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        try:
            done = subprocess.run([args.viewer], cwd=work, env=env, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            fail("viewer without a display still running after 60 s")
        if done.returncode == 0:
            fail("viewer without a display reported success")
        if b"GraphicLog.txt" not in done.stderr:
            fail("no word on standard error: %r" % done.stderr)
        startup = log_body(read(os.path.join(work, "StartupLog.txt")))
        expected = [t.encode(CP) for t in (EXPECTED_STARTUP[0], EXPECTED_STARTUP[1], EXPECTED_STARTUP[4])]
        if startup != expected:
            fail("StartupLog.txt without a display: %r" % startup)
        if log_body(read(os.path.join(work, "GraphicLog.txt"))) != [b"CreateDevice FAILED."]:
            fail("GraphicLog.txt without a display: %r" % read(os.path.join(work, "GraphicLog.txt")))
    print("e2e: without a display the viewer fails at once, logs and says why")


def check_log(raw):
    if b"\r\n" not in raw or raw.replace(b"\r\n", b"").find(b"\n") != -1:
        fail("StartupLog.txt lines must end with CR LF")
    lines = raw.split(b"\r\n")
    if lines[-1] != b"":
        fail("StartupLog.txt must end with a line end")
    lines = lines[:-1]
    header = lines[:3]
    expected_first = b"[Vantrelkor]" + b"/" * 33 + "[Файл лога]".encode(CP) + b"/" * 37
    if header[0] != expected_first:
        fail("first header line differs: %r" % header[0])
    if not re.match(rb"^" + "Лог открыт: ".encode(CP) +
                    rb"\|DATE=\d{1,2}-\d{1,2}-\d{4}\| \|TIME=\d{1,2}:\d{1,2}:\d{1,2}:\d{1,3}\| \(GMT\+0\)$", header[1]):
        fail("second header line differs: %r" % header[1])
    if header[2] != b"/" * 90:
        fail("third header line differs")
    body = []
    for line in lines[3:]:
        if not TIME_PREFIX.match(line):
            fail("line without time prefix: %r" % line)
        body.append(TIME_PREFIX.sub(b"", line))
    expected = [t.encode(CP) for t in EXPECTED_STARTUP]
    if body != expected:
        fail("StartupLog.txt lines:\n  %s\nexpected:\n  %s" % (
            "\n  ".join(b.decode(CP, "replace") for b in body), "\n  ".join(EXPECTED_STARTUP)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--without-display", action="store_true")
    args = parser.parse_args()
    args.viewer = os.path.abspath(args.viewer)
    if args.without_display:
        run_without_display(args)
        return
    if not os.environ.get("DISPLAY"):
        fail("no X display: run under Xvfb (scripts/run-tests.sh starts one)")
    os.makedirs(args.artifacts, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="viewer-e2e-") as tmp:
        work = os.path.join(tmp, "demo")
        shutil.copytree(args.demo, work, ignore=shutil.ignore_patterns("StartupLog.txt", "GraphicLog.txt"))
        log_path = os.path.join(work, "StartupLog.txt")
        env = dict(os.environ)
        env.pop("SDL_VIDEODRIVER", None)
        viewer = subprocess.Popen([args.viewer], cwd=work, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            boxes = []

            def loaded():
                dismiss_message_boxes(boxes)
                return LOADED in read(log_path) or viewer.poll() is not None

            wait_for(loaded, 120, "the scene to load")
            if viewer.poll() is not None:
                out, err = viewer.communicate()
                fail("viewer ended early with %d: %s" % (viewer.returncode, err.decode(errors="replace")))
            time.sleep(1.0)  # a few frames
            shot = os.path.join(args.artifacts, "running.png")
            subprocess.run(["import", "-window", "root", shot], check=False)
            ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Vantrelkor"],
                                 capture_output=True, text=True, timeout=30).stdout.split()
            if not ids:
                fail("no viewer window on the display")
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], check=False, timeout=10)
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
            try:
                viewer.wait(timeout=30)
            except subprocess.TimeoutExpired:
                fail("viewer still running 30 s after Escape")
            out, err = viewer.communicate()
            if viewer.returncode != 0:
                fail("viewer exited with %d: %s" % (viewer.returncode, err.decode(errors="replace")))
            raw = read(log_path)
            shutil.copy(log_path, os.path.join(args.artifacts, "StartupLog.txt"))
            check_log(raw)
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
    print("e2e: viewer started, loaded, ended on Escape; StartupLog.txt as expected")


if __name__ == "__main__":
    main()
