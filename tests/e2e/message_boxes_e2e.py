#!/usr/bin/env python3
"""The message boxes of the real viewer on the X display (Xvfb in CI), in
copies of demo/ whose level names files that are not there. Each case must
show exactly its boxes, each with its caption, seen as a window of that title
on the display and closed with Return; loading then goes on and Escape ends
the viewer. A machine where the boxes cannot be drawn fails here.

A box that is up does not hold the viewer against SIGTERM or Ctrl-C (SIGINT).
On a display without the X core fonts the box cannot be drawn: its text goes
to standard error once and into GraphicLog.txt, and the viewer goes on."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_support import fail, read

CP = "cp1251"
LOADED = "Начальная геометрия была успешно загружена.".encode(CP)
BOX_LINE = re.compile(r'^\s+(0x[0-9a-f]+) "(game\.exe|ERROR)":.*\s(\d+x\d+\+-?\d+\+-?\d+)\s')

MESH = "[object]\r\n[type]=static_mesh\r\n[name]=%s\r\n[x]=0\r\n[y]=0\r\n[z]=0\r\n%s[/object]\r\n"
CAMERA = "[CameraPosX]=0\r\n[CameraPosY]=2\r\n[CameraPosZ]=-6\r\n[CameraLookX]=0\r\n[CameraLookY]=0\r\n[CameraLookZ]=1\r\n"
EFFECT_LIST = "[Effect]\r\n[path]=fx\\nosuch.fx\r\n[technique]=T\r\n[type]=HLSL\r\n[/Effect]\r\n"

# (name, level text or None for no level, the captions of the boxes in order, a GraphicLog line)
CASES = [
    ("missing level", None, [], "CGMFLoad_Polygon FAILED"),
    ("missing mesh", CAMERA + MESH % ("meshes\\nosuch.x", ""), ["game.exe"], None),
    ("missing texture", CAMERA + MESH % ("meshes\\crate.x", "[diffuse_texture]=textures\\nosuch.bmp\r\n"),
     ["game.exe"], None),
    ("missing effect", CAMERA + MESH % ("meshes\\crate.x", "[shader]=fx\\lists\\missing_fx.txt\r\n"),
     ["game.exe"], None),
    ("missing effect list", CAMERA + MESH % ("meshes\\crate.x", "[shader]=fx\\lists\\nosuch.txt\r\n"),
     ["ERROR"], None),
    ("two missing meshes", CAMERA + MESH % ("meshes\\nosuch.x", "") + MESH % ("meshes\\another_one.x", ""),
     ["game.exe", "game.exe"], None),
]


def make_folder(demo, work, level):
    shutil.copytree(demo, work, ignore=shutil.ignore_patterns("StartupLog.txt", "GraphicLog.txt"))
    level_path = os.path.join(work, "levels", "map_new.txt")
    os.remove(level_path)
    if level is not None:
        with open(level_path, "w", newline="") as f:
            f.write(level)
    with open(os.path.join(work, "fx", "lists", "missing_fx.txt"), "w", newline="") as f:
        f.write(EFFECT_LIST)


def boxes_showing(display):
    """The viewer's message boxes on the display: window id -> (caption, geometry)."""
    # A window that goes away while xwininfo walks the tree fails the walk:
    # walk again rather than read a half tree as "no box".
    for _ in range(50):
        run = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                             env=dict(os.environ, DISPLAY=display), timeout=10)
        if run.returncode == 0:
            break
        time.sleep(0.05)
    tree = run.stdout
    return {m.group(1): (m.group(2), m.group(3)) for m in map(BOX_LINE.match, tree.splitlines()) if m}


def close_boxes(display, order):
    """Closes every box showing, adding its caption to `order`, and waits
    until each is gone, so that the next box is a new one even where the X
    server hands the next box's window the same id (each box is a client of
    its own). Boxes of different texts also differ in size."""
    env = dict(os.environ, DISPLAY=display)
    for window, (caption, geometry) in boxes_showing(display).items():
        order.append(caption)
        deadline = time.monotonic() + 10
        while boxes_showing(display).get(window) == (caption, geometry):
            if time.monotonic() > deadline:
                fail("a %s box does not close on Return" % caption)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False, timeout=10, env=env)
            subprocess.run(["xdotool", "key", "--window", window, "Return"], check=False, timeout=10, env=env)
            time.sleep(0.2)


def start_viewer(viewer, work, display):
    # A box of a viewer ended a moment ago may still be on the display until
    # the server has cleaned up after it: wait, so it is not counted here.
    deadline = time.monotonic() + 15
    while boxes_showing(display):
        if time.monotonic() > deadline:
            fail("a message box of an earlier viewer stays on the display")
        time.sleep(0.2)
    env = dict(os.environ, DISPLAY=display)
    env.pop("SDL_VIDEODRIVER", None)
    return subprocess.Popen([viewer], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def run_case(viewer, demo, tmp, display, name, level, captions, log_line):
    """Loads the folder, closing every box as it shows; returns the captions seen."""
    work = os.path.join(tmp, name.replace(" ", "_"))
    make_folder(demo, work, level)
    proc = start_viewer(viewer, work, display)
    order = []
    try:
        deadline = time.monotonic() + 120
        while LOADED not in read(os.path.join(work, "StartupLog.txt")):
            if proc.poll() is not None:
                fail("%s: the viewer ended early with %d: %s" % (name, proc.returncode, proc.stderr.read()))
            if time.monotonic() > deadline:
                fail("%s: not loaded after 120 s (boxes so far %r)" % (name, order))
            close_boxes(display, order)
            time.sleep(0.1)
        time.sleep(1.0)  # a box that came late would be up by now
        close_boxes(display, order)
        viewer_window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Vantrelkor"],
                                       capture_output=True, text=True, timeout=30,
                                       env=dict(os.environ, DISPLAY=display)).stdout.split()
        if not viewer_window:
            fail("%s: no viewer window" % name)
        env = dict(os.environ, DISPLAY=display)
        subprocess.run(["xdotool", "windowfocus", "--sync", viewer_window[0]], check=False, timeout=10, env=env)
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10, env=env)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("%s: the viewer still runs 30 s after Escape" % name)
        err = proc.stderr.read().decode("utf-8", "replace")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if order != captions:
        fail("%s: message boxes %r, expected %r (standard error: %s)" % (name, order, captions, err))
    if proc.returncode != 0:
        fail("%s: the viewer ended with %d" % (name, proc.returncode))
    # A shown box is not also written to standard error.
    if any(line.startswith(("game.exe: ", "ERROR: ")) for line in err.splitlines()):
        fail("%s: a box went to standard error although it showed: %s" % (name, err))
    if log_line and log_line.encode(CP) not in read(os.path.join(work, "GraphicLog.txt")):
        fail("%s: GraphicLog.txt lacks %r" % (name, log_line))
    print("%-20s %d box(es): %s" % (name, len(order), ", ".join(order) or "-"))


def signal_ends_box(viewer, demo, tmp, display, sig):
    """With a box up, the signal ends the viewer within a few seconds."""
    work = os.path.join(tmp, "signal_%d" % sig)
    make_folder(demo, work, CAMERA + MESH % ("meshes\\nosuch.x", ""))
    proc = start_viewer(viewer, work, display)
    try:
        deadline = time.monotonic() + 120
        while not boxes_showing(display):
            if proc.poll() is not None or time.monotonic() > deadline:
                fail("signal %d: no box came up" % sig)
            time.sleep(0.1)
        proc.send_signal(sig)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            fail("signal %d: the viewer still runs 5 s after it, its box up" % sig)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if proc.returncode != -sig:
        fail("signal %d: the viewer ended with %d" % (sig, proc.returncode))
    # SDL draws the box in a child process: it must end with the viewer.
    deadline = time.monotonic() + 5
    while boxes_showing(display):
        if time.monotonic() > deadline:
            fail("signal %d: the box stays on the display after the viewer ended" % sig)
        time.sleep(0.1)
    print("signal %d ends the viewer while its box is up" % sig)


def free_display():
    for n in range(140, 200):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    fail("no free display number")


def box_without_fonts(viewer, demo, tmp):
    """On an X server with only its built-in fonts the box cannot be drawn:
    its text goes to standard error once and into GraphicLog.txt."""
    n = free_display()
    server = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                               "-fp", "built-ins"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        display = ":%d" % n
        deadline = time.monotonic() + 30
        while subprocess.run(["xwininfo", "-root"], capture_output=True,
                             env=dict(os.environ, DISPLAY=display)).returncode != 0:
            if time.monotonic() > deadline or server.poll() is not None:
                fail("the font-less X server did not start")
            time.sleep(0.2)
        work = os.path.join(tmp, "no_fonts")
        make_folder(demo, work, CAMERA + MESH % ("meshes\\nosuch.x", ""))
        proc = start_viewer(viewer, work, display)
        try:
            deadline = time.monotonic() + 120
            while LOADED not in read(os.path.join(work, "StartupLog.txt")):
                if boxes_showing(display):
                    fail("a box showed on a server without the fonts it needs")
                if proc.poll() is not None or time.monotonic() > deadline:
                    fail("without fonts: the viewer did not load (%s)" % proc.returncode)
                time.sleep(0.1)
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
            err = proc.stderr.read().decode("utf-8", "replace")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    finally:
        server.terminate()
        server.wait()
    expected = "game.exe: не найдена модель: meshes\\nosuch.x"
    if err.splitlines().count(expected) != 1:
        fail("without fonts: standard error must hold %r once: %r" % (expected, err))
    graphic = read(os.path.join(work, "GraphicLog.txt"))
    if graphic.count(expected.encode(CP)) != 1:
        fail("without fonts: GraphicLog.txt must hold %r once: %r" % (expected, graphic.decode(CP, "replace")))
    print("without fonts the box goes to standard error once and into GraphicLog.txt")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--demo", required=True)
    args = parser.parse_args()
    viewer = os.path.abspath(args.viewer)
    display = os.environ.get("DISPLAY")
    if not display:
        fail("no X display: run under Xvfb (scripts/run-tests.sh starts one)")
    with tempfile.TemporaryDirectory(prefix="viewer-boxes-") as tmp:
        for name, level, captions, log_line in CASES:
            run_case(viewer, args.demo, tmp, display, name, level, captions, log_line)
        for sig in (signal.SIGTERM, signal.SIGINT):
            signal_ends_box(viewer, args.demo, tmp, display, sig)
        box_without_fonts(viewer, args.demo, tmp)
    print("e2e: every message box showed with its caption; signals end the viewer under a box")


if __name__ == "__main__":
    main()
