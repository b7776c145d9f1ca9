#!/usr/bin/env python3
"""Runs xbench with three repetitions and prints the medians as a table:
file, ours, assimp, assimp / ours, in milliseconds of CPU time.
    table.py <xbench binary> [more xbench arguments]"""
import json
import subprocess
import sys

run = subprocess.run([sys.argv[1], "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                      "--benchmark_format=json"] + sys.argv[2:], capture_output=True, text=True, check=True)
medians = {}
for b in json.loads(run.stdout)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        reader, name = b["run_name"].split("/", 1)
        medians.setdefault(name, {})[reader] = b["cpu_time"] / 1000.0  # CPU microseconds to ms: steadier than wall time on a shared machine
print("| file | ours (ms) | assimp (ms) | assimp / ours |")
print("|---|---:|---:|---:|")
for name in sorted(medians):
    ours, assimp = medians[name].get("ours"), medians[name].get("assimp")
    ratio = f"{assimp / ours:.1f}x" if ours and assimp else "-"
    print(f"| {name} | {ours:.3f} | " + (f"{assimp:.3f}" if assimp else "-") + f" | {ratio} |")
