#!/usr/bin/env python3
"""Prints bench/run.sh's results (a folder of JSON files) as two tables:
the frame against the reference, and level loading against assimp's import.
Every figure is the median over the rounds."""
import glob
import json
import os
import statistics
import sys

LEVELS = ("grid", "objects", "lights")


def runs(folder, name, side):
    out = []
    for path in sorted(glob.glob(os.path.join(folder, "%s.%s.*.json" % (name, side)))):
        with open(path) as f:
            text = f.read().strip()
        if text:
            out.append(json.loads(text))
    return out


def paired(folder, name):
    """(viewer, glref) frame medians of the rounds that have both."""
    out = []
    for path in sorted(glob.glob(os.path.join(folder, "%s.viewer.*.json" % name))):
        other = path.replace(".viewer.", ".glref.")
        if os.path.exists(other):
            with open(path) as v, open(other) as r:
                out.append((json.load(v)["frame_ms"]["median"], json.load(r)["frame_ms"]["median"]))
    return out


def median(values):
    return statistics.median(values) if values else float("nan")


def main(folder):
    print("frame (median of %s; each frame waits for the GL)" % "the rounds")
    print("%-8s %-3s %10s %10s %6s %7s %6s %26s %14s %12s" % (
        "level", "AA", "viewer ms", "glref ms", "ratio", "paired", "best", "viewer allocs/frame", "glref allocs",
        "draws"))
    print("%-8s %-3s %10s %10s %6s %7s %6s %26s %14s %12s" % (
        "", "", "", "", "", "", "", "(all; last: ours/driver)", "(all; driver)", "viewer/glref"))
    worst = 0.0
    for level in LEVELS:
        for aa in (0, 4):
            name = "%s-aa%d" % (level, aa)
            v, r = runs(folder, name, "viewer"), runs(folder, name, "glref")
            if not v or not r:
                print("%-8s %-3s missing results" % (level, "on" if aa else "off"))
                continue
            vm = median([x["frame_ms"]["median"] for x in v])
            rm = median([x["frame_ms"]["median"] for x in r])
            va = median([x["allocations_per_frame"]["median"] for x in v])
            ours = max(x["allocations_per_frame"]["last_frame_outside_gl_driver"] for x in v)
            driver = median([x["allocations_per_frame"]["last_frame_in_gl_driver"] for x in v])
            ra = median([x["allocations_per_frame"]["median"] for x in r])
            rd = median([x["allocations_per_frame"]["last_frame_in_gl_driver"] for x in r])
            pairs = paired(folder, name)
            pair = median([a / b for a, b in pairs])
            best = min(a for a, _ in pairs) / min(b for _, b in pairs)
            worst = max(worst, pair)
            draws = "%d/%d" % (v[0]["draw_calls_per_frame"], r[0]["draw_calls_per_frame"])
            if v[0]["triangles_per_frame"] != r[0]["triangles_per_frame"]:
                draws += " (triangles differ: %d/%d)" % (v[0]["triangles_per_frame"], r[0]["triangles_per_frame"])
            print("%-8s %-3s %10.2f %10.2f %5.2fx %6.2fx %5.2fx %26s %14s %12s" % (
                level, "on" if aa else "off", vm, rm, vm / rm, pair, best, "%g; %d/%g" % (va, ours, driver),
                "%g; %g" % (ra, rd), draws))
    print("worst paired ratio %.2fx (goal: 1.15x or less). ratio: of the medians over the rounds; paired: the median of "
          "each round's ratio (the two ran one after the other); best: of the fastest rounds." % worst)
    print()
    print("load (ms, median of the rounds; the viewer's own split, both AA runs; assimp: raw import, no post-processing)")
    print("%-8s %8s %7s %9s %8s %8s | %11s %9s | %13s %13s | %8s %11s" % (
        "level", "reading", "meshes", "textures", "effects", "total", "assimp/obj", "distinct", "ratio meshes",
        "ratio rd+mesh", "floor", "total/floor"))
    for level in LEVELS:
        v = runs(folder, "%s-aa0" % level, "viewer") + runs(folder, "%s-aa4" % level, "viewer")
        a = runs(folder, "%s-aa0" % level, "assimp")
        if not v or not a:
            print("%-8s missing results" % level)
            continue
        split = {k: median([x["load_ms"][k] for x in v]) for k in ("level_reading", "meshes", "textures", "effects",
                                                                   "total")}
        both = median([x["load_ms"]["level_reading"] + x["load_ms"]["meshes"] for x in v])
        assimp = median([x["per_object_ms"] for x in a])
        distinct = median([x["distinct_ms"] for x in a])
        floor = median([x.get("floor_ms", 0.0) for x in a])
        print("%-8s %8.1f %7.1f %9.1f %8.1f %8.1f | %11.1f %9.1f | %12.2fx %12.2fx | %8.2f %10.0fx" % (
            level, split["level_reading"], split["meshes"], split["textures"], split["effects"], split["total"],
            assimp, distinct, assimp / split["meshes"], assimp / both, floor,
            split["total"] / floor if floor > 0 else 0.0))
    print("ratio: assimp importing every object's mesh over the viewer's meshes phase, and over its level reading "
          "plus meshes (goal: 2x or more); distinct: assimp importing each file once. The viewer's total adds "
          "device start-up, textures and the loading screen's frames, which assimp does not do. floor: reading the "
          "bytes of every distinct file the scene reaches, once each, from the warm OS cache (loadref).")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: table.py RESULTS_FOLDER\n")
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
