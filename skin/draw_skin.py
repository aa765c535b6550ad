#!/usr/bin/python3
"""Draws the default skin: every bitmap that Layout.xml names, and Layout.xml itself.

Run it from anywhere with Debian's Python 3 and Pillow (python3-pil):

    /usr/bin/python3 skin/draw_skin.py

It rewrites the files next to it. Every picture is an uncompressed 24-bit bitmap with the
40-byte information header, the only header the program reads right. Shapes are drawn at four
times the size and scaled down, so edges are smooth; the edge against a transparent colour is
always hard, so that no half-transparent fringe of that colour is left in the picture.

One light source (top left), one palette (slate body, deep wells, teal accent, amber for the
pending write), one type face.
"""

import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
S = 4  # supersampling factor

# The palette.
BODY_TOP = (52, 60, 82)
BODY_BOTTOM = (30, 35, 50)
RIM_LIGHT = (104, 116, 148)
RIM_DARK = (12, 14, 22)
WELL = (13, 17, 26)
WELL_SHADE = (5, 7, 11)
WELL_LIGHT = (70, 80, 106)
CAP_TOP = (78, 88, 114)
CAP_BOTTOM = (46, 53, 72)
CAP_TOP_LIT = (92, 106, 138)
CAP_BOTTOM_LIT = (54, 63, 86)
ICON = (206, 214, 230)
ICON_LIT = (110, 240, 222)
TEAL = (42, 200, 180)
TEAL_DEEP = (18, 110, 104)
AMBER = (255, 184, 76)
RED_SOFT = (236, 96, 92)
LABEL = (146, 158, 182)
LABEL_LIT = (214, 248, 242)
TEXT = (230, 235, 245)
TEXT_DIM = (150, 172, 200)

MAGENTA = (255, 0, 255)  # transparent in the window, the panel and the searching animation
BLACK = (0, 0, 0)        # transparent in the button animations
PURE_RED = (255, 0, 0)   # transparent in the About picture

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_COND = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"


def font(size, condensed=False):
    return ImageFont.truetype(FONT_COND if condensed else FONT_BOLD, size * S)


# ---------------------------------------------------------------- drawing helpers

def big(w, h, value=0):
    return Image.new("L", (w * S, h * S), value)


def small(mask):
    return mask.resize((mask.width // S, mask.height // S), Image.LANCZOS)


def sc(box):
    return [v * S for v in box]


def gradient(w, h, top, bottom):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        for x in range(w):
            px[x, y] = c
    return img


def solid(w, h, colour):
    return Image.new("RGB", (w, h), colour)


def paint(img, colour, mask, opacity=1.0):
    """Lays `colour` over `img` through a coverage mask (the size of img)."""
    if opacity != 1.0:
        mask = mask.point(lambda v: round(v * opacity))
    img.paste(solid(img.width, img.height, colour), (0, 0), mask)


def layer(img, other, mask):
    img.paste(other, (0, 0), mask)


def rounded_mask(w, h, box, radius):
    m = big(w, h)
    ImageDraw.Draw(m).rounded_rectangle(sc(box), radius=radius * S, fill=255)
    return small(m)


def shift(mask, dx, dy):
    out = Image.new("L", mask.size, 0)
    out.paste(mask, (dx, dy))
    return out


def subtract(a, b):
    from PIL import ImageChops
    return ImageChops.subtract(a, b)


def text_mask(w, h, text, size, cx, cy, condensed=False, spacing=0):
    m = big(w, h)
    d = ImageDraw.Draw(m)
    f = font(size, condensed)
    if spacing:
        widths = [d.textlength(ch, font=f) for ch in text]
        total = sum(widths) + spacing * S * (len(text) - 1)
        x = cx * S - total / 2
        for ch, cw in zip(text, widths):
            d.text((x, cy * S), ch, font=f, fill=255, anchor="lm")
            x += cw + spacing * S
    else:
        d.text((cx * S, cy * S), text, font=f, fill=255, anchor="mm")
    return small(m)


def save(img, name):
    path = os.path.join(HERE, name.replace("\\", "/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.convert("RGB").save(path, "BMP")


# ---------------------------------------------------------------- pictograms
# Each draws white on a supersampled mask, centred on (cx, cy), about `s` pixels tall.

def line(d, pts, width):
    d.line([(x * S, y * S) for x, y in pts], fill=255, width=round(width * S), joint="curve")
    for x, y in (pts[0], pts[-1]):
        r = width * S / 2
        d.ellipse([x * S - r, y * S - r, x * S + r, y * S + r], fill=255)


def poly(d, pts, fill=255):
    d.polygon([(x * S, y * S) for x, y in pts], fill=fill)


def ring(d, cx, cy, r, width, fill=255):
    d.ellipse(sc([cx - r, cy - r, cx + r, cy + r]), outline=fill, width=round(width * S))


def disc(d, cx, cy, r, fill=255):
    d.ellipse(sc([cx - r, cy - r, cx + r, cy + r]), fill=fill)


def icon_arrow(d, cx, cy, s, direction):
    k = direction
    line(d, [(cx - k * s * 0.55, cy), (cx + k * s * 0.15, cy)], s * 0.22)
    poly(d, [(cx + k * s * 0.6, cy), (cx + k * s * 0.05, cy - s * 0.42), (cx + k * s * 0.05, cy + s * 0.42)])


def icon_globe(d, cx, cy, s):
    r = s * 0.5
    w = max(1.4, s * 0.09)
    ring(d, cx, cy, r, w)
    d.ellipse(sc([cx - r * 0.45, cy - r, cx + r * 0.45, cy + r]), outline=255, width=round(w * S))
    line(d, [(cx, cy - r), (cx, cy + r)], w)
    line(d, [(cx - r, cy), (cx + r, cy)], w)
    d.arc(sc([cx - r * 0.95, cy - r * 1.45, cx + r * 0.95, cy - r * 0.15]), 35, 145, fill=255, width=round(w * S))
    d.arc(sc([cx - r * 0.95, cy + r * 0.15, cx + r * 0.95, cy + r * 1.45]), 215, 325, fill=255, width=round(w * S))


def icon_cloud(d, cx, cy, s):
    disc(d, cx - s * 0.3, cy + s * 0.1, s * 0.21)
    disc(d, cx - s * 0.02, cy - s * 0.08, s * 0.29)
    disc(d, cx + s * 0.3, cy + s * 0.05, s * 0.23)
    d.rounded_rectangle(sc([cx - s * 0.51, cy + s * 0.06, cx + s * 0.53, cy + s * 0.31]), radius=s * 0.12 * S, fill=255)


def icon_tray(d, cx, cy, s):
    # a window going down into the notification area
    d.rounded_rectangle(sc([cx - s * 0.5, cy + s * 0.3, cx + s * 0.5, cy + s * 0.5]), radius=s * 0.08 * S, fill=255)
    w = s * 0.15
    line(d, [(cx - s * 0.3, cy - s * 0.38), (cx, cy - s * 0.06), (cx + s * 0.3, cy - s * 0.38)], w)


def icon_floppy(d, cx, cy, s):
    h = s * 0.5
    poly(d, [(cx - h, cy - h), (cx + h * 0.62, cy - h), (cx + h, cy - h * 0.62), (cx + h, cy + h), (cx - h, cy + h)])
    d.rectangle(sc([cx - h * 0.5, cy - h, cx + h * 0.4, cy - h * 0.35]), fill=0)
    d.rectangle(sc([cx + h * 0.12, cy - h * 0.9, cx + h * 0.3, cy - h * 0.45]), fill=255)
    d.rounded_rectangle(sc([cx - h * 0.62, cy + h * 0.05, cx + h * 0.62, cy + h * 0.82]), radius=h * 0.1 * S, fill=0)


def star(d, cx, cy, r, inner=0.32):
    pts = []
    for i in range(8):
        a = math.pi / 4 * i - math.pi / 2
        rr = r if i % 2 == 0 else r * inner
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    poly(d, pts)


def icon_sparkle(d, cx, cy, s):
    star(d, cx - s * 0.08, cy + s * 0.06, s * 0.46)
    star(d, cx + s * 0.34, cy - s * 0.3, s * 0.2, 0.36)
    star(d, cx + s * 0.36, cy + s * 0.34, s * 0.12, 0.4)


def icon_trash(d, cx, cy, s):
    w = s * 0.1
    line(d, [(cx - s * 0.46, cy - s * 0.3), (cx + s * 0.46, cy - s * 0.3)], w)
    line(d, [(cx - s * 0.14, cy - s * 0.42), (cx + s * 0.14, cy - s * 0.42)], w)
    poly(d, [(cx - s * 0.36, cy - s * 0.18), (cx + s * 0.36, cy - s * 0.18), (cx + s * 0.28, cy + s * 0.5),
             (cx - s * 0.28, cy + s * 0.5)])
    for dx in (-0.15, 0, 0.15):
        d.line(sc([cx + s * dx, cy - s * 0.06, cx + s * dx * 0.9, cy + s * 0.38]), fill=0, width=round(w * 0.8 * S))


def icon_pencil(d, cx, cy, s):
    a = math.radians(-45)
    ux, uy = math.cos(a), math.sin(a)   # along the pencil, toward its top right
    vx, vy = -uy, ux
    half = s * 0.15
    length = s * 0.62

    def p(t, u):
        return (cx + ux * t + vx * u, cy + uy * t + vy * u)

    poly(d, [p(-length * 0.35, -half), p(length, -half), p(length, half), p(-length * 0.35, half)])
    poly(d, [p(-length * 0.35, -half), p(-length * 0.35, half), p(-length * 0.75, 0)])
    d.line([(x * S, y * S) for x, y in (p(length * 0.68, -half * 1.2), p(length * 0.68, half * 1.2))], fill=0,
           width=round(s * 0.07 * S))
    d.line([(x * S, y * S) for x, y in (p(-length * 0.35, -half * 1.2), p(-length * 0.35, half * 1.2))], fill=0,
           width=round(s * 0.05 * S))


def icon_close(d, cx, cy, s):
    r = s * 0.36
    line(d, [(cx - r, cy - r), (cx + r, cy + r)], s * 0.16)
    line(d, [(cx - r, cy + r), (cx + r, cy - r)], s * 0.16)


def cartridge_outline(d, cx, cy, s, fill=255):
    w, h = s * 0.78, s * 0.96
    x0, y0 = cx - w / 2, cy - h / 2
    poly(d, [(x0, y0), (x0 + w * 0.72, y0), (x0 + w, y0 + h * 0.2), (x0 + w, y0 + h), (x0, y0 + h)], fill)
    return x0, y0, w, h


def icon_write_cartridge(d, cx, cy, s):
    x0, y0, w, h = cartridge_outline(d, cx + s * 0.12, cy + s * 0.04, s)
    d.rounded_rectangle(sc([x0 + w * 0.14, y0 + h * 0.42, x0 + w * 0.86, y0 + h * 0.86]), radius=w * 0.06 * S, fill=0)
    for i in range(4):
        gx = x0 + w * (0.2 + i * 0.18)
        d.rectangle(sc([gx, y0 + h * 0.06, gx + w * 0.08, y0 + h * 0.26]), fill=0)
    # the arrow going in, beside the cartridge
    ax = cx - s * 0.42
    line(d, [(ax, cy - s * 0.42), (ax, cy + s * 0.1)], s * 0.12)
    poly(d, [(ax, cy + s * 0.36), (ax - s * 0.2, cy + s * 0.08), (ax + s * 0.2, cy + s * 0.08)])


def icon_slot(d, cx, cy, s, number):
    x0, y0, w, h = cartridge_outline(d, cx, cy, s)
    d.rounded_rectangle(sc([x0 + w * 0.14, y0 + h * 0.34, x0 + w * 0.86, y0 + h * 0.9]), radius=w * 0.06 * S, fill=0)
    f = font(round(s * 0.42))
    d.text((cx * S, (y0 + h * 0.63) * S), str(number), font=f, fill=255, anchor="mm")


def icon_user(d, cx, cy, s):
    disc(d, cx, cy - s * 0.2, s * 0.22)
    d.pieslice(sc([cx - s * 0.44, cy + s * 0.06, cx + s * 0.44, cy + s * 0.9]), 180, 360, fill=255)
    d.rectangle(sc([cx - s * 0.5, cy + s * 0.48, cx + s * 0.5, cy + s * 0.6]), fill=0)


def icon_magnifier(d, cx, cy, s):
    r = s * 0.3
    ox, oy = cx - s * 0.1, cy - s * 0.1
    ring(d, ox, oy, r, s * 0.13)
    line(d, [(ox + r * 0.8, oy + r * 0.8), (cx + s * 0.42, cy + s * 0.42)], s * 0.17)


def icon_collapse(d, cx, cy, s):
    w = s * 0.14
    for dx in (-0.14, 0.26):
        line(d, [(cx + s * (dx + 0.14), cy - s * 0.36), (cx + s * (dx - 0.18), cy), (cx + s * (dx + 0.14), cy + s * 0.36)], w)


# ---------------------------------------------------------------- the main window

W, H = 640, 480

BUTTON_CAP = (40, 32)       # header buttons
TOOL_CAP = (56, 38)         # the labelled buttons of the bottom row
ARROW_CAP = (48, 40)        # the copy buttons between the panes
EMBLEM = 56                 # button 10's animation frames, and so also button 11

layout = {
    "BUTTON_1": (296, 146, ARROW_CAP),   # copy to the cartridge
    "BUTTON_2": (296, 196, ARROW_CAP),   # copy to the PC
    "BUTTON_3": (458, 40, BUTTON_CAP),   # product web page
    "BUTTON_4": (502, 40, BUTTON_CAP),   # online panel
    "BUTTON_5": (546, 40, BUTTON_CAP),   # hide to the tray
    "BUTTON_6": (86, 428, TOOL_CAP),     # save view
    "BUTTON_7": (26, 428, TOOL_CAP),     # cheat view
    "BUTTON_8": (160, 428, TOOL_CAP),    # delete
    "BUTTON_9": (220, 428, TOOL_CAP),    # edit
    "BUTTON_10": (16, 16, (EMBLEM, EMBLEM)),   # About, under its animation
    "BUTTON_11": (292, 258, (EMBLEM, EMBLEM)),  # cartridge slot, two states
    "BUTTON_12": (362, 428, TOOL_CAP),   # save to the cartridge
    "BUTTON_13": (590, 40, BUTTON_CAP),  # close
}

LIST1 = (26, 106, 252, 222)
LIST2 = (362, 106, 234, 222)
LIST4 = (26, 340, 252, 78)
LIST5 = (362, 340, 234, 78)
MEMORY = (608, 106, 16, 312)
INDICATOR1 = (150, 82)
INDICATOR2 = (502, 82)
INDICATOR_SIZE = (92, 18)


def window_shape():
    m = big(W, H)
    d = ImageDraw.Draw(m)
    d.rounded_rectangle(sc([6, 30, 634, 474]), radius=22 * S, fill=255)
    d.rounded_rectangle(sc([196, 4, 444, 48]), radius=14 * S, fill=255)
    disc(d, 44, 44, 38)
    # hard edge: a pixel is in the window when most of it is covered
    return small(m).point(lambda v: 255 if v >= 128 else 0)


def bevel(img, shape, light=RIM_LIGHT, dark=RIM_DARK, width=1):
    """Light on the top-left edges of a shape, shade on the bottom-right ones."""
    inner_tl = shift(shape, width, width)
    inner_br = shift(shape, -width, -width)
    paint(img, light, subtract(shape, inner_tl), 0.9)
    paint(img, dark, subtract(shape, inner_br), 0.9)


def well(img, box, radius=6):
    x, y, w, h = box
    outer = rounded_mask(img.width, img.height, [x - 3, y - 3, x + w + 3, y + h + 3], radius)
    paint(img, WELL_LIGHT, shift(outer, 1, 1))
    paint(img, WELL_SHADE, outer)
    inner = rounded_mask(img.width, img.height, [x - 2, y - 2, x + w + 2, y + h + 2], radius - 1)
    paint(img, WELL, inner)
    # a soft inner shadow from the top-left light
    shadow = subtract(inner, shift(inner, 3, 3)).filter(ImageFilter.GaussianBlur(2))
    paint(img, WELL_SHADE, Image.composite(shadow, Image.new("L", inner.size, 0), inner), 0.8)


def draw_background():
    shape = window_shape()
    img = gradient(W, H, BODY_TOP, BODY_BOTTOM)
    # brushed texture: faint horizontal lines
    tex = Image.new("L", (W, H), 0)
    td = ImageDraw.Draw(tex)
    for y in range(0, H, 2):
        td.line([0, y, W, y], fill=10)
    paint(img, (255, 255, 255), tex, 0.35)

    # the title plate and the emblem's seat
    plate = rounded_mask(W, H, [206, 10, 434, 42], 10)
    paint(img, (36, 42, 58), plate)
    bevel(img, plate, RIM_DARK, RIM_LIGHT)
    title = text_mask(W, H, "TOVRIK", 16, 320, 25, spacing=5)
    paint(img, RIM_DARK, shift(title, 1, 1))
    paint(img, TEXT, title)
    seat = big(W, H)
    disc(ImageDraw.Draw(seat), 44, 44, 31)
    seat = small(seat)
    paint(img, WELL_SHADE, seat)
    bevel(img, seat, RIM_DARK, RIM_LIGHT)

    # header line and labels
    groove = Image.new("L", (W, H), 0)
    ImageDraw.Draw(groove).line([96, 76, 626, 76], fill=255)
    paint(img, RIM_DARK, groove)
    paint(img, (74, 84, 110), shift(groove, 0, 1))
    for text, x in (("PC", 28), ("CARTRIDGE", 364)):
        m = big(W, H)
        ImageDraw.Draw(m).text((x * S, 91 * S), text, font=font(11), fill=255, anchor="lm")
        m = small(m)
        paint(img, RIM_DARK, shift(m, 1, 1))
        paint(img, LABEL, m)
    m = big(W, H)
    ImageDraw.Draw(m).text((96 * S, 58 * S), "cheats and saves for your cartridge", font=font(9, True), fill=255,
                           anchor="lm")
    paint(img, (128, 140, 166), small(m))

    for box in (LIST1, LIST2, LIST4, LIST5):
        well(img, box)
    # the memory bar's empty track, with a scale
    well(img, MEMORY, 5)
    scale = Image.new("L", (W, H), 0)
    sd = ImageDraw.Draw(scale)
    mx, my, mw, mh = MEMORY
    for i in range(1, 10):
        y = my + mh - mh * i // 10
        sd.line([mx + 2, y, mx + mw - 3, y], fill=255)
    paint(img, (34, 40, 56), scale)

    bevel(img, shape, RIM_LIGHT, RIM_DARK, 2)
    out = solid(W, H, MAGENTA)
    out.paste(img, (0, 0), shape)
    return out


def cap_picture(background, x, y, w, h, lit, radius=7):
    """The body of a picture button over its own piece of the background."""
    img = background.crop((x, y, x + w, y + h)).convert("RGB")
    shadow = rounded_mask(w, h, [1.5, 2.5, w - 0.5, h - 0.5], radius)
    paint(img, RIM_DARK, shadow, 0.7)
    body = rounded_mask(w, h, [0.5, 0.5, w - 1.5, h - 1.5], radius)
    top, bottom = (CAP_TOP_LIT, CAP_BOTTOM_LIT) if lit else (CAP_TOP, CAP_BOTTOM)
    layer(img, gradient(w, h, top, bottom), body)
    inner = rounded_mask(w, h, [1.5, 1.5, w - 2.5, h - 2.5], radius - 1)
    paint(img, RIM_LIGHT if not lit else (150, 230, 220), subtract(body, shift(inner, 0, 1)), 0.55)
    if lit:
        rim = subtract(body, inner)
        paint(img, TEAL, rim, 0.8)
    return img


def icon_onto(img, draw_icon, lit, colour=None):
    m = big(img.width, img.height)
    draw_icon(ImageDraw.Draw(m))
    m = small(m)
    if lit:
        glow = m.filter(ImageFilter.GaussianBlur(2.2))
        paint(img, TEAL, glow, 0.9)
    paint(img, RIM_DARK, shift(m, 1, 1), 0.8)
    paint(img, colour or (ICON_LIT if lit else ICON), m)


def label_onto(img, text, cy, lit):
    m = text_mask(img.width, img.height, text, 8, img.width / 2, cy, condensed=True, spacing=0.6)
    paint(img, RIM_DARK, shift(m, 1, 1), 0.8)
    paint(img, LABEL_LIT if lit else LABEL, m)


def button_pictures(background, name, draw_icon, label=None, lit_colour=None, dark_colour=None):
    x, y, (w, h) = layout[name]
    pictures = {}
    for lit in (False, True):
        img = cap_picture(background, x, y, w, h, lit)
        if label:
            icon_onto(img, lambda d: draw_icon(d, w / 2, h * 0.38, h * 0.44), lit,
                      (lit_colour if lit else dark_colour))
            label_onto(img, label, h - 9, lit)
        else:
            icon_onto(img, lambda d: draw_icon(d, w / 2, h / 2, min(w, h) * 0.55), lit,
                      (lit_colour if lit else dark_colour))
        pictures[lit] = img
    return pictures


def emblem_frame(background, i, n, pos, size):
    """Button 10's animation: the emblem with a light running once around its ring."""
    x, y = pos
    img = background.crop((x, y, x + size, y + size)).convert("RGB")
    c = size / 2
    outer = big(size, size)
    disc(ImageDraw.Draw(outer), c, c, 26)
    outer_small = small(outer)
    layer(img, gradient(size, size, (120, 134, 168), (40, 46, 64)), outer_small)
    face = big(size, size)
    disc(ImageDraw.Draw(face), c, c, 21)
    face = small(face)
    layer(img, gradient(size, size, (22, 28, 40), (40, 48, 68)), face)
    # the monogram: a cartridge outline with a T cut into its label
    mono = big(size, size)
    md = ImageDraw.Draw(mono)
    x0, y0, w, h = cartridge_outline(md, c, c + 1, 26)
    md.rectangle(sc([x0 + w * 0.16, y0 + h * 0.3, x0 + w * 0.84, y0 + h * 0.46]), fill=0)
    md.rectangle(sc([c - w * 0.09, y0 + h * 0.46, c + w * 0.09, y0 + h * 0.86]), fill=0)
    mono = small(mono)
    paint(img, TEAL, mono.filter(ImageFilter.GaussianBlur(1.6)), 0.5)
    paint(img, ICON, mono)
    # the running light, strongest half way through the pass and gone at both ends
    strength = math.sin(math.pi * i / (n - 1)) if n > 1 else 0
    angle = -90 + 360 * i / (n - 1) if n > 1 else -90
    arc = big(size, size)
    ad = ImageDraw.Draw(arc)
    for k in range(12):
        a = angle - k * 6
        fill = round(255 * (1 - k / 12))
        ad.arc(sc([c - 24, c - 24, c + 24, c + 24]), a - 6, a, fill=fill, width=round(3 * S))
    arc = small(arc)
    if strength > 0:
        paint(img, ICON_LIT, arc, strength)
        paint(img, TEAL, arc.filter(ImageFilter.GaussianBlur(2.5)), strength * 0.8)
    ring_edge = big(size, size)
    ring(ImageDraw.Draw(ring_edge), c, c, 21.5, 1)
    paint(img, RIM_DARK, small(ring_edge), 0.8)
    # outside the emblem the frame is black, which the animation leaves out
    hard = outer_small.point(lambda v: 255 if v >= 128 else 0)
    out = solid(size, size, BLACK)
    inside = img.point(lambda v: max(v, 1))  # keep pure black out of the emblem itself
    out.paste(inside, (0, 0), hard)
    return out


def slot_picture(background, state, lit):
    x, y, _ = layout["BUTTON_11"]
    img = cap_picture(background, x, y, EMBLEM, EMBLEM, lit, 9)
    icon_onto(img, lambda d: icon_slot(d, EMBLEM / 2, EMBLEM / 2 - 4, 30, state), lit)
    label_onto(img, "SLOT", EMBLEM - 9, lit)
    return img


def memory_bar():
    x, y, w, h = MEMORY
    img = Image.new("RGB", (w, h))
    px = img.load()
    stops = [(0.0, (232, 92, 88)), (0.25, AMBER), (0.55, (120, 220, 160)), (1.0, TEAL_DEEP)]
    for yy in range(h):
        t = yy / (h - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                f = (t - t0) / (t1 - t0)
                c = tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
                break
        for xx in range(w):
            # a rounded tube: lighter down its middle-left, darker at its sides
            across = (xx + 0.5) / w
            light = 1.0 - 0.55 * abs(across - 0.38) * 2
            px[xx, yy] = tuple(min(255, round(v * (0.55 + 0.6 * light))) for v in c)
    segments = Image.new("L", (w, h), 0)
    sd = ImageDraw.Draw(segments)
    for yy in range(h - 1, 0, -6):
        sd.line([0, yy, w, yy], fill=255)
    paint(img, (20, 24, 34), segments, 0.45)
    return img


# ---------------------------------------------------------------- scroll bar

SCROLL_W = 16


def scroll_parts():
    parts = {}
    track = gradient(SCROLL_W, 32, (20, 25, 36), (20, 25, 36))
    tm = Image.new("L", (SCROLL_W, 32), 0)
    ImageDraw.Draw(tm).rectangle([7, 0, 8, 31], fill=255)
    paint(track, WELL_SHADE, tm)
    edge = Image.new("L", (SCROLL_W, 32), 0)
    ImageDraw.Draw(edge).line([0, 0, 0, 31], fill=255)
    paint(track, (34, 40, 56), edge)
    parts["track"] = track
    for name, direction in (("up", -1), ("down", 1)):
        img = solid(SCROLL_W, SCROLL_W, (20, 25, 36))
        body = rounded_mask(SCROLL_W, SCROLL_W, [1.5, 1.5, SCROLL_W - 1.5, SCROLL_W - 1.5], 4)
        layer(img, gradient(SCROLL_W, SCROLL_W, CAP_TOP, CAP_BOTTOM), body)
        paint(img, RIM_LIGHT, subtract(body, shift(body, 0, 1)), 0.7)
        m = big(SCROLL_W, SCROLL_W)
        c = SCROLL_W / 2
        poly(ImageDraw.Draw(m), [(c, c + direction * 3.2), (c - 4, c - direction * 2), (c + 4, c - direction * 2)])
        m = small(m)
        paint(img, ICON, m)
        parts[name] = img
    # the thumb is repeated downwards: a piece that tiles into a ribbed bar
    thumb = solid(SCROLL_W, 6, (20, 25, 36))
    tb = Image.new("L", (SCROLL_W, 6), 0)
    ImageDraw.Draw(tb).rectangle([3, 0, SCROLL_W - 4, 5], fill=255)
    layer(thumb, gradient(SCROLL_W, 6, (80, 170, 160), (60, 150, 142)), tb)
    rib = Image.new("L", (SCROLL_W, 6), 0)
    ImageDraw.Draw(rib).line([5, 5, SCROLL_W - 6, 5], fill=255)
    paint(thumb, TEAL_DEEP, rib)
    side = Image.new("L", (SCROLL_W, 6), 0)
    ImageDraw.Draw(side).line([3, 0, 3, 5], fill=255)
    paint(thumb, (150, 230, 220), side, 0.6)
    parts["thumb"] = thumb
    return parts


# ---------------------------------------------------------------- indicators

def indicator(background, pos, state):
    x, y = pos
    w, h = INDICATOR_SIZE
    img = background.crop((x, y, x + w, y + h)).convert("RGB")
    pill = rounded_mask(w, h, [0.5, 0.5, w - 0.5, h - 0.5], 9)
    colour, deep = ((TEAL, TEAL_DEEP) if state == 0 else (AMBER, (150, 96, 30)))
    paint(img, WELL_SHADE, pill)
    inner = rounded_mask(w, h, [1.5, 1.5, w - 1.5, h - 1.5], 8)
    layer(img, gradient(w, h, tuple(v // 3 for v in colour), tuple(v // 5 for v in colour)), inner)
    paint(img, deep, subtract(pill, inner))
    m = big(w, h)
    d = ImageDraw.Draw(m)
    if state == 0:
        icon_sparkle(d, 12, h / 2, 12)
    else:
        icon_floppy(d, 12, h / 2, 11)
    m = small(m)
    paint(img, colour, m)
    t = big(w, h)
    ImageDraw.Draw(t).text((24 * S, h / 2 * S), "CHEATS" if state == 0 else "SAVES", font=font(9), fill=255,
                           anchor="lm")
    t = small(t)
    paint(img, colour, t)
    return img


# ---------------------------------------------------------------- the online panel

PW, PH = 260, 424
PANEL_CLOSED = (362, 44)
PANEL_OPEN = (612, 44)
LIST3 = (40, 70, 204, 218)
LIST6 = (40, 302, 204, 62)
PANEL_LAYOUT = {
    "BUTTON_1": (216, 12, (32, 26)),   # close the panel
    "BUTTON_2": (180, 12, (32, 26)),   # logon details
    "BUTTON_3": (40, 376, (118, 36)),  # search, under its animation
    "BUTTON_4": (200, 376, (44, 36)),  # slide the panel back
}
PANEL_INDICATOR = (40, 44)
SPINNER = 44


def panel_shape():
    m = big(PW, PH)
    ImageDraw.Draw(m).rounded_rectangle(sc([0, 0, PW, PH]), radius=20 * S, fill=255)
    return small(m).point(lambda v: 255 if v >= 128 else 0)


def draw_panel():
    shape = panel_shape()
    img = gradient(PW, PH, BODY_TOP, BODY_BOTTOM)
    tex = Image.new("L", (PW, PH), 0)
    td = ImageDraw.Draw(tex)
    for y in range(0, PH, 2):
        td.line([0, y, PW, y], fill=10)
    paint(img, (255, 255, 255), tex, 0.35)
    # the hinge along the edge that stays behind the window
    hinge = Image.new("L", (PW, PH), 0)
    ImageDraw.Draw(hinge).rectangle([0, 0, 24, PH], fill=255)
    paint(img, (24, 28, 40), hinge)
    m = big(PW, PH)
    ImageDraw.Draw(m).text((40 * S, 25 * S), "ONLINE", font=font(12), fill=255, anchor="lm")
    m = small(m)
    paint(img, RIM_DARK, shift(m, 1, 1))
    paint(img, TEXT, m)
    for box in (LIST3, LIST6):
        well(img, box)
    bevel(img, shape, RIM_LIGHT, RIM_DARK, 2)
    out = solid(PW, PH, MAGENTA)
    out.paste(img, (0, 0), shape)
    return out


def panel_button(panel, name, draw_icon):
    x, y, (w, h) = PANEL_LAYOUT[name]
    pictures = {}
    for lit in (False, True):
        img = cap_picture(panel, x, y, w, h, lit)
        icon_onto(img, lambda d: draw_icon(d, w / 2, h / 2, min(w, h) * 0.58), lit)
        pictures[lit] = img
    return pictures


def search_frame(panel, i, n):
    """Panel button 3: the search key with a gleam that crosses it once."""
    x, y, (w, h) = PANEL_LAYOUT["BUTTON_3"]
    img = cap_picture(panel, x, y, w, h, False)
    icon_onto(img, lambda d: icon_magnifier(d, 24, h / 2, 22), False)
    t = big(w, h)
    ImageDraw.Draw(t).text((42 * S, h / 2 * S), "SEARCH", font=font(11), fill=255, anchor="lm")
    t = small(t)
    paint(img, RIM_DARK, shift(t, 1, 1))
    paint(img, ICON, t)
    if 0 < i < n - 1:
        gx = -30 + (w + 60) * i / (n - 1)
        gleam = big(w, h)
        poly(ImageDraw.Draw(gleam), [(gx, 0), (gx + 14, 0), (gx + 4, h), (gx - 10, h)])
        gleam = small(gleam).filter(ImageFilter.GaussianBlur(2))
        body = rounded_mask(w, h, [0.5, 0.5, w - 1.5, h - 1.5], 7)
        from PIL import ImageChops
        paint(img, ICON_LIT, ImageChops.multiply(gleam, body), 0.55)
    # the corners outside the key are black, which the animation leaves out
    keep = rounded_mask(w, h, [0, 0, w, h], 7).point(lambda v: 255 if v >= 128 else 0)
    out = solid(w, h, BLACK)
    out.paste(img.point(lambda v: max(v, 1)), (0, 0), keep)
    return out


def spinner_frame(i, n):
    """The searching animation over list 3: eight dots, the bright one going round."""
    size = SPINNER
    img = solid(size, size, WELL)
    coverage = big(size, size)
    cd = ImageDraw.Draw(coverage)
    colours = []
    for k in range(8):
        a = 2 * math.pi * k / 8 - math.pi / 2
        cx, cy = size / 2 + 15 * math.cos(a), size / 2 + 15 * math.sin(a)
        behind = (i * 8 // n - k) % 8  # 0 for the leading dot
        t = behind / 7
        colour = tuple(round(a_ + (b_ - a_) * t) for a_, b_ in zip(ICON_LIT, (40, 70, 80)))
        dot = big(size, size)
        r = 5.2 - 2.0 * t
        disc(ImageDraw.Draw(dot), cx, cy, r)
        disc(cd, cx, cy, r)
        colours.append((small(dot), colour))
    for m, colour in colours:
        paint(img, colour, m)
    glow_m = colours[0][0]
    hard = small(coverage).point(lambda v: 255 if v >= 40 else 0)
    out = solid(size, size, MAGENTA)
    out.paste(img, (0, 0), hard)
    return out


# ---------------------------------------------------------------- the About picture

AW, AH = 360, 240


def draw_about():
    shape = big(AW, AH)
    ImageDraw.Draw(shape).rounded_rectangle(sc([0, 0, AW, AH]), radius=18 * S, fill=255)
    shape = small(shape).point(lambda v: 255 if v >= 128 else 0)
    img = gradient(AW, AH, BODY_TOP, BODY_BOTTOM)
    tex = Image.new("L", (AW, AH), 0)
    td = ImageDraw.Draw(tex)
    for y in range(0, AH, 2):
        td.line([0, y, AW, y], fill=10)
    paint(img, (255, 255, 255), tex, 0.35)
    emblem = emblem_frame(solid(EMBLEM, EMBLEM, BODY_TOP), 0, 2, (0, 0), EMBLEM)
    em = emblem.convert("L").point(lambda v: 255 if v > 0 else 0)
    img.paste(emblem, (10, 4), em)
    t = big(AW, AH)
    ImageDraw.Draw(t).text((76 * S, 26 * S), "TOVRIK", font=font(22), fill=255, anchor="lm")
    t = small(t)
    paint(img, RIM_DARK, shift(t, 1, 1))
    paint(img, TEXT, t)
    s = big(AW, AH)
    ImageDraw.Draw(s).text((78 * S, 47 * S), "companion for your cheat cartridge", font=font(9, True), fill=255,
                           anchor="lm")
    paint(img, TEXT_DIM, small(s))
    # the band where the notice scrolls
    well(img, (8, 64, AW - 16, AH - 80), 6)
    bevel(img, shape, RIM_LIGHT, RIM_DARK, 2)
    out = solid(AW, AH, PURE_RED)
    out.paste(img, (0, 0), shape)
    # nothing inside may be pure red, which the About box leaves out
    px = out.load()
    sp = shape.load()
    for y in range(AH):
        for x in range(AW):
            if sp[x, y] and px[x, y] == PURE_RED:
                px[x, y] = (254, 0, 0)
    return out


# ---------------------------------------------------------------- everything

EMBLEM_FRAMES = 16
SEARCH_KEY_FRAMES = 12
SPINNER_FRAMES = 12


def main():
    background = draw_background()
    save(background, "main\\background.bmp")
    save(draw_about(), "main\\about.bmp")
    save(memory_bar(), "main\\memory.bmp")

    icons = {
        "BUTTON_1": (lambda d, cx, cy, s: icon_arrow(d, cx, cy, s, 1), None),
        "BUTTON_2": (lambda d, cx, cy, s: icon_arrow(d, cx, cy, s, -1), None),
        "BUTTON_3": (icon_globe, None),
        "BUTTON_4": (icon_cloud, None),
        "BUTTON_5": (icon_tray, None),
        "BUTTON_6": (icon_floppy, "SAVES"),
        "BUTTON_7": (icon_sparkle, "CHEATS"),
        "BUTTON_8": (icon_trash, "DELETE"),
        "BUTTON_9": (icon_pencil, "EDIT"),
        "BUTTON_12": (icon_write_cartridge, "WRITE"),
        "BUTTON_13": (icon_close, None),
    }
    names = {"BUTTON_1": "to_cartridge", "BUTTON_2": "to_pc", "BUTTON_3": "web", "BUTTON_4": "online",
             "BUTTON_5": "tray", "BUTTON_6": "saves", "BUTTON_7": "cheats", "BUTTON_8": "delete",
             "BUTTON_9": "edit", "BUTTON_12": "write", "BUTTON_13": "close"}
    for name, (draw_icon, label) in icons.items():
        lit_colour = AMBER if name == "BUTTON_12" else (RED_SOFT if name in ("BUTTON_13", "BUTTON_8") else None)
        pictures = button_pictures(background, name, draw_icon, label, lit_colour)
        save(pictures[False], "buttons\\%s_dark.bmp" % names[name])
        save(pictures[True], "buttons\\%s_lit.bmp" % names[name])
    for state in (1, 2):
        save(slot_picture(background, state, False), "buttons\\slot%d_dark.bmp" % state)
        save(slot_picture(background, state, True), "buttons\\slot%d_lit.bmp" % state)
    x, y, _ = layout["BUTTON_10"]
    for i in range(EMBLEM_FRAMES):
        save(emblem_frame(background, i, EMBLEM_FRAMES, (x, y), EMBLEM), "anim\\about%04d.bmp" % i)

    for part, picture in scroll_parts().items():
        save(picture, "scroll\\%s.bmp" % part)
    for state in (0, 1):
        save(indicator(background, INDICATOR1, state), "indicators\\pc%d.bmp" % state)
        save(indicator(background, INDICATOR2, state), "indicators\\cartridge%d.bmp" % state)

    panel = draw_panel()
    save(panel, "panel\\panel.bmp")
    for name, draw_icon, file in (("BUTTON_1", icon_close, "close"), ("BUTTON_2", icon_user, "logon"),
                                  ("BUTTON_4", icon_collapse, "back")):
        pictures = panel_button(panel, name, draw_icon)
        save(pictures[False], "panel\\%s_dark.bmp" % file)
        save(pictures[True], "panel\\%s_lit.bmp" % file)
    for i in range(SEARCH_KEY_FRAMES):
        save(search_frame(panel, i, SEARCH_KEY_FRAMES), "panel\\search%04d.bmp" % i)
    for i in range(SPINNER_FRAMES):
        save(spinner_frame(i, SPINNER_FRAMES), "panel\\busy%02d.bmp" % i)
    for state in (0, 1):
        save(indicator(panel, PANEL_INDICATOR, state), "panel\\mode%d.bmp" % state)

    write_layout()


def colour(rgb):
    r, g, b = rgb
    return "0x%06X" % (b << 16 | g << 8 | r)


def write_layout():
    def pos(p):
        return "%d,%d" % (p[0], p[1])

    def button(name, dark, lit):
        x, y, _ = layout[name]
        return ("  <%s>\n    <_BitmapDark>%s</_BitmapDark>\n    <_BitmapLit>%s</_BitmapLit>\n"
                "    <_Pos>%d,%d</_Pos>\n  </%s>\n" % (name, dark, lit, x, y, name))

    names = {"BUTTON_1": "to_cartridge", "BUTTON_2": "to_pc", "BUTTON_3": "web", "BUTTON_4": "online",
             "BUTTON_5": "tray", "BUTTON_6": "saves", "BUTTON_7": "cheats", "BUTTON_8": "delete",
             "BUTTON_9": "edit", "BUTTON_12": "write", "BUTTON_13": "close"}
    out = ['<?xml version="1.0" encoding="windows-1252"?>\n',
           "<!-- The default skin. Drawn by draw_skin.py; edit that script and run it again. -->\n",
           "<SKIN>\n",
           "  <Background>main\\background.bmp</Background>\n",
           "  <AboutBackground>main\\about.bmp</AboutBackground>\n",
           "  <TransColour>%s</TransColour>\n" % colour(MAGENTA)]
    for name in ("BUTTON_1", "BUTTON_2", "BUTTON_3", "BUTTON_4", "BUTTON_5", "BUTTON_6", "BUTTON_7", "BUTTON_8",
                 "BUTTON_9", "BUTTON_12", "BUTTON_13"):
        out.append(button(name, "buttons\\%s_dark.bmp" % names[name], "buttons\\%s_lit.bmp" % names[name]))
    x, y, _ = layout["BUTTON_10"]
    out.append("  <BUTTON_10>\n    <_Frames>%d</_Frames>\n    <_BitmapBase>anim\\about</_BitmapBase>\n"
               "    <_Pos>%d,%d</_Pos>\n  </BUTTON_10>\n" % (EMBLEM_FRAMES, x, y))
    x, y, _ = layout["BUTTON_11"]
    out.append("  <BUTTON_11>\n"
               "    <STATE_1>\n      <_BitmapDark>buttons\\slot1_dark.bmp</_BitmapDark>\n"
               "      <_BitmapLit>buttons\\slot1_lit.bmp</_BitmapLit>\n    </STATE_1>\n"
               "    <STATE_2>\n      <_BitmapDark>buttons\\slot2_dark.bmp</_BitmapDark>\n"
               "      <_BitmapLit>buttons\\slot2_lit.bmp</_BitmapLit>\n    </STATE_2>\n"
               "    <_Pos>%d,%d</_Pos>\n  </BUTTON_11>\n" % (x, y))
    out.append("  <MEMORY_BAR>main\\memory.bmp</MEMORY_BAR>\n")
    out.append("  <MEMORY_BAR_POS>%d,%d</MEMORY_BAR_POS>\n" % MEMORY[:2])
    out.append("  <MEMORY_BAR_DIM>%d,%d</MEMORY_BAR_DIM>\n" % MEMORY[2:])
    for n, box in ((1, LIST1), (2, LIST2), (4, LIST4), (5, LIST5), (3, LIST3), (6, LIST6)):
        out.append("  <ListPos%d>%d,%d</ListPos%d>\n  <ListDim%d>%d,%d</ListDim%d>\n" %
                   (n, box[0], box[1], n, n, box[2], box[3], n))
    for n in (1, 2, 3):
        out.append("  <List%dTextColour>%s</List%dTextColour>\n" % (n, colour(TEXT), n))
    for n in (4, 5, 6):
        out.append("  <List%dTextColour>%s</List%dTextColour>\n" % (n, colour(TEXT_DIM), n))
    out.append("  <ScrollBarSkin>\n    <_Bgnd>scroll\\track.bmp</_Bgnd>\n    <_UpArrow>scroll\\up.bmp</_UpArrow>\n"
               "    <_DownArrow>scroll\\down.bmp</_DownArrow>\n    <_Thumb>scroll\\thumb.bmp</_Thumb>\n"
               "  </ScrollBarSkin>\n")
    for n, file, p in ((1, "pc", INDICATOR1), (2, "cartridge", INDICATOR2)):
        out.append("  <Overlay%d>\n    <State0>indicators\\%s0.bmp</State0>\n    <State1>indicators\\%s1.bmp</State1>\n"
                   "    <_Pos>%s</_Pos>\n  </Overlay%d>\n" % (n, file, file, pos(p), n))
    out.append("  <Rollout>\n    <BITMAP>panel\\panel.bmp</BITMAP>\n")
    out.append("    <CLOSE_POS>%s</CLOSE_POS>\n    <OPEN_POS>%s</OPEN_POS>\n" % (pos(PANEL_CLOSED), pos(PANEL_OPEN)))
    for name, file in (("BUTTON_1", "close"), ("BUTTON_2", "logon"), ("BUTTON_4", "back")):
        x, y, _ = PANEL_LAYOUT[name]
        out.append("    <%s>\n      <_BitmapDark>panel\\%s_dark.bmp</_BitmapDark>\n"
                   "      <_BitmapLit>panel\\%s_lit.bmp</_BitmapLit>\n      <_Pos>%d,%d</_Pos>\n    </%s>\n" %
                   (name, file, file, x, y, name))
    x, y, _ = PANEL_LAYOUT["BUTTON_3"]
    out.append("    <BUTTON_3>\n      <_Frames>%d</_Frames>\n      <_BitmapBase>panel\\search</_BitmapBase>\n"
               "      <_Pos>%d,%d</_Pos>\n    </BUTTON_3>\n" % (SEARCH_KEY_FRAMES, x, y))
    out.append("    <SearchAnim>\n      <_Frames>%d</_Frames>\n      <TransCol>%s</TransCol>\n"
               "      <_BitmapBase>panel\\busy</_BitmapBase>\n    </SearchAnim>\n" % (SPINNER_FRAMES, colour(MAGENTA)))
    out.append("    <Overlay1>\n      <State0>panel\\mode0.bmp</State0>\n      <State1>panel\\mode1.bmp</State1>\n"
               "      <_Pos>%s</_Pos>\n    </Overlay1>\n" % pos(PANEL_INDICATOR))
    out.append("  </Rollout>\n</SKIN>\n")
    with open(os.path.join(HERE, "Layout.xml"), "w", newline="\r\n") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
