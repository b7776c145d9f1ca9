#!/usr/bin/env python3
"""Runs every xbench case in a process of its own and prints the medians as a
table: file, ours, assimp, assimp / ours, in milliseconds of CPU time.
Each file is read by both readers ROUNDS times (3), alternately and which
goes first alternating too, every run a fresh process: what one file leaves
behind in the allocator or the caches never helps or hurts the next.
    table.py <xbench binary> [--rounds N] [--filter REGEX]"""
import argparse
import json
import re
import statistics
import subprocess

parser = argparse.ArgumentParser()
parser.add_argument("xbench")
parser.add_argument("--rounds", type=int, default=3)
parser.add_argument("--filter", default="")
args = parser.parse_args()

listed = subprocess.run([args.xbench, "--benchmark_list_tests=true"], capture_output=True, text=True, check=True)
files = []
for line in listed.stdout.split():
    reader, name = line.split("/", 1)
    if name not in files and re.search(args.filter, name):
        files.append(name)
readers = {name: [r.split("/", 1)[0] for r in listed.stdout.split() if r.split("/", 1)[1] == name] for name in files}


def cpu_ms(reader, name):
    run = subprocess.run([args.xbench, "--benchmark_filter=^" + re.escape(reader + "/" + name) + "$",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True)
    b = json.loads(run.stdout)["benchmarks"][0]
    if b.get("error_occurred"):
        return None
    return b["cpu_time"] / 1000.0  # CPU microseconds to ms: steadier than wall time on a shared machine


times = {}
for name in files:
    for round_ in range(args.rounds):
        order = readers[name] if round_ % 2 == 0 else list(reversed(readers[name]))
        for reader in order:
            t = cpu_ms(reader, name)
            if t is not None:
                times.setdefault(name, {}).setdefault(reader, []).append(t)

print("| file | ours (ms) | assimp (ms) | assimp / ours |")
print("|---|---:|---:|---:|")
for name in files:
    ours = statistics.median(times[name]["ours"]) if "ours" in times.get(name, {}) else None
    assimp = statistics.median(times[name]["assimp"]) if "assimp" in times.get(name, {}) else None
    ratio = f"{assimp / ours:.1f}x" if ours and assimp else "-"
    print(f"| {name} | " + (f"{ours:.3f}" if ours else "-") + " | " + (f"{assimp:.3f}" if assimp else "-") +
          f" | {ratio} |")
