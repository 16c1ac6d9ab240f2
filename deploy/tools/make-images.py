#!/usr/bin/env python3
"""Draws the demo site's own images (banners, logo, graph bar, placeholder)
as small GIF files into deploy/htdocs. Run once by hand after changing a
picture; the GIFs are committed.

The GIF writer keeps every LZW code at 5 bits by sending a clear code before
the table would grow, which is valid and plenty for pictures this small."""
import os
import sys

FONT = {  # 5x7 capitals, digits and a few signs, one string per row
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'B': ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'H': ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'J': ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'W': ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    'Y': ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    'Z': ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '8': ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    '9': ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ' ': ["00000"] * 7,
    '!': ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    '%': ["11001", "11010", "00010", "00100", "01000", "01011", "10011"],
}


def gif(width, height, palette, pixels):
    """GIF89a bytes of a picture; palette: up to 16 (r, g, b); pixels: rows
    of palette indexes."""
    palette = list(palette) + [(0, 0, 0)] * (16 - len(palette))
    out = bytearray(b"GIF89a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0xF3, 0, 0])  # global table of 16 colours
    for r, g, b in palette:
        out += bytes([r, g, b])
    out += b"\x2c" + bytes(4) + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\x00"
    min_size = 4
    clear, end = 1 << min_size, (1 << min_size) + 1
    codes = []
    run = 0
    for row in pixels:
        for p in row:
            if run == 0:
                codes.append(clear)
            codes.append(p)
            run = (run + 1) % 14
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 5
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    out += bytes([min_size])
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    out += b"\x00\x3b"
    return bytes(out)


def canvas(w, h, colour):
    return [[colour] * w for _ in range(h)]


def rect(px, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(px), y1)):
        for x in range(max(0, x0), min(len(px[0]), x1)):
            px[y][x] = colour


def text(px, x, y, s, colour, scale=1):
    for ch in s.upper():
        glyph = FONT.get(ch, FONT[' '])
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit == "1":
                    rect(px, x + gx * scale, y + gy * scale,
                         x + (gx + 1) * scale, y + (gy + 1) * scale, colour)
        x += 6 * scale
    return x


def text_width(s, scale):
    return len(s) * 6 * scale - scale


PALETTE = [(255, 255, 255), (0, 0, 0), (204, 0, 0), (0, 102, 204), (0, 153, 51),
           (255, 204, 0), (192, 192, 192), (102, 102, 102), (255, 102, 0), (102, 0, 153)]
WHITE, BLACK, RED, BLUE, GREEN, YELLOW, GREY, DARK, ORANGE, PURPLE = range(10)


def banner(title, tagline, ground, ink, accent):
    w, h = 468, 60
    px = canvas(w, h, ground)
    rect(px, 0, 0, w, 3, accent)
    rect(px, 0, h - 3, w, h, accent)
    rect(px, 0, 0, 3, h, accent)
    rect(px, w - 3, 0, w, h, accent)
    text(px, (w - text_width(title, 3)) // 2, 10, title, ink, 3)
    text(px, (w - text_width(tagline, 1)) // 2, 42, tagline, ink, 1)
    return gif(w, h, PALETTE, px)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "htdocs")
    images = {
        "banners/bikes.gif": banner("FAST BIKES", "RACING BIKES AND PARTS - CLICK TO RIDE", YELLOW, BLACK, RED),
        "banners/travel.gif": banner("SUNRISE TRAVEL", "WEEKENDS BY THE SEA FROM 99", BLUE, WHITE, YELLOW),
        "banners/books.gif": banner("CORNER BOOKS", "NEW AND USED BOOKS - OPEN SUNDAYS", GREEN, WHITE, DARK),
        "banners/grocer.gif": banner("GREEN GROCER", "FRESH FRUIT DELIVERED DAILY", WHITE, GREEN, ORANGE),
        "banners/tickets.gif": banner("MATCH TICKETS", "EVERY GAME OF THE SEASON", PURPLE, WHITE, YELLOW),
    }
    px = canvas(468, 60, GREY)
    text(px, (468 - text_width("YOUR BANNER HERE", 2)) // 2, 23, "YOUR BANNER HERE", DARK, 2)
    images["images/placeholder.gif"] = gif(468, 60, PALETTE, px)
    px = canvas(120, 40, WHITE)
    rect(px, 0, 0, 42, 40, BLUE)
    text(px, 5, 9, "AD", WHITE, 3)
    text(px, 46, 8, "BANNER", BLUE, 1)
    text(px, 46, 20, "CENTER", BLUE, 1)
    images["images/logo.gif"] = gif(120, 40, PALETTE, px)
    px = canvas(8, 8, BLUE)
    rect(px, 0, 0, 8, 1, WHITE)
    images["images/graph.gif"] = gif(8, 8, PALETTE, px)
    for name, data in images.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(name, len(data), "bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
