#!/usr/bin/env python3
"""The table of old-compiler forms in docs/effects.md against this build.

Every effect file of tests/data/fx-legacy/ has a row, and every row names
one of them. A row whose last cell begins with "runs" is put to the test: the
file, as the only effect of a square in the middle of the picture, must load
without a word and, when tests/data/fx-legacy/README.md gives its colour as
a plain (r, g, b, a), draw that colour there. Rows that say a form fails are
not enforced, so a form that starts working breaks nothing: update its row,
and this test then holds the guide to it."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from example_scene_test import read_png  # noqa: E402

# A square of side 1 at z 0.5, facing -z: in the middle of the picture both
# for a vertex shader that passes positions through and for the camera below.
# Its material is white, as the fixed-function files assume: the viewer sets
# an object's material for each subset inside the pass, as Direct3D lets it.
QUAD_X = """xof 0303txt 0032
Mesh Quad {
 4;
 -0.5;-0.5;0.5;, -0.5;0.5;0.5;, 0.5;0.5;0.5;, 0.5;-0.5;0.5;;
 2;
 3;0,1,2;, 3;0,2,3;;
 MeshNormals { 1; 0.0;0.0;-1.0;; 2; 3;0,0,0;, 3;0,0,0;; }
 MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;0.0;, 1.0;1.0;; }
 MeshMaterialList { 1; 2; 0, 0;
  Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
 }
}
"""
LEVEL = ("[CameraPosX]=0\r\n[CameraPosY]=0\r\n[CameraPosZ]=-2\r\n"
         "[CameraLookX]=0\r\n[CameraLookY]=0\r\n[CameraLookZ]=1\r\n"
         "[object]\r\n[type]=static_mesh\r\n[name]=quad.x\r\n[shader]=list.txt\r\n[/object]\r\n")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def table_rows(text, start, end, column):
    """The backquoted word of `column` in each row between the two markers, with the row's last cell."""
    try:
        body = text[text.index(start) + len(start):text.index(end)]
    except ValueError:
        fail("no table between %r and %r" % (start, end))
    rows = {}
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) <= column or not cells[column].startswith("`"):
            continue
        rows[cells[column].strip("`")] = cells[-1]
    return rows


def expected_colours(readme):
    """File name -> (r, g, b, a) where the README gives a plain colour."""
    colours = {}
    for line in readme.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue
        m = re.fullmatch(r"\(([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)\)", cells[2])
        name = re.match(r"`([^`]+)`", cells[0]).group(1)
        if m:
            colours[name] = tuple(float(v) for v in m.groups())
    return colours


def run_form(shot, data, name, work):
    os.makedirs(os.path.join(work, "levels"))
    os.makedirs(os.path.join(work, "fx"))
    shutil.copy(os.path.join(data, name), os.path.join(work, "fx", name))
    beside = os.path.join(data, name[:-3])
    if os.path.isdir(beside):
        shutil.copytree(beside, os.path.join(work, "fx", name[:-3]))
    files = {"quad.x": QUAD_X, "ini.txt": "[rezolution]=640x480\r\n", "levels/map_new.txt": LEVEL,
             "list.txt": "[Effect]\r\n[path]=fx\\%s\r\n[technique]=Main\r\n[/Effect]\r\n" % name}
    for path, text in files.items():
        with open(os.path.join(work, path), "w", newline="") as f:
            f.write(text)
    png = os.path.join(work, "shot.png")
    run = subprocess.run([shot, work, "--report", "--json", "--frames", "2", "--out", png],
                         capture_output=True, timeout=300)
    if run.returncode != 0:
        fail("%s: vantrelkor-shot ended with %d: %s" % (name, run.returncode, run.stderr.decode(errors="replace")))
    report = json.loads(run.stdout)
    effect = [f for f in report["files"] if f["kind"] == "effect" and f["name"] == "fx\\" + name]
    return effect[0] if effect else None, read_png(png)[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shot", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    data = os.path.join(args.source, "tests", "data", "fx-legacy")
    with open(os.path.join(args.source, "docs", "effects.md"), encoding="utf-8") as f:
        rows = table_rows(f.read(), "<!-- legacy forms: start -->", "<!-- legacy forms: end -->", 2)
    with open(os.path.join(data, "README.md"), encoding="utf-8") as f:
        colours = expected_colours(f.read())

    files = sorted(n for n in os.listdir(data) if n.endswith(".fx"))
    if sorted(rows) != files:
        fail("docs/effects.md's forms %s, tests/data/fx-legacy holds %s" % (sorted(rows), files))
    checked = 0
    for name in files:
        if not rows[name].startswith("runs"):
            continue
        with tempfile.TemporaryDirectory(prefix="legacy-form-") as work:
            effect, rows_ = run_form(args.shot, data, name, os.path.join(work, "scene"))
        if not effect or not effect["loaded"] or effect["reasons"]:
            fail("docs/effects.md says %s runs, but: %r" % (name, effect))
        if name in colours:
            got = tuple(c / 255 for c in rows_[240][320])
            if any(abs(g - e) > 2 / 255 for g, e in zip(got, colours[name][:3])):
                fail("docs/effects.md says %s runs; it draws %s, not %s" % (name, got, colours[name]))
        checked += 1
        print("%-28s runs" % name)
    print("old-compiler forms: a row for each of %d files; %d said to run, and they do" % (len(files), checked))


if __name__ == "__main__":
    main()
