#!/usr/bin/python3
"""Draws every image of the settings application: the window skin, tabs,
buttons, page backgrounds and the tablet pictures per model and orientation.

Run by hand after a change (needs Debian's python3-pil):
    /usr/bin/python3 settings_app/resources/artwork/draw_artwork.py
It rewrites settings_app/resources/images/*.png, the two icons and
images.rc (the resource lines for the PNGs). The outputs are committed, so
the build does not need Python.

One look throughout: a dark slate title bar, a light blue-grey side bar, white
pages, one teal accent, rounded corners, no gradients beyond a soft shade.
Shapes are drawn at four times the size and scaled down for smooth edges.
"""
import math
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "images")
SS = 4  # supersampling

INK = (39, 49, 61)
SIDEBAR = (232, 237, 242)
PAGE = (250, 251, 253)
LINE = (218, 225, 232)
TEAL = (31, 138, 143)
TEAL_LIGHT = (214, 238, 239)
MUTED = (112, 124, 138)
BODY = (46, 55, 66)
BODY_EDGE = (30, 37, 45)
AREA = (64, 76, 90)
AREA_EDGE = (132, 205, 208)
KEY = (84, 97, 112)
SCREEN = (38, 72, 96)
WHITE = (255, 255, 255)

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

resources = []  # (id, file name)


def canvas(w, h, color=(0, 0, 0, 0)):
    img = Image.new("RGBA", (w * SS, h * SS), color)
    return img, ImageDraw.Draw(img)


def finish(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def save(img, rid):
    name = "%d.png" % rid
    img.save(os.path.join(OUT, name), optimize=True)
    resources.append((rid, name))


def s(v):
    return int(round(v * SS))


def rrect(d, box, r, fill=None, outline=None, width=1):
    d.rounded_rectangle([s(box[0]), s(box[1]), s(box[2]), s(box[3])], radius=s(r), fill=fill,
                        outline=outline, width=s(width) if outline else 0)


def line(d, pts, fill, width):
    d.line([(s(x), s(y)) for x, y in pts], fill=fill, width=s(width), joint="curve")
    for x, y in (pts[0], pts[-1]):
        r = width / 2
        d.ellipse([s(x - r), s(y - r), s(x + r), s(y + r)], fill=fill)


# --- glyphs (drawn into a box x, y, size) -----------------------------------

def glyph_pen(d, x, y, z, color):
    line(d, [(x + z * 0.2, y + z * 0.8), (x + z * 0.75, y + z * 0.25)], color, z * 0.16)
    line(d, [(x + z * 0.72, y + z * 0.28), (x + z * 0.84, y + z * 0.16)], color, z * 0.1)
    d.polygon([(s(x + z * 0.12), s(y + z * 0.88)), (s(x + z * 0.16), s(y + z * 0.7)),
               (s(x + z * 0.3), s(y + z * 0.84))], fill=color)


def glyph_map(d, x, y, z, color):
    rrect(d, (x + z * 0.12, y + z * 0.12, x + z * 0.88, y + z * 0.58), z * 0.06, outline=color,
          width=z * 0.09)
    line(d, [(x + z * 0.5, y + z * 0.58), (x + z * 0.5, y + z * 0.7)], color, z * 0.09)
    rrect(d, (x + z * 0.22, y + z * 0.72, x + z * 0.78, y + z * 0.9), z * 0.05, fill=color)


def glyph_function(d, x, y, z, color):
    for i in range(2):
        for j in range(2):
            bx = x + z * (0.14 + 0.4 * i)
            by = y + z * (0.14 + 0.4 * j)
            rrect(d, (bx, by, bx + z * 0.32, by + z * 0.32), z * 0.07,
                  fill=color if (i + j) % 2 == 0 else None, outline=color, width=z * 0.08)


def glyph_about(d, x, y, z, color):
    d.ellipse([s(x + z * 0.1), s(y + z * 0.1), s(x + z * 0.9), s(y + z * 0.9)], outline=color,
              width=s(z * 0.09))
    d.ellipse([s(x + z * 0.45), s(y + z * 0.25), s(x + z * 0.55), s(y + z * 0.35)], fill=color)
    line(d, [(x + z * 0.5, y + z * 0.45), (x + z * 0.5, y + z * 0.72)], color, z * 0.1)


# --- window skin, tabs, buttons -----------------------------------------------

def main_skin():
    w, h = 756, 569
    img, d = canvas(w, h, PAGE + (255,))
    # The title bar ends two pixels above the pages (they start at 38), so
    # its soft lower edge, scaled, never shows as a stub of line beside a page.
    d.rectangle([0, 0, s(w), s(36)], fill=INK + (255,))
    d.rectangle([0, s(36), s(148), s(h)], fill=SIDEBAR + (255,))
    d.rectangle([s(148), s(36), s(149), s(h)], fill=LINE + (255,))
    # The tablet card: the selector at its top, a picture of a tablet under
    # it, filling the room down to the page tabs.
    rrect(d, (12, 46, 136, 172), 10, fill=(222, 229, 236, 255))
    rrect(d, (30, 94, 118, 156), 7, fill=BODY + (255,))
    rrect(d, (50, 101, 111, 149), 3, fill=AREA + (255,), outline=AREA_EDGE + (255,), width=1)
    for i in range(4):
        rrect(d, (36, 102 + i * 12, 44, 110 + i * 12), 2, fill=KEY + (255,))
    line(d, [(62, 140), (76, 126), (88, 132), (100, 116)], AREA_EDGE + (255,), 2)
    # a small brand mark left of where the title is written
    glyph_pen(d, w - 118, 9, 20, (120, 196, 200, 255))
    save(finish(img, w, h), 189)


def tab(rid, glyph, selected):
    w, h = 148, 26
    img, d = canvas(w, h)
    if selected:
        rrect(d, (6, 1, 142, 25), 7, fill=TEAL + (255,))
        color = WHITE + (255,)
    else:
        color = MUTED + (255,)
    glyph(d, 34, 4, 18, color)
    save(finish(img, w, h), rid)


def title_button(rid, kind):
    w = h = 36
    img, d = canvas(w, h)
    color = (214, 222, 230, 255)
    if kind == "close":
        line(d, [(13, 13), (23, 23)], color, 2.2)
        line(d, [(23, 13), (13, 23)], color, 2.2)
    else:
        line(d, [(12, 19), (24, 19)], color, 2.2)
    save(finish(img, w, h), rid)


def small_button(rid, kind, w=18, h=18):
    img, d = canvas(w, h)
    rrect(d, (0.5, 0.5, w - 0.5, h - 0.5), 4, fill=TEAL_LIGHT + (255,))
    c = TEAL + (255,)
    cx, cy = w / 2, h / 2
    if kind == "add":
        line(d, [(cx - 4.5, cy), (cx + 4.5, cy)], c, 2)
        line(d, [(cx, cy - 4.5), (cx, cy + 4.5)], c, 2)
    elif kind == "remove":
        line(d, [(cx - 4.5, cy), (cx + 4.5, cy)], c, 2)
    elif kind == "next":
        line(d, [(cx - 2, cy - 4.5), (cx + 2.5, cy), (cx - 2, cy + 4.5)], c, 2)
    elif kind == "previous":
        line(d, [(cx + 2, cy - 4.5), (cx - 2.5, cy), (cx + 2, cy + 4.5)], c, 2)
    save(finish(img, w, h), rid)


def menu_arrow(rid, filled):
    w = h = 26
    img, d = canvas(w, h)
    if filled:
        rrect(d, (3, 3, 23, 23), 6, fill=TEAL_LIGHT + (255,))
    line(d, [(8.5, 10.5), (13, 15.5), (17.5, 10.5)], TEAL + (255,), 2)
    save(finish(img, w, h), rid)


def menu_field():
    w, h = 162, 54
    img, d = canvas(w, h)
    rrect(d, (1, 1, w - 1, h - 1), 12, fill=WHITE + (255,), outline=LINE + (255,), width=2)
    save(finish(img, w, h), 190)


def slider_thumb():
    w, h = 84, 320
    img, d = canvas(w, h)
    rrect(d, (36, 8, 48, h - 8), 6, fill=LINE + (255,))
    rrect(d, (36, h * 0.45, 48, h - 8), 6, fill=TEAL + (255,))
    d.ellipse([s(22), s(h * 0.45 - 20), s(62), s(h * 0.45 + 20)], fill=WHITE + (255,),
              outline=TEAL + (255,), width=s(4))
    save(finish(img, w, h), 214)


def page_background(rid, motif, tint=TEAL):
    w, h = 606, 533
    img, d = canvas(w, h, PAGE + (255,))
    # a faint large motif in the lower right corner, the page's own sign
    faint = tuple(int(c * 0.12 + 250 * 0.88) for c in tint) + (255,)
    motif(d, w - 230, h - 230, 200, faint)
    d.rectangle([s(20), s(44), s(w - 20), s(45)], fill=LINE + (255,))
    save(finish(img, w, h), rid)


def plain_motif(d, x, y, z, color):
    pass


def about_picture():
    w, h = 399, 113
    img, d = canvas(w, h)
    rrect(d, (0, 0, w, h), 14, fill=INK + (255,))
    glyph_pen(d, 22, 22, 70, (120, 196, 200, 255))
    font = ImageFont.truetype(FONT, s(40))
    d.text((s(112), s(22)), "Corvex", font=font, fill=WHITE + (255,))
    small = ImageFont.truetype(FONT.replace("-Bold", ""), s(15))
    d.text((s(114), s(72)), "Pen tablet driver", font=small, fill=(168, 182, 196, 255))
    # a stroke with rising pressure, the suite's sign
    pts = [(250 + t * 1.3, 90 - 30 * math.sin(t / 40.0)) for t in range(0, 100, 4)]
    for i in range(len(pts) - 1):
        line(d, [pts[i], pts[i + 1]], TEAL + (255,), 1 + i * 0.25)
    save(finish(img, w, h), 178)


def curve_frame():
    w, h = 208, 209
    img, d = canvas(w, h, WHITE + (255,))
    for i in range(1, 4):
        d.line([s(w * i / 4), 0, s(w * i / 4), s(h)], fill=LINE + (255,), width=s(1))
        d.line([0, s(h * i / 4), s(w), s(h * i / 4)], fill=LINE + (255,), width=s(1))
    d.line([0, s(h), s(w), 0], fill=(200, 210, 220, 255), width=s(1))
    rrect(d, (0.5, 0.5, w - 0.5, h - 0.5), 4, outline=(190, 200, 210, 255), width=1)
    save(finish(img, w, h), 182)


def map_strip():
    img = Image.new("RGBA", (216, 1))
    for x in range(216):
        t = x / 215.0
        c = tuple(int(TEAL_LIGHT[i] * (1 - t) + TEAL[i] * t) for i in range(3))
        img.putpixel((x, 0), c + (255,))
    save(img, 208)


# --- tablets -------------------------------------------------------------------

# What each product looks like: (express keys, dial, touch strip, on-screen
# keys, pen display). Products of the simulated models first.
PRODUCTS = {
    1: (0, False, False, 0, False), 2: (4, False, False, 0, False), 3: (6, False, False, 0, False),
    4: (8, False, False, 4, False), 5: (4, True, False, 0, False), 6: (6, True, False, 0, False),
    7: (8, True, False, 0, False), 8: (4, False, False, 0, False), 9: (8, False, True, 0, False),
    10: (0, False, False, 0, False), 15: (4, False, True, 0, False), 71: (4, False, False, 0, False),
    77: (6, True, False, 0, False), 4097: (6, True, False, 4, True), 4098: (8, False, False, 0, True),
    4099: (4, False, False, 0, True), 4100: (8, True, False, 0, True), 4101: (4, False, False, 0, False),
}


def draw_tablet_landscape(w, h, product, variant=0):
    return draw_tablet_with_area(w, h, product, variant)[0]


def draw_tablet_with_area(w, h, product, variant=0):
    # The picture and its active area (left, top, right, bottom) in pixels.
    keys, dial, touch, soft, display = PRODUCTS.get(product, (4, False, False, 0, False))
    img, d = canvas(w, h)
    m = min(w, h) * 0.04
    rrect(d, (m, m, w - m, h - m), min(w, h) * 0.08, fill=BODY + (255,), outline=BODY_EDGE + (255,),
          width=max(1.5, min(w, h) * 0.008))
    left = m + (w * 0.16 if keys or dial else w * 0.07)
    right = w - m - (w * 0.1 if touch else w * 0.07)
    top, bottom = m + h * 0.1, h - m - h * 0.1
    if display:
        rrect(d, (left, top, right, bottom), 6, fill=SCREEN + (255,), outline=AREA_EDGE + (255,),
              width=1.5)
        if soft:
            for i in range(soft):
                x = left + (right - left) * (0.2 + 0.2 * i)
                rrect(d, (x - 9, bottom - 16, x + 9, bottom - 6), 3, fill=(90, 130, 150, 255))
    else:
        rrect(d, (left, top, right, bottom), 5, fill=AREA + (255,))
        c = AREA_EDGE + (255,)
        k = min(w, h) * 0.05
        for (cx, cy, sx, sy) in ((left, top, 1, 1), (right, top, -1, 1), (left, bottom, 1, -1),
                                 (right, bottom, -1, -1)):
            line(d, [(cx, cy + sy * k), (cx, cy), (cx + sx * k, cy)], c, max(1.2, k * 0.12))
    kx0, kx1 = m + w * 0.04, left - w * 0.035
    y = m + h * 0.14
    if dial:
        r = (kx1 - kx0) / 2
        cx = (kx0 + kx1) / 2
        d.ellipse([s(cx - r), s(y), s(cx + r), s(y + 2 * r)], fill=KEY + (255,),
                  outline=(150, 164, 178, 255), width=s(max(1, r * 0.12)))
        d.ellipse([s(cx - r * 0.45), s(y + r * 0.55), s(cx + r * 0.45), s(y + r * 1.45)],
                  fill=BODY + (255,))
        y += 2 * r + h * 0.04
    if keys:
        avail = h - m - h * 0.1 - y
        step = avail / keys
        for i in range(keys):
            rrect(d, (kx0, y + i * step + step * 0.15, kx1, y + (i + 1) * step - step * 0.15),
                  min(6, step * 0.3), fill=KEY + (255,))
    if touch:
        tx0, tx1 = right + w * 0.03, w - m - w * 0.03
        rrect(d, (tx0, top + h * 0.1, tx1, bottom - h * 0.1), (tx1 - tx0) / 2, fill=KEY + (255,))
    # status light
    d.ellipse([s(w - m - w * 0.05), s(m + h * 0.04), s(w - m - w * 0.05 + 6), s(m + h * 0.04 + 6)],
              fill=(120, 200, 204, 255) if variant == 0 else (230, 190, 120, 255))
    return finish(img, w, h), (left, top, right, bottom)


def tablet_picture(rid, product, orientation, w, h, variant=0):
    # Drawn landscape at the size that fits once turned, then turned.
    if orientation in (1, 3):
        base = draw_tablet_landscape(h, w, product, variant)
        base = base.rotate(-90 * orientation, expand=True)
    else:
        base = draw_tablet_landscape(w, h, product, variant)
        if orientation == 2:
            base = base.rotate(180)
    save(base, rid)


# Where the mapping page lays its frames over the picture (308 x 361, twice
# the page's preview area): the desktop copy on the monitor's screen, the
# work area on the tablet's active area, landscape or turned. The picture is
# drawn to these, so the page needs no per-product offsets.
MAP_SCREEN = (20, 10, 288, 156)
MAP_AREA_LANDSCAPE = (64, 214, 244, 304)
MAP_AREA_PORTRAIT = (104, 184, 204, 312)


def fitted_tablet(product, orientation, target, variant=0):
    # A tablet whose active area, once turned, covers target exactly.
    turned = orientation in (1, 3)
    tw, th = target[2] - target[0], target[3] - target[1]
    aw, ah = (th, tw) if turned else (tw, th)
    w, h = aw * 1.4, ah * 1.5
    for _ in range(6):
        _, box = draw_tablet_with_area(int(round(w)), int(round(h)), product, variant)
        w *= aw / (box[2] - box[0])
        h *= ah / (box[3] - box[1])
    tab, box = draw_tablet_with_area(int(round(w)), int(round(h)), product, variant)
    mask = Image.new("L", tab.size, 0)
    ImageDraw.Draw(mask).rectangle([round(box[0]), round(box[1]), round(box[2]) - 1, round(box[3]) - 1], fill=255)
    if turned:
        tab = tab.rotate(-90 * orientation, expand=True)
        mask = mask.rotate(-90 * orientation, expand=True)
    elif orientation == 2:
        tab = tab.rotate(180)
        mask = mask.rotate(180)
    bb = mask.getbbox()
    return tab, (target[0] - bb[0], target[1] - bb[1])


# The work-area editor lays its frame over the picture (850 x 562) here.
EDITOR_AREA = (66, 57, 784, 505)


def editor_picture(rid, product, variant=0):
    img = Image.new("RGBA", (850, 562), (0, 0, 0, 0))
    tab, place = fitted_tablet(product, 0, EDITOR_AREA, variant)
    img.paste(tab, place, tab)
    save(img, rid)


def map_picture(rid, product, orientation, variant=0):
    # The mapping preview: a monitor on top (the desktop copy is laid onto
    # its screen), the tablet below in its orientation.
    w, h = 308, 361
    img, d = canvas(w, h)
    sl, st, sr, sb = MAP_SCREEN
    rrect(d, (sl - 10, st - 9, sr + 10, sb + 16), 10, fill=(58, 66, 76, 255))
    rrect(d, MAP_SCREEN, 2, fill=(28, 34, 42, 255))
    rrect(d, (w / 2 - 14, sb + 16, w / 2 + 14, sb + 26), 2, fill=(140, 150, 160, 255))
    rrect(d, (w / 2 - 46, sb + 24, w / 2 + 46, sb + 31), 4, fill=(140, 150, 160, 255))
    img = finish(img, w, h)
    target = MAP_AREA_PORTRAIT if orientation in (1, 3) else MAP_AREA_LANDSCAPE
    tab, place = fitted_tablet(product, orientation, target, variant)
    layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    layer.paste(tab, place, tab)
    img.alpha_composite(layer)
    save(img, rid)


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        if f.endswith(".png"):
            os.remove(os.path.join(OUT, f))
    main_skin()
    title_button(157, "close")
    title_button(158, "minimize")
    tab(167, glyph_about, False)
    tab(166, glyph_about, True)
    tab(171, glyph_function, False)
    tab(170, glyph_function, True)
    tab(173, glyph_pen, False)
    tab(172, glyph_pen, True)
    tab(175, glyph_map, False)
    tab(174, glyph_map, True)
    # 168 and 169 lie inside the tab range; they carry the tab's hover look.
    tab(168, glyph_about, False)
    tab(169, glyph_about, False)
    menu_arrow(162, False)
    menu_arrow(164, True)
    menu_field()
    slider_thumb()
    small_button(156, "add")
    small_button(183, "remove")
    small_button(196, "next")
    small_button(197, "previous")
    about_picture()
    curve_frame()
    map_strip()
    page_background(188, glyph_function)
    page_background(191, glyph_map)
    page_background(192, glyph_pen)
    page_background(193, glyph_pen)
    page_background(194, glyph_map)
    page_background(195, plain_motif)
    page_background(198, glyph_about)  # the about page's own
    for rid in (279, 287, 295, 305, 313, 343):
        page_background(rid, glyph_pen, (60, 120, 170))

    # Mapping page pictures: product -> ids for orientation 0, 1, 2, 3.
    mapping = {
        1: (282, 320, 283, 321), 2: (304, 322, 303, 323), 5: (276, 324, 277, 325),
        8: (284, 326, 285, 327), 9: (330, 331, 332, 333), 10: (296, 328, 297, 329),
        15: (311, 334, 312, 335), 4098: (286, 336, 337, 338), 4101: (294, 339, 340, 341),
    }
    for product, ids in mapping.items():
        for orientation, rid in enumerate(ids):
            map_picture(rid, product, orientation)
    for orientation, rid in enumerate((306, 318, 307, 319)):  # product 1, the special model
        map_picture(rid, 1, orientation, variant=1)
    for product, normal, turned in ((3, 232, 240), (4, 247, 248), (6, 260, 261)):
        map_picture(normal, product, 0)
        map_picture(turned, product, 1)
    for product, rid in ((71, 235), (4097, 220), (4099, 266), (4100, 229)):
        map_picture(rid, product, 0)

    # Work-area editor pictures.
    for product, rid in ((2, 302), (3, 233), (4, 249), (5, 290), (6, 262), (8, 292), (9, 342),
                         (10, 298), (15, 315), (71, 236), (4097, 230), (4098, 254), (4099, 267),
                         (1, 288)):
        editor_picture(rid, product)
    editor_picture(308, 1, variant=1)

    # Key, on-screen-key and dial page pictures.
    for product, rid in ((3, 231), (4, 246), (5, 278), (6, 259), (8, 280), (9, 345), (4097, 218),
                         (4098, 255), (4099, 265), (4100, 228), (1, 268), (4, 264), (6, 258),
                         (4100, 227), (4097, 217)):
        if not any(r == rid for r, _ in resources):
            tablet_picture(rid, product, 0, 850, 562)

    with open(os.path.join(HERE, "..", "images.rc"), "w") as f:
        f.write("// Generated by artwork/draw_artwork.py: the images, resource type \"PNG\".\n")
        for rid, name in sorted(resources):
            f.write('%d PNG "images/%s"\n' % (rid, name))

    icon = Image.new("RGBA", (256, 256))
    d = ImageDraw.Draw(icon)
    d.rounded_rectangle([8, 8, 248, 248], radius=56, fill=INK + (255,))
    sub, sd = canvas(64, 64)
    glyph_pen(sd, 10, 10, 44, (120, 196, 200, 255))
    icon.alpha_composite(finish(sub, 64, 64).resize((256, 256), Image.LANCZOS))
    icon.save(os.path.join(HERE, "..", "veltrane.ico"), sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])
    prof = Image.new("RGBA", (128, 128))
    pd = ImageDraw.Draw(prof)
    for i in range(2):
        for j in range(2):
            pd.rounded_rectangle([12 + 56 * i, 12 + 56 * j, 60 + 56 * i, 60 + 56 * j], radius=12,
                                 fill=TEAL + (255,) if (i + j) % 2 == 0 else (130, 150, 168, 255))
    prof.save(os.path.join(HERE, "..", "default_profile.ico"), sizes=[(16, 16), (32, 32), (48, 48)])


if __name__ == "__main__":
    main()
