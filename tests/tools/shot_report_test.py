#!/usr/bin/env python3
"""vantrelkor-shot --report on a scene folder an old scene might be: a texture
that is missing, a texture found only under another letter case, a broken .x
mesh and an effect that does not compile, beside a mesh and a texture that
load. Each must be listed with the right outcome and, for the failures, the
loader's reason naming the file (and the line where the format has lines).
The same run draws its frames headless and writes a picture."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

LEVEL = (
    "[CameraPosX]=0\r\n[CameraPosY]=2\r\n[CameraPosZ]=-6\r\n"
    "[CameraLookX]=0\r\n[CameraLookY]=-0.2\r\n[CameraLookZ]=1\r\n"
    "[object]\r\n[type]=point_light\r\n[light_type]=POINT\r\n[x]=0\r\n[y]=5\r\n[z]=-5\r\n[light_Range]=100\r\n[/object]\r\n"
    # A good mesh whose level textures are one missing and one under other letters.
    "[object]\r\n[type]=static_mesh\r\n[name]=meshes\\crate.x\r\n[x]=0\r\n[y]=0\r\n[z]=0\r\n"
    "[diffuse_texture]=textures\\NoSuchPicture.bmp\r\n[reflection_texture]=TEXTURES\\WOOD.JPG\r\n"
    "[shader]=fx\\lists\\bad.txt\r\n[/object]\r\n"
    "[object]\r\n[type]=static_mesh\r\n[name]=meshes\\broken.x\r\n[x]=3\r\n[y]=0\r\n[z]=0\r\n[/object]\r\n"
)
BAD_LIST = "[Effect]\r\n[path]=fx\\bad.fx\r\n[technique]=T\r\n[type]=HLSL\r\n[/Effect]\r\n"
BAD_FX = (
    "float4 Colour() : COLOR\n"
    "{\n"
    "    return undeclaredThing;\n"
    "}\n"
    "technique T { pass P { PixelShader = compile ps_2_0 Colour(); } }\n"
)
BROKEN_X = "xof 0303txt 0032\nMesh {\n  3;\n  0.0; 0.0; 0.0;,\n  1.0; 0.0;\n}\n"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def build_folder(demo, work):
    os.makedirs(os.path.join(work, "levels"))
    os.makedirs(os.path.join(work, "fx", "lists"))
    for name in ("blank.x", "blank.bmp", "meshes/crate.x", "textures/wood.jpg", "textures/tiles.dds"):
        os.makedirs(os.path.dirname(os.path.join(work, name)) or work, exist_ok=True)
        shutil.copy(os.path.join(demo, name), os.path.join(work, name))
    files = {"ini.txt": "[rezolution]=640x480\r\n", "levels/map_new.txt": LEVEL,
             "fx/lists/bad.txt": BAD_LIST, "fx/bad.fx": BAD_FX, "meshes/broken.x": BROKEN_X}
    for name, text in files.items():
        with open(os.path.join(work, name), "w", newline="") as f:
            f.write(text)


def entry(files, kind, name):
    found = [f for f in files if f["kind"] == kind and f["name"] == name]
    if not found:
        fail("no %s %r in the report: %s" % (kind, name, json.dumps(files, indent=1)))
    return found[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shot", required=True)
    parser.add_argument("--demo", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="shot-report-") as tmp:
        work = os.path.join(tmp, "scene")
        build_folder(args.demo, work)
        png = os.path.join(tmp, "shot.png")
        run = subprocess.run([args.shot, work, "--report", "--json", "--frames", "3", "--out", png],
                             capture_output=True, timeout=300)
        if run.returncode != 0:
            fail("vantrelkor-shot ended with %d: %s" % (run.returncode, run.stderr.decode(errors="replace")))
        report = strict_json(run.stdout)
        files = report["files"]

        # (kind, name as the level writes it, loaded, case_matched, resolved, words every reason must hold)
        expected = [
            ("level", "levels\\map_new.txt", True, False, "levels/map_new.txt", []),
            ("mesh", "meshes\\crate.x", True, False, "meshes/crate.x", []),
            ("texture", "textures\\NoSuchPicture.bmp", False, False, None, ["textures\\NoSuchPicture.bmp"]),
            ("texture", "TEXTURES\\WOOD.JPG", True, True, "textures/wood.jpg", []),
            ("mesh", "meshes\\broken.x", False, False, "meshes/broken.x", ["meshes\\broken.x", "line "]),
            ("effect list", "fx\\lists\\bad.txt", True, False, "fx/lists/bad.txt", []),
            ("effect", "fx\\bad.fx", False, False, "fx/bad.fx", ["bad.fx(3)", "undeclaredThing"]),
        ]
        for kind, name, loaded, case, resolved, words in expected:
            e = entry(files, kind, name)
            where = "%s %s" % (kind, name)
            if e["loaded"] != loaded:
                fail("%s: loaded %s, expected %s (%r)" % (where, e["loaded"], loaded, e))
            if e["case_matched"] != case:
                fail("%s: case_matched %s, expected %s" % (where, e["case_matched"], case))
            if e["resolved"] != resolved:
                fail("%s: resolved to %r, expected %r" % (where, e["resolved"], resolved))
            if loaded and e["reasons"]:
                fail("%s loaded but has reasons %r" % (where, e["reasons"]))
            if not loaded:
                if not e["reasons"]:
                    fail("%s failed without a reason" % where)
                for word in words:
                    if not any(word in r for r in e["reasons"]):
                        fail("%s: no reason mentions %r: %r" % (where, word, e["reasons"]))
            print("%-40s %s %s" % (where, e["outcome"], e["reasons"][:1]))
        if entry(files, "texture", "textures\\NoSuchPicture.bmp")["outcome"] != "missing":
            fail("a missing texture must read 'missing'")
        if entry(files, "mesh", "meshes\\broken.x")["outcome"] != "failed":
            fail("a broken mesh must read 'failed'")
        # The stand-in takes the broken mesh's place.
        entry(files, "mesh", "blank.x")

        # The plain text lists the same, one file a block, and counts what will not show.
        text = subprocess.run([args.shot, work, "--report", "--frames", "1", "--out", png],
                              capture_output=True, timeout=300).stdout.decode()
        for line in ("texture     textures\\NoSuchPicture.bmp", "-> (no such file): missing",
                     "-> textures/wood.jpg: loaded (found under another letter case)",
                     "-> meshes/broken.x: failed", "-> fx/bad.fx: failed",
                     # where the guide tells more
                     "see docs/scene-folder.md#textures", "see docs/scene-folder.md#meshes",
                     "see docs/effects.md#reading-an-effect-error",
                     "(what each message box means: see docs/scene-folder.md#messages-and-logs)"):
            if line not in text:
                fail("the text report lacks %r:\n%s" % (line, text))
        if report["frames"] != 3 or report["draw_calls_per_frame"] <= 0 or not os.path.getsize(png):
            fail("the frames were not drawn: %r" % report)
        check_script(args.shot, work, png)
        check_far_camera(args.shot, work, png)
    print("shot report: every file listed with its outcome and the loader's reason")


def strict_json(data):
    """JSON as the standard has it: no Infinity, NaN or other bare words."""
    def refuse(word):
        raise ValueError("not JSON: " + word)
    try:
        return json.loads(data.decode("utf-8"), parse_constant=refuse)
    except ValueError as e:
        fail("the output is not valid JSON (%s):\n%s" % (e, data.decode(errors="replace")))


def run_json(shot, work, png, *extra):
    run = subprocess.run([shot, work, "--json", "--out", png] + list(extra), capture_output=True, timeout=300)
    if run.returncode != 0:
        fail("vantrelkor-shot %s ended with %d: %s" % (extra, run.returncode, run.stderr.decode(errors="replace")))
    return strict_json(run.stdout)


def check_far_camera(shot, work, png):
    """A level may place the camera past the float range; the numbers JSON
    cannot hold come out as null, the rest as numbers."""
    level = os.path.join(work, "levels", "map_new.txt")
    with open(level, newline="") as f:
        kept = f.read()
    try:
        with open(level, "w", newline="") as f:
            f.write(kept.replace("[CameraPosX]=0\r\n", "[CameraPosX]=1e39\r\n")
                        .replace("[CameraPosZ]=-6\r\n", "[CameraPosZ]=-1e39\r\n"))
        camera = run_json(shot, work, png, "--frames", "2")["camera"]
        if camera != [None, 2, None]:
            fail("a camera at 1e39 reads %r, expected [null, 2, null]" % camera)
    finally:
        with open(level, "w", newline="") as f:
            f.write(kept)
    print("a camera past the float range still gives valid JSON (null where there is no number)")


def check_script(shot, work, png):
    """Scripted input reaches the viewer's own camera and window procedure:
    W held walks along the view (z grows from -6), a drag to the right turns
    the walk towards +x, Escape ends the run at its frame."""
    still = run_json(shot, work, png, "--frames", "12")["camera"]
    if still != [0, 2, -6]:
        fail("without input the camera moved: %r" % still)
    walked = run_json(shot, work, png, "--frames", "12", "--keys", "2 down W")["camera"]
    # 11 frames of 16 ms at 0.222 units a millisecond, along the normalised look (z 0.98).
    if not (walked[2] > -6 + 30 and abs(walked[0]) < 1e-3 and walked[1] == 2):
        fail("holding W did not walk forward: %r" % walked)
    turned = run_json(shot, work, png, "--frames", "12",
                      "--keys", "2 move 100 100; 3 press; 4 move 190 100; 5 release; 6 down Up")["camera"]
    if not turned[0] > 5:
        fail("a drag to the right did not turn the walk to +x: %r" % turned)
    ended = run_json(shot, work, png, "--frames", "12", "--keys", "5 down Escape")
    if ended["frames"] != 4:
        fail("Escape at frame 5 left %d frames drawn" % ended["frames"])
    for bad in (["--keys", "3 jump"], ["--keys", "0 down W"], ["--keys", "2 down Hyper"], ["--renderer", "fancy"]):
        run = subprocess.run([shot, work, "--out", png] + bad, capture_output=True, timeout=60)
        if run.returncode != 2 or not run.stderr:
            fail("%r was taken (%d)" % (bad, run.returncode))
    print("scripted keys walk, drag and end the run; a bad script or renderer is refused")


if __name__ == "__main__":
    main()
