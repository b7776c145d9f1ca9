#!/usr/bin/env python3
"""Writes small DDS files the test data lacks (float formats, volumes, the DX10
header) into a folder, as extra seeds for the DDS fuzz target; their copies
are committed in tests/fuzz/dds/.
    dds_seeds.py <folder>"""
import os
import struct
import sys

DDSD = 0x1007
MIPS, DEPTH = 0x20000, 0x800000
FOURCC, RGB, ALPHAPIXELS = 0x4, 0x40, 0x1
CUBE_ALL, VOLUME = 0x200 | 0xFC00, 0x200000


def header(width, height, depth, mips, pf, caps2):
    flags = DDSD | (MIPS if mips else 0) | (DEPTH if depth else 0)
    h = [124, flags, height, width, 0, depth, mips] + [0] * 11 + [32] + list(pf) + [0x1000, caps2, 0, 0, 0]
    return b"DDS " + struct.pack("<31I", *h)


def levels(width, height, depth, count, bytes_per_pixel):
    out = bytearray()
    for level in range(count):
        w, h, d = max(1, width >> level), max(1, height >> level), max(1, depth >> level)
        out += bytes((i * 37 + level) & 0xFF for i in range(w * h * d * bytes_per_pixel))
    return bytes(out)


def by_number(n):
    return (FOURCC, n, 0, 0, 0, 0, 0)


ARGB = (RGB | ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)

SEEDS = {
    "r16f_4x4_mips.dds": header(4, 4, 0, 3, by_number(111), 0) + levels(4, 4, 1, 3, 2),
    "g16r16f_4x2.dds": header(4, 2, 0, 0, by_number(112), 0) + levels(4, 2, 1, 1, 4),
    "a16b16g16r16f_cube.dds": header(2, 2, 0, 2, by_number(113), CUBE_ALL) + levels(2, 2, 1, 2, 8) * 6,
    "g32r32f_2x2.dds": header(2, 2, 0, 0, by_number(115), 0) + levels(2, 2, 1, 1, 8),
    "argb_volume_4x4x4_mips.dds": header(4, 4, 4, 3, ARGB, VOLUME) + levels(4, 4, 4, 3, 4),
    "r32f_volume_2x2x8.dds": header(2, 2, 8, 4, by_number(114), VOLUME) + levels(2, 2, 8, 4, 4),
    # DX10 header: R16G16B16A16_FLOAT volume, then an R32_FLOAT cube.
    "dx10_volume_half.dds": header(2, 2, 2, 2, by_number(0x30315844), 0) + struct.pack("<5I", 10, 4, 0, 1, 0)
    + levels(2, 2, 2, 2, 8),
    "dx10_cube_r32f.dds": header(2, 2, 0, 0, by_number(0x30315844), 0) + struct.pack("<5I", 41, 3, 4, 1, 0)
    + levels(2, 2, 1, 1, 4) * 6,
}

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
