#!/usr/bin/env python3
"""The benchmark's parts on the generator's tiny level, 3 frames each:
the viewer (vantrelkor-shot) loads every file the level names and draws it;
glref draws the same scene, and its picture matches the viewer's where the
lit grid lies (the reference must do the viewer's lighting, or the timings
compare different work); loadref imports the level's mesh with the same
triangle count."""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(args, cwd=None):
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen")
    p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=240)
    if p.returncode != 0:
        fail("%s exited with %d\n%s%s" % (os.path.basename(args[0]), p.returncode, p.stdout, p.stderr))
    return p.stdout


def read_png(path):
    """8-bit RGBA, not interlaced (what stb_image_write writes): rows of (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 6:
                fail(path + ": not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, rows


def mean_rgb(rows, width, top, bottom):
    """Mean colour of the rows from `top` to `bottom`."""
    sums, n = [0, 0, 0], 0
    for y in range(top, bottom):
        line = rows[y]
        for k in range(3):
            sums[k] += sum(line[k::4])
        n += width
    return [s / n for s in sums]


def main():
    parser = argparse.ArgumentParser()
    for name in ("generator", "shot", "glref", "loadref"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, args.generator, tmp, "--tiny"], check=True)
        level = os.path.join(tmp, "tiny-aa0")

        viewer_png, ref_png = os.path.join(tmp, "viewer.png"), os.path.join(tmp, "glref.png")
        shot = json.loads(run([args.shot, level, "--frames", "3", "--json", "--report", "--out", viewer_png]))
        meshes = [f for f in shot["files"] if f["kind"] == "mesh"]
        textures = [f for f in shot["files"] if f["kind"] == "texture" and f["name"].lower().endswith("tex.bmp")]
        if not meshes or not all(f["loaded"] for f in meshes):
            fail("the viewer did not load the generated mesh: %s" % meshes)
        if not textures or not all(f["loaded"] for f in textures):
            fail("the viewer did not load the generated texture: %s" % textures)
        # 20 x 10 quads, and the light's marker sphere.
        if shot["triangles_per_frame"] < 400 + 264:
            fail("the viewer drew %d triangles" % shot["triangles_per_frame"])

        ref = json.loads(run([args.glref, os.path.join(level, "bench.bin"), "--frames", "3", "--json",
                              "--check-drawn", "--out", ref_png]))
        if ref["object_triangles"] != 400 or ref["frames"] != 3:
            fail("glref: %s" % ref)
        # The same draws: the grid, the light's marker, the overlay's texts.
        for key in ("draw_calls_per_frame", "triangles_per_frame"):
            if ref[key] != shot[key]:
                fail("%s: glref %d, the viewer %d" % (key, ref[key], shot[key]))

        # The lit grid fills the lower part of both pictures: the same light,
        # material and texture give the same mean colour there.
        vw, vh, vrows = read_png(viewer_png)
        rw, rh, rrows = read_png(ref_png)
        if (vw, vh) != (rw, rh):
            fail("picture sizes differ: %dx%d and %dx%d" % (vw, vh, rw, rh))
        top, bottom = vh * 2 // 3, vh
        v, r = mean_rgb(vrows, vw, top, bottom), mean_rgb(rrows, rw, top, bottom)
        if min(v) < 20:
            fail("the viewer's grid is (nearly) black: mean %s" % v)
        for k in range(3):
            if abs(v[k] - r[k]) > 0.02 * 255:
                fail("glref's grid differs from the viewer's: mean %s against %s" % (r, v))

        load = json.loads(run([args.loadref, level]))
        if load["objects"] != 1 or load["per_object_faces"] != 400:
            fail("loadref: %s" % load)
    print("ok")


if __name__ == "__main__":
    main()
