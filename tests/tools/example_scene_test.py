#!/usr/bin/env python3
"""The worked example of docs/scene-folder.md, docs/example/, as a user runs
it: vantrelkor-shot loads every file it names without a message box, and the
picture shows what the guide says the effect draws: the side facing the
light at (1.0, 0.85, 0.7) of its texture, a side facing away at 0.3, the
background black. The same pixels are compared between runs, so the texture
drops out of every ratio. Then the guide's "things to try", each on a copy
of the example: the light moved, a technique named in the wrong case, a
texture deleted, the effect broken."""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is no PNG" % path)
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                fail("unexpected PNG form: depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def mean(rows, box):
    x0, y0, x1, y1 = box
    pixels = [rows[y][x] for y in range(y0, y1) for x in range(x0, x1)]
    return tuple(sum(p[c] for p in pixels) / len(pixels) for c in range(3))


def shoot(shot, example, tmp, name, edit=None):
    """Runs the shot tool on a copy of the example (the viewer writes its logs
    into the folder it runs in), changed by edit(folder) first; returns the
    report and the picture's rows."""
    work = os.path.join(tmp, name)
    shutil.copytree(example, work)
    if edit:
        edit(work)
    png = os.path.join(tmp, name + ".png")
    run = subprocess.run([shot, work, "--report", "--json", "--frames", "3", "--out", png],
                         capture_output=True, timeout=300)
    if run.returncode != 0:
        fail("%s: vantrelkor-shot ended with %d: %s" % (name, run.returncode, run.stderr.decode(errors="replace")))
    report = json.loads(run.stdout)
    width, height, rows = read_png(png)
    if (width, height) != (640, 480):
        fail("%s: ini.txt asks for 640x480, the picture is %dx%d" % (name, width, height))
    return report, rows


def replace_in(path, old, new):
    """The guide's 'things to try': one line of a file changed."""
    with open(path, newline="") as f:
        text = f.read()
    if old not in text:
        fail("%s no longer holds %r" % (path, old))
    with open(path, "w", newline="") as f:
        f.write(text.replace(old, new, 1))


def check_ratio(what, value, reference, expected):
    ratio = tuple(value[c] / reference[c] for c in range(3))
    print("%-44s %s (the effect gives %s)" % (what, ["%.3f" % r for r in ratio], ["%.3f" % e for e in expected]))
    for c in range(3):
        if abs(ratio[c] - expected[c]) > 0.02:
            fail("%s: %s, expected %s" % (what, ratio, expected))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shot", required=True)
    parser.add_argument("--example", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="example-scene-") as tmp:
        report, rows = shoot(args.shot, args.example, tmp, "as-given")

        # Every file the guide's walk-through names loads, the mesh's textures from textures\.
        # textures\stones.bmp, which start-up asks for, is left out on purpose: the guide tells
        # that its absence is harmless.
        for f in report["files"]:
            if not f["loaded"] and f["name"] != "textures\\stones.bmp":
                fail("%s %s did not load: %r" % (f["kind"], f["name"], f))
        names = {(f["kind"], f["name"]): f for f in report["files"]}
        for kind, name in (("level", "levels\\map_new.txt"), ("mesh", "meshes\\crate.x"),
                           ("effect list", "fx\\lists\\crate.txt"), ("effect", "fx\\warm_lit.fx"),
                           ("texture", "textures\\Wood.JPG"), ("texture", "textures\\tiles.dds")):
            if (kind, name) not in names:
                fail("the report lacks %s %s: %s" % (kind, name, sorted(names)))
        if not names[("texture", "textures\\Wood.JPG")]["case_matched"]:
            fail("Wood.JPG should be found under another letter case")
        if report["message_boxes"] or report["other_reports"]:
            fail("the example reports something: %r %r" % (report["message_boxes"], report["other_reports"]))

        for box in ((20, 440, 80, 470), (560, 440, 620, 470)):
            if max(mean(rows, box)) > 1:
                fail("the background is not black at %r: %r" % (box, mean(rows, box)))
        front, right = mean(rows, FRONT), mean(rows, RIGHT)
        if min(right) < 20:
            fail("the lit side is dark: %r" % (right,))

        # The light moved to the left (x -60) faces neither visible side: the
        # right side drops to the ambient term, the front stays as it was.
        _, rows = shoot(args.shot, args.example, tmp, "light-left", lambda work: replace_in(
            os.path.join(work, "levels", "map_new.txt"), "[x]=60\r\n", "[x]=-60\r\n"))
        check_ratio("right side, light on the left / on the right", mean(rows, RIGHT), right,
                    (0.3 / 1.0, 0.3 / 0.85, 0.3 / 0.7))
        check_ratio("front side, light on the left / on the right", mean(rows, FRONT), front, (1, 1, 1))
        unlit = mean(rows, RIGHT)

        # A technique name in the wrong case is no technique of the file: the
        # first one, Unlit, draws the bare texture.
        report, rows = shoot(args.shot, args.example, tmp, "technique-case", lambda work: replace_in(
            os.path.join(work, "fx", "lists", "crate.txt"), "[technique]=Warm", "[technique]=warm"))
        if report["message_boxes"]:
            fail("an unknown technique name was reported: %r" % report["message_boxes"])
        check_ratio("right side, Warm / Unlit", right, mean(rows, RIGHT), (1.0, 0.85, 0.7))
        check_ratio("right side, unlit Warm / Unlit", unlit, mean(rows, RIGHT), (0.3, 0.3, 0.3))

        # A texture found nowhere (no blank.bmp either): one message box with the textures\ name.
        report, _ = shoot(args.shot, args.example, tmp, "no-wood",
                          lambda work: os.remove(os.path.join(work, "textures", "wood.jpg")))
        boxes = [(b["caption"], b["text"]) for b in report["message_boxes"]]
        if boxes != [("game.exe", "textures\\Wood.JPG")]:
            fail("without wood.jpg the boxes are %r" % boxes)

        # A broken effect: its reason names the file and line, the box names the file.
        report, _ = shoot(args.shot, args.example, tmp, "broken-effect", lambda work: replace_in(
            os.path.join(work, "fx", "warm_lit.fx"), "normalize(LightPosition", "normalise(LightPosition"))
        effect = [f for f in report["files"] if f["name"] == "fx\\warm_lit.fx"][0]
        # The guide quotes the line: 47.
        quoted = "effect fx\\warm_lit.fx(47): 'normalise'"
        if effect["loaded"] or not any(r.startswith(quoted) for r in effect["reasons"]):
            fail("the broken effect's report: %r" % effect)
        if effect["see"] != "docs/effects.md#reading-an-effect-error":
            fail("the broken effect's report sends the user to %r" % effect["see"])
        boxes = [(b["caption"], b["text"]) for b in report["message_boxes"]]
        if boxes != [("game.exe", "fx\\warm_lit.fx")]:
            fail("with a broken effect the boxes are %r" % boxes)
        print("broken effect: %s" % effect["reasons"][0])
    print("example scene: every file loads; the effect lights the side facing the light, warm over 0.3 "
          "ambient; the guide's things to try do what it says")


# Boxes (x0, y0, x1, y1) in the middle of the crate's front (-z) and right
# (+x) sides in the 640x480 picture, mirror images of each other: the sides
# project to (170..320, 144..414) and (320..471, 144..414), their middles to
# (242, 273) and (398, 273).
FRONT = (222, 245, 262, 305)
RIGHT = (378, 245, 418, 305)

if __name__ == "__main__":
    main()
