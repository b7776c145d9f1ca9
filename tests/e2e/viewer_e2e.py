#!/usr/bin/env python3
"""Runs the viewer in a temporary copy of demo/ on the X display, waits until
it has loaded the scene, takes a screenshot, presses Escape and checks that the
process ended cleanly and that StartupLog.txt holds exactly the expected lines.
With --references, the window's picture of the demo must match its reference
(overlay left out: its frame rate and timer change from run to run); with
--shot too, vantrelkor-shot's headless picture of the demo must match the
window's.

With --level, the working folder is a level fixture (tests/fixtures/level:
its level and the files of tests/data that copies.txt names): the picture
after loading must match its reference, holding W must move the camera (the
overlay's position numbers change), a mouse drag must turn the view, and both
logs must hold their lines byte for byte."""

import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_support import fail, read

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


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    fail("timed out waiting for " + what)


BOX_LINE = re.compile(r'^\s+(0x[0-9a-f]+) "(game\.exe|ERROR)":.*\s(\d+x\d+\+-?\d+\+-?\d+)\s')


def boxes_showing():
    """The viewer's message boxes on the display: window id -> (caption, geometry)."""
    # A window that goes away while xwininfo walks the tree fails the walk:
    # walk again rather than read a half tree as "no box".
    for _ in range(50):
        run = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10)
        if run.returncode == 0:
            break
        time.sleep(0.05)
    tree = run.stdout
    return {m.group(1): (m.group(2), m.group(3)) for m in map(BOX_LINE.match, tree.splitlines()) if m}


def dismiss_message_boxes(seen):
    """Closes the message boxes of the viewer that are showing (each waits for
    the user) and counts them in `seen`, each once: a box is closed and gone
    before the next is looked for."""
    for window, (caption, geometry) in boxes_showing().items():
        seen.append(caption)
        print("message box captioned %s" % caption)
        deadline = time.monotonic() + 10
        while boxes_showing().get(window) == (caption, geometry):
            if time.monotonic() > deadline:
                fail("a %s box does not close on Return" % caption)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False, timeout=10)
            subprocess.run(["xdotool", "key", "--window", window, "Return"], check=False, timeout=10)
            time.sleep(0.2)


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


WIDTH, HEIGHT = 640, 480
# The overlay's numbers (frame rate, timer) change from frame to frame: the
# picture comparison leaves the overlay out.
OVERLAY = (0, 0, 330, 140)
POSITION_NUMBERS = (125, 8, 200, 42)
TOLERANCE = 24             # per channel
ALLOWED_BAD = 0.01         # share of the compared pixels


def build_level_folder(level, testdata, work):
    """The fixture's own files, then the files of tests/data it names."""
    shutil.copytree(level, work, ignore=shutil.ignore_patterns("copies.txt"))
    with open(os.path.join(level, "copies.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            source, target = line.split("\t")
            destination = os.path.join(work, target)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copy(os.path.join(testdata, source), destination)
    with open(os.path.join(work, "ini.txt"), "wb") as f:
        f.write(b"[rezolution]=640x480\r\n")


def to_rgb(path, *options):
    """(width, height, RGB bytes) of a picture file, through ImageMagick's PPM."""
    ppm = subprocess.run(["convert", path] + list(options) + ["ppm:-"],
                         capture_output=True, check=True, timeout=30).stdout
    # P6 header: magic, width, height, maximum, each followed by one blank.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos + 1:pos + 1 + width * height * 3]


def grab(window, path, width=WIDTH, height=HEIGHT):
    """The window's client area, saved as PNG (cropped to the client size)."""
    subprocess.run(["import", "-window", window, path], check=True, timeout=30)
    subprocess.run(["convert", path, "-crop", "%dx%d+0+0" % (width, height), "+repage", path],
                   check=True, timeout=30)
    return to_rgb(path)


def inside(box, x, y):
    return box[0] <= x < box[2] and box[1] <= y < box[3]


def differing(a, b, box=None, skip=None):
    """Pixels whose channels differ by more than TOLERANCE, and pixels compared."""
    width, height, pa = a
    _, _, pb = b
    bad = total = 0
    for y in range(height):
        for x in range(width):
            if box and not inside(box, x, y):
                continue
            if skip and inside(skip, x, y):
                continue
            i = (y * width + x) * 3
            total += 1
            if max(abs(pa[i] - pb[i]), abs(pa[i + 1] - pb[i + 1]), abs(pa[i + 2] - pb[i + 2])) > TOLERANCE:
                bad += 1
    return bad, total


def mean_lit_x(picture):
    """The mean x of the pixels that are not black, overlay left out."""
    width, height, rgb = picture
    total = count = 0
    for y in range(height):
        for x in range(width):
            if inside(OVERLAY, x, y):
                continue
            i = (y * width + x) * 3
            if rgb[i] + rgb[i + 1] + rgb[i + 2] > 60:
                total += x
                count += 1
    return total / count if count else 0.0


def expect_alike(actual, expected, what, against, png):
    """Fails unless actual has expected's size and, the overlay left out, at
    most ALLOWED_BAD of its pixels differ beyond the tolerance."""
    if actual[:2] != expected[:2]:
        fail("%s is %dx%d, %s %dx%d" % (what, actual[0], actual[1], against, expected[0], expected[1]))
    bad, total = differing(actual, expected, skip=OVERLAY)
    print("%s: %d of %d pixels differ from %s" % (what, bad, total, against))
    if bad > ALLOWED_BAD * total:
        fail("%s differs from %s in %d of %d pixels (see %s)" % (what, against, bad, total, png))


def check_against_reference(shot, png, reference, artifacts):
    if os.environ.get("VIEWER_ACCEPT_REFERENCES") == "1":
        shutil.copy(png, reference)
        print("accepted new reference %s (look at it!)" % reference)
        return
    if not os.path.exists(reference):
        fail("no reference picture %s; the actual one is %s" % (reference, png))
    ref_png = os.path.join(artifacts, "reference.png")
    shutil.copy(reference, ref_png)
    expect_alike(shot, to_rgb(ref_png), "the picture", "the reference " + reference, png)


DEMO_WIDTH, DEMO_HEIGHT = 800, 600  # demo/ini.txt


def compare_with_shot(args, window_picture, tmp):
    """vantrelkor-shot draws the same start frame headless: its picture must be
    the window's, overlay left out, within the same tolerance."""
    work = os.path.join(tmp, "shot-demo")
    shutil.copytree(args.demo, work, ignore=shutil.ignore_patterns("StartupLog.txt", "GraphicLog.txt"))
    png = os.path.join(args.artifacts, "demo_shot.png")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    run = subprocess.run([args.shot, work, "--frames", "30", "--out", png], env=env,
                         capture_output=True, timeout=300)
    if run.returncode != 0:
        fail("vantrelkor-shot ended with %d: %s" % (run.returncode, run.stderr.decode(errors="replace")))
    print(run.stdout.decode(errors="replace").strip())
    expect_alike(to_rgb(png), window_picture, "the shot", "the window's picture", png)


@contextlib.contextmanager
def running_viewer(viewer_path, work, what):
    """Starts the viewer in work on the X display and waits until it has
    loaded; yields the process and the titles of the message boxes it showed
    meanwhile, and kills the viewer on the way out if it still runs."""
    log_path = os.path.join(work, "StartupLog.txt")
    env = dict(os.environ)
    env.pop("SDL_VIDEODRIVER", None)
    viewer = subprocess.Popen([viewer_path], cwd=work, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        boxes = []

        def loaded():
            dismiss_message_boxes(boxes)
            return LOADED in read(log_path) or viewer.poll() is not None

        wait_for(loaded, 120, what)
        if viewer.poll() is not None:
            out, err = viewer.communicate()
            fail("viewer ended early with %d: %s" % (viewer.returncode, err.decode(errors="replace")))
        yield viewer, boxes
    finally:
        if viewer.poll() is None:
            viewer.kill()
            viewer.wait()


def viewer_window():
    ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Vantrelkor"],
                         capture_output=True, text=True, timeout=30).stdout.split()
    if not ids:
        fail("no viewer window on the display")
    return ids[0]


def end_with_escape(viewer, window):
    """Escape ends the viewer with status 0 within 30 s."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False, timeout=10)
    subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
    try:
        viewer.wait(timeout=30)
    except subprocess.TimeoutExpired:
        fail("viewer still running 30 s after Escape")
    out, err = viewer.communicate()
    if viewer.returncode != 0:
        fail("viewer exited with %d: %s" % (viewer.returncode, err.decode(errors="replace")))


EXPECTED_GRAPHIC = [
    "источник света №1", "источник света №2", "источник света №3",
    "room.x", "models\\tiger.x", "rock.x", "models\\tiger.x",
]


def run_level(args):
    with tempfile.TemporaryDirectory(prefix="viewer-e2e-level-") as tmp:
        work = os.path.join(tmp, "level")
        build_level_folder(args.level, args.testdata, work)
        log_path = os.path.join(work, "StartupLog.txt")
        with running_viewer(args.viewer, work, "the level to load") as (viewer, boxes):
            # The shared renderers' three effect files are not in the fixture:
            # one box each, shown (a machine where boxes cannot show fails here).
            if boxes != ["game.exe"] * 3:
                fail("message boxes %r, expected three captioned game.exe" % boxes)
            window = viewer_window()
            time.sleep(1.5)  # a few frames
            first_png = os.path.join(args.artifacts, "level_loaded.png")
            first = grab(window, first_png)
            check_against_reference(first, first_png, os.path.join(args.references, "level_loaded.png"),
                                    args.artifacts)

            # A drag to the right with the left button turns the view right: what
            # it shows slides left. SDL learns where a moved pointer is only at
            # its next button event (no motion reaches it from xdotool on
            # Xvfb), so a right-button click, which the viewer ignores, tells it
            # before the drag starts.
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                      capture_output=True, text=True, check=True, timeout=10).stdout
            place = dict(line.split("=", 1) for line in geometry.split())
            subprocess.run(["xdotool", "mousemove", str(int(place["X"]) + 320), str(int(place["Y"]) + 300)],
                           check=True, timeout=10)
            subprocess.run(["xdotool", "click", "3"], check=True, timeout=10)
            time.sleep(0.3)
            subprocess.run(["xdotool", "mousedown", "1"], check=True, timeout=10)
            for _ in range(6):
                subprocess.run(["xdotool", "mousemove_relative", "--", "15", "0"], check=True, timeout=10)
                time.sleep(0.1)
            subprocess.run(["xdotool", "mouseup", "1"], check=True, timeout=10)
            time.sleep(0.5)
            turned = grab(window, os.path.join(args.artifacts, "level_turned.png"))
            bad, total = differing(first, turned, skip=OVERLAY)
            if bad < 0.02 * total:
                fail("a mouse drag did not turn the view (%d of %d pixels changed)" % (bad, total))
            before, after = mean_lit_x(first), mean_lit_x(turned)
            if not after < before - 20:
                fail("a drag to the right did not turn the view right (lit pixels at x %.0f, then %.0f)"
                     % (before, after))
            print("drag: the view turned right (%d pixels changed; lit pixels from x %.0f to %.0f)"
                  % (bad, before, after))

            # Holding W walks forward (0.222 units a millisecond: far past this small
            # level): the position numbers of the overlay change.
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=False, timeout=10)
            subprocess.run(["xdotool", "keydown", "w"], check=True, timeout=10)
            time.sleep(0.3)
            subprocess.run(["xdotool", "keyup", "w"], check=True, timeout=10)
            time.sleep(0.5)
            walked = grab(window, os.path.join(args.artifacts, "level_walked.png"))
            bad, _ = differing(turned, walked, box=POSITION_NUMBERS)
            if bad == 0:
                fail("holding W did not change the overlay's position")
            print("W: the overlay's position changed (%d pixels)" % bad)

            end_with_escape(viewer, window)
        for name in ("StartupLog.txt", "GraphicLog.txt"):
            shutil.copy(os.path.join(work, name), os.path.join(args.artifacts, "level_" + name))
        check_log(read(log_path))
        graphic = log_body(read(os.path.join(work, "GraphicLog.txt")))
        expected = [t.encode(CP) for t in EXPECTED_GRAPHIC]
        if graphic != expected:
            fail("GraphicLog.txt lines:\n  %s\nexpected:\n  %s" % (
                "\n  ".join(g.decode(CP, "replace") for g in graphic), "\n  ".join(EXPECTED_GRAPHIC)))
    print("e2e: level loaded and drawn as its reference; W walks, a drag turns, Escape ends; logs as expected")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--without-display", action="store_true")
    parser.add_argument("--level", help="a level fixture folder with its copies.txt")
    parser.add_argument("--testdata", help="tests/data, where copies.txt finds its files")
    parser.add_argument("--references", help="the folder of reference pictures")
    parser.add_argument("--shot", help="vantrelkor-shot, to compare its picture of the demo with the window's")
    args = parser.parse_args()
    args.viewer = os.path.abspath(args.viewer)
    if args.shot:
        args.shot = os.path.abspath(args.shot)
    if args.without_display:
        run_without_display(args)
        return
    if not os.environ.get("DISPLAY"):
        fail("no X display: run under Xvfb (scripts/run-tests.sh starts one)")
    os.makedirs(args.artifacts, exist_ok=True)
    if args.level:
        run_level(args)
        return

    with tempfile.TemporaryDirectory(prefix="viewer-e2e-") as tmp:
        work = os.path.join(tmp, "demo")
        shutil.copytree(args.demo, work, ignore=shutil.ignore_patterns("StartupLog.txt", "GraphicLog.txt"))
        log_path = os.path.join(work, "StartupLog.txt")
        with running_viewer(args.viewer, work, "the scene to load") as (viewer, boxes):
            if boxes:
                fail("the demo showed message boxes: %r" % boxes)
            time.sleep(1.0)  # a few frames
            subprocess.run(["import", "-window", "root", os.path.join(args.artifacts, "running.png")], check=False)
            window = viewer_window()
            if args.references:
                window_png = os.path.join(args.artifacts, "demo_loaded.png")
                window_picture = grab(window, window_png, DEMO_WIDTH, DEMO_HEIGHT)
                check_against_reference(window_picture, window_png,
                                        os.path.join(args.references, "demo_loaded.png"), args.artifacts)
                if args.shot:
                    compare_with_shot(args, window_picture, tmp)
            end_with_escape(viewer, window)
        raw = read(log_path)
        shutil.copy(log_path, os.path.join(args.artifacts, "StartupLog.txt"))
        check_log(raw)
    print("e2e: viewer started, loaded, ended on Escape; StartupLog.txt as expected")


if __name__ == "__main__":
    main()
