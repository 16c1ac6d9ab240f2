#!/usr/bin/env python3
"""Draws the setup wizard's page-frame images and the two sample accounts'
banners as PNG files into deploy/htdocs/images/setup (served at
/images/setup/, the wizard's default `images` setting). Run by hand after
changing a picture; the PNGs are committed.

Pictures are plain functions from a pixel position to a colour, so each one
is a few lines and needs nothing beyond the standard library."""
import os
import struct
import zlib

GREY = (0xC0, 0xC0, 0xC0)
NAVY = (0x1F, 0x2A, 0x5C)
TEAL = (0x2E, 0x8B, 0x8B)
GOLD = (0xE8, 0xB3, 0x3A)
WHITE = (0xFF, 0xFF, 0xFF)
DARK = (0x40, 0x40, 0x48)


def png(width, height, colour_at):
    """A truecolour PNG whose pixel (x, y) is colour_at(x, y)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type: none
        for x in range(width):
            rows.extend(colour_at(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def blend(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def vertical(top, bottom, height):
    return lambda x, y: blend(top, bottom, y / max(1, height - 1))


def bevel(width, height, inner):
    """A raised grey button face around `inner`, which draws the middle."""
    def at(x, y):
        if x < 2 or y < 2:
            return WHITE
        if x >= width - 2 or y >= height - 2:
            return DARK
        return inner(x, y)
    return at


def background(x, y):
    # A diagonal weave, dark enough for the white heading.
    return NAVY if (x + y) % 16 < 8 else blend(NAVY, TEAL, 0.25)


def left_top(x, y):
    return GOLD if y >= 20 else vertical(TEAL, NAVY, 20)(x, y)


def left_main(x, y):
    # Three stacked banners, the wizard's emblem, on a fading panel.
    for i, top in enumerate((60, 120, 180)):
        if 30 <= x < 179 and top <= y < top + 36:
            edge = x in (30, 178) or y in (top, top + 35)
            return DARK if edge else blend(TEAL, GOLD, i / 2)
    return vertical(NAVY, GREY, 274)(x, y)


def top_right(x, y):
    if y >= 76:
        return GOLD
    stripe = (x // 6) % 2 == 0 and 30 <= y < 46
    return WHITE if stripe else vertical(TEAL, NAVY, 76)(x, y)


def bottom_left(x, y):
    return GOLD if y < 4 else vertical(GREY, NAVY, 55)(x, y)


def bottom_middle(x, y):
    return GOLD if y < 4 else GREY


def next_button(x, y):
    def arrow(x, y):
        cx, cy = x - 22, y - 36
        shaft = -12 <= cy <= 12 and 0 <= cx < 20
        head = 20 <= cx <= 44 and abs(cy) <= 44 - cx
        return NAVY if shaft or head else GREY
    return bevel(81, 72, arrow)(x, y)


def home_button(x, y):
    def house(x, y):
        roof = 14 <= y < 36 and abs(x - 46) <= y - 14
        walls = 36 <= y < 58 and 28 <= x < 64
        door = 44 <= y < 58 and 41 <= x < 51
        if door:
            return GOLD
        return TEAL if roof or walls else GREY
    return bevel(92, 72, house)(x, y)


def closing(x, y):
    if y < 4:
        return GOLD
    return WHITE if (x // 8) % 8 == 0 and 22 <= y < 34 else vertical(TEAL, NAVY, 56)(x, y)


def blank_banner(x, y):
    # An empty frame with a dashed edge: the place of a banner.
    edge = x < 3 or y < 3 or x >= 465 or y >= 57
    dashed = edge and (x + y) // 10 % 2 == 0
    return DARK if dashed else GREY


def sample_banner(x, y):
    if x < 60:
        return GOLD if (x - 30) ** 2 + (y - 30) ** 2 < 400 else NAVY
    return blend(NAVY, TEAL, (x - 60) / 408) if (y // 12) % 2 == 0 else blend(TEAL, NAVY, (x - 60) / 408)


PICTURES = {
    "background.png": (64, 64, background),
    "left_top.png": (209, 24, left_top),
    "left_main.png": (209, 274, left_main),
    "top_right.png": (266, 82, top_right),
    "bottom_left.png": (209, 55, bottom_left),
    "bottom_middle.png": (93, 72, bottom_middle),
    "next.png": (81, 72, next_button),
    "home.png": (92, 72, home_button),
    "closing.png": (476, 56, closing),
    "blank_banner.png": (468, 60, blank_banner),
    "sample_banner.png": (468, 60, sample_banner),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "deploy", "htdocs", "images", "setup")
    os.makedirs(target, exist_ok=True)
    for name, (width, height, colour_at) in PICTURES.items():
        with open(os.path.join(target, name), "wb") as out:
            out.write(png(width, height, colour_at))


if __name__ == "__main__":
    main()
