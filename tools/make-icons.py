#!/usr/bin/env python3
"""Draws the program's icons (mail.ico, folder.ico) at 16 and 32 pixels.

The icons are committed; run this again only to change them:
    python3 tools/make-icons.py app/resources
"""
import struct
import sys
from pathlib import Path


def blank(size):
    return [[(0, 0, 0, 0)] * size for _ in range(size)]


def fill(img, x0, y0, x1, y1, rgba):
    for y in range(max(0, y0), min(len(img), y1)):
        for x in range(max(0, x0), min(len(img), x1)):
            img[y][x] = rgba


def line(img, x0, y0, x1, y1, rgba):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        if 0 <= x < len(img) and 0 <= y < len(img):
            img[y][x] = rgba


def outline(img, x0, y0, x1, y1, rgba):
    line(img, x0, y0, x1 - 1, y0, rgba)
    line(img, x0, y1 - 1, x1 - 1, y1 - 1, rgba)
    line(img, x0, y0, x0, y1 - 1, rgba)
    line(img, x1 - 1, y0, x1 - 1, y1 - 1, rgba)


def mail(size):
    s = size / 16
    img = blank(size)
    top, bottom = round(3 * s), round(13 * s)
    left, right = round(1 * s), round(15 * s)
    fill(img, left, top, right, bottom, (250, 248, 240, 255))
    ink = (40, 70, 130, 255)
    outline(img, left, top, right, bottom, ink)
    mid = (left + right - 1) // 2
    line(img, left, top, mid, round(9 * s) - 1, ink)
    line(img, right - 1, top, mid + 1, round(9 * s) - 1, ink)
    return img


def folder(size):
    s = size / 16
    img = blank(size)
    back = (214, 160, 40, 255)
    front = (247, 203, 82, 255)
    edge = (140, 95, 10, 255)
    fill(img, round(1 * s), round(2 * s), round(7 * s), round(4 * s), back)
    fill(img, round(1 * s), round(4 * s), round(15 * s), round(14 * s), back)
    fill(img, round(2 * s), round(6 * s), round(15 * s), round(14 * s), front)
    outline(img, round(1 * s), round(4 * s), round(15 * s), round(14 * s), edge)
    return img


def dib(img):
    size = len(img)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(
        struct.pack('<BBBB', b, g, r, a) for row in reversed(img) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(img):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(images):
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = [dib(img) for img in images]
    for img, blob in zip(images, blobs):
        size = len(img)
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b''.join(blobs)


def main():
    target = Path(sys.argv[1] if len(sys.argv) > 1 else 'app/resources')
    (target / 'mail.ico').write_bytes(ico([mail(16), mail(32)]))
    (target / 'folder.ico').write_bytes(ico([folder(16), folder(32)]))


if __name__ == '__main__':
    main()
