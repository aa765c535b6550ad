#!/usr/bin/python3
"""Draws the program's icons: the program and tray icon in the desktop's sizes, and the twelve
16 by 16 pictures of the list rows. PNG files with an alpha channel, in icons/ next to this
script; the program loads them from the skin folder.

    /usr/bin/python3 skin/draw_icons.py          # needs Debian's python3-pil

Shapes are drawn at eight times the size and scaled down, so edges are smooth. The palette is
the skin's: slate body, teal accent, amber for what is new.
"""

import os

from PIL import Image, ImageDraw

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
S = 8  # supersampling factor

SLATE = (58, 66, 92, 255)
SLATE_DARK = (24, 28, 42, 255)
SLATE_LIGHT = (120, 132, 166, 255)
TEAL = (42, 200, 180, 255)
TEAL_DEEP = (18, 110, 104, 255)
AMBER = (242, 178, 64, 255)
AMBER_DEEP = (150, 96, 20, 255)
PAPER = (226, 232, 244, 255)
RED = (214, 72, 64, 255)
VIOLET = (150, 104, 214, 255)
BLUE = (70, 140, 230, 255)

PROGRAM_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def canvas(size):
    return Image.new("RGBA", (size * S, size * S), (0, 0, 0, 0))


def finish(img, size, name):
    img.resize((size, size), Image.LANCZOS).save(os.path.join(HERE, name), "PNG")


def cartridge(d, size, body, label):
    """A cartridge seen from the front: body, label and contacts, filling a size-pixel square."""
    u = size * S / 16.0
    d.rounded_rectangle((2 * u, 1 * u, 14 * u, 15 * u), radius=2 * u, fill=body, outline=SLATE_DARK, width=max(1, int(u)))
    d.rectangle((4 * u, 3 * u, 12 * u, 9 * u), fill=label)
    for pin in range(4):
        d.rectangle(((4 + 2 * pin) * u, 11.5 * u, (5 + 2 * pin) * u, 14 * u), fill=SLATE_LIGHT)


def program_icon(size):
    img = canvas(size)
    d = ImageDraw.Draw(img)
    cartridge(d, size, SLATE, AMBER)
    u = size * S / 16.0
    # A teal spark on the label: the cheats.
    cx, cy, r = 8 * u, 6 * u, 2.2 * u
    d.polygon([(cx, cy - r), (cx + r * 0.35, cy - r * 0.35), (cx + r, cy), (cx + r * 0.35, cy + r * 0.35),
               (cx, cy + r), (cx - r * 0.35, cy + r * 0.35), (cx - r, cy), (cx - r * 0.35, cy - r * 0.35)],
              fill=TEAL_DEEP)
    finish(img, size, "tovrik-%d.png" % size)


def badge(fill, draw_mark):
    """A 16-pixel rounded badge with a mark drawn on it."""
    img = canvas(16)
    d = ImageDraw.Draw(img)
    u = S
    d.rounded_rectangle((1 * u, 1 * u, 15 * u, 15 * u), radius=3 * u, fill=fill, outline=SLATE_DARK, width=u)
    draw_mark(d, u)
    return img


def mark_save(d, u):  # a floppy disk
    d.rectangle((4 * u, 4 * u, 12 * u, 12 * u), fill=PAPER)
    d.rectangle((6 * u, 4 * u, 10 * u, 7 * u), fill=SLATE_DARK)
    d.rectangle((5 * u, 9 * u, 11 * u, 12 * u), fill=BLUE)


def mark_code(d, u):  # three lines of digits
    for row in range(3):
        d.rectangle((4 * u, (4.5 + 2.5 * row) * u, 12 * u, (5.5 + 2.5 * row) * u), fill=PAPER)


def mark_cheat(d, u):  # a spark
    cx, cy, r = 8 * u, 8 * u, 5 * u
    d.polygon([(cx, cy - r), (cx + r * 0.3, cy - r * 0.3), (cx + r, cy), (cx + r * 0.3, cy + r * 0.3),
               (cx, cy + r), (cx - r * 0.3, cy + r * 0.3), (cx - r, cy), (cx - r * 0.3, cy - r * 0.3)], fill=PAPER)


def mark_game(d, u):  # a small cartridge
    d.rounded_rectangle((4 * u, 3 * u, 12 * u, 13 * u), radius=u, fill=PAPER)
    d.rectangle((5.5 * u, 4.5 * u, 10.5 * u, 8 * u), fill=AMBER)


def mark_notice(d, u):  # an exclamation mark
    d.rectangle((7 * u, 3.5 * u, 9 * u, 9.5 * u), fill=PAPER)
    d.rectangle((7 * u, 11 * u, 9 * u, 13 * u), fill=PAPER)


def mark_add(d, u):  # a plus
    d.rectangle((7 * u, 4 * u, 9 * u, 12 * u), fill=PAPER)
    d.rectangle((4 * u, 7 * u, 12 * u, 9 * u), fill=PAPER)


def mark_none(d, u):
    d.ellipse((6 * u, 6 * u, 10 * u, 10 * u), fill=PAPER)


# Images 0 to 11 of the lists, by the row kinds that use them.
LIST_ICONS = [
    (BLUE, mark_save),        # 0 a save, the console's save
    (SLATE_LIGHT, mark_none),
    (TEAL_DEEP, mark_code),   # 2 a code
    (AMBER_DEEP, mark_cheat),  # 3 a cheat
    (SLATE_LIGHT, mark_none),
    (SLATE_LIGHT, mark_none),
    (SLATE_LIGHT, mark_none),
    (VIOLET, mark_game),      # 7 a game, a save group, a title found online
    (RED, mark_notice),       # 8 "GBA not connected", "No savegame detected"
    (SLATE_LIGHT, mark_none),
    (SLATE_LIGHT, mark_none),
    (TEAL, mark_add),         # 11 an "<ADD NEW ...>" row
]


def main():
    os.makedirs(HERE, exist_ok=True)
    for size in PROGRAM_SIZES:
        program_icon(size)
    for index, (fill, mark) in enumerate(LIST_ICONS):
        finish(badge(fill, mark), 16, "list-%02d.png" % index)


if __name__ == "__main__":
    main()
