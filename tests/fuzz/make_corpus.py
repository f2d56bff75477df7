#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the BMP fuzzer's seed corpus: one small file for each header size,
depth and compression the reader accepts, so fuzzing starts from every path.

Usage: make_corpus.py FOLDER
"""
import struct
import sys
from pathlib import Path


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def bmp(width, height, bits, pixels, *, header=40, compression=0, masks=(), palette=(), colours_used=0):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
        table = b"".join(struct.pack("<BBB", b, g, r) for r, g, b in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                           len(pixels), 2835, 2835, colours_used, 0)
        mask_bytes = b"".join(struct.pack("<I", m) for m in masks)
        if header == 40:
            info += mask_bytes
        else:
            info = (info + mask_bytes).ljust(header, b"\0")
        table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + len(info) + len(table)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + table + pixels


def plain(width, height, bits):
    return bytes((i * 37 + 11) % 256 for i in range(row_bytes(width, bits) * height))


def greys(count):
    return [(i * 255 // max(count - 1, 1),) * 3 for i in range(count)]


SEEDS = {
    "pal1.bmp": bmp(9, 3, 1, plain(9, 3, 1), palette=[(0, 0, 0), (255, 255, 255)]),
    "pal4.bmp": bmp(5, 3, 4, plain(5, 3, 4), palette=greys(12), colours_used=12),
    "pal8.bmp": bmp(5, 3, 8, plain(5, 3, 8), palette=greys(256)),
    "pal8core.bmp": bmp(5, 3, 8, plain(5, 3, 8), header=12, palette=greys(256)),
    "pal8v5.bmp": bmp(5, -3, 8, plain(5, 3, 8), header=124, palette=greys(200), colours_used=200),
    "rle8.bmp": bmp(6, 3, 8, bytes([3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 1]),
                    compression=1, palette=greys(8), colours_used=8),
    "rle4.bmp": bmp(5, 2, 4, bytes([5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x67, 0, 1]),
                    compression=2, palette=greys(16)),
    "rgb16.bmp": bmp(5, 3, 16, plain(5, 3, 16)),
    "rgb16-565.bmp": bmp(5, 3, 16, plain(5, 3, 16), compression=3, masks=(0xF800, 0x07E0, 0x001F)),
    "rgb24.bmp": bmp(5, 3, 24, plain(5, 3, 24)),
    "rgb24v4.bmp": bmp(5, -3, 24, plain(5, 3, 24), header=108),
    "rgb32.bmp": bmp(5, 3, 32, plain(5, 3, 32)),
    "rgba32h56.bmp": bmp(5, 3, 32, plain(5, 3, 32), header=56, compression=3,
                         masks=(0xFF00, 0xFF0000, 0xFF000000, 0xFF)),
    "rgb32h52.bmp": bmp(5, 3, 32, plain(5, 3, 32), header=52, compression=3,
                        masks=(0x3FF00000, 0xFFC00, 0x3FF)),
}

if __name__ == "__main__":
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)
