#!/usr/bin/env python3
"""Runs the viewer without a display in working folders that fight back: a
settings file that is a pipe nobody writes to or a device that never ends, and
logs that cannot be written. The viewer must end at once, say on standard
error which log it could not write, and never point at a log that is empty."""

import argparse
import os
import subprocess
import sys
import tempfile

from e2e_support import fail


def run(viewer, work):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    try:
        return subprocess.run([viewer], cwd=work, env=env, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        fail("viewer still running after 60 s in %s" % sorted(os.listdir(work)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    args = parser.parse_args()
    viewer = os.path.abspath(args.viewer)

    with tempfile.TemporaryDirectory(prefix="viewer-hostile-") as tmp:
        # Settings from a pipe; both logs unwritable.
        work = os.path.join(tmp, "pipe")
        os.makedirs(work)
        os.mkfifo(os.path.join(work, "ini.txt"))
        os.symlink("/dev/full", os.path.join(work, "StartupLog.txt"))
        os.mkdir(os.path.join(work, "GraphicLog.txt"))
        done = run(viewer, work)
        said = done.stderr.decode("utf-8", "replace")
        if done.returncode == 0:
            fail("a failed start reported success")
        for expected in ("StartupLog.txt cannot be written", "No space left on device",
                         "GraphicLog.txt cannot be written", "Is a directory"):
            if expected not in said:
                fail("standard error lacks %r: %r" % (expected, said))
        if said.count("StartupLog.txt cannot be written") != 1:
            fail("the lost log is to be said once: %r" % said)
        if "see GraphicLog.txt" in said:
            fail("points at a log that holds nothing: %r" % said)

        # Settings from a device that never ends; the logs work as usual.
        work = os.path.join(tmp, "zero")
        os.makedirs(work)
        os.symlink("/dev/zero", os.path.join(work, "ini.txt"))
        done = run(viewer, work)
        said = done.stderr.decode("utf-8", "replace")
        if "cannot be written" in said:
            fail("a working log was reported lost: %r" % said)
        if "see GraphicLog.txt" not in said:
            fail("no word about the failed device: %r" % said)
        with open(os.path.join(work, "StartupLog.txt"), "rb") as f:
            if f.read().count(b"\r\n") < 5:
                fail("StartupLog.txt lost its lines")
    print("e2e: pipes, endless devices and unwritable logs end the viewer at once, and it says so")


if __name__ == "__main__":
    main()
