#!/usr/bin/env python3
"""Writes the program's line icons and app/resources/icons.qrc.

Every glyph is drawn on a 24 x 24 grid with 2-unit round strokes and written
once per theme (day: dark strokes, night: light strokes) and per button state
(normal, hover, checked, disabled). The files carry width and height 32, the
tool bar's button size; scaled to 16 or 24 they keep their lines.

The resource names are the ones the style sheets and the command table use;
several names may share one file. Run from anywhere after changing a glyph:
    python3 app/resources/icons/makeicons.py
"""

import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
QRC = os.path.join(os.path.dirname(HERE), "icons.qrc")

THEMES = {
    # theme folder: state -> (stroke, accent fill behind a checked glyph)
    "day": {
        "normal": "#3c4043",
        "hover": "#1a73e8",
        "checked": "#0b57d0",
        "disabled": "#b4b8bd",
        "record": "#d93025",
        "plate": "#1a73e8",
    },
    "night": {
        "normal": "#d8dadd",
        "hover": "#8ab4f8",
        "checked": "#ffffff",
        "disabled": "#5f6368",
        "record": "#f28b82",
        "plate": "#8ab4f8",
    },
}
STATES = ("normal", "hover", "checked", "disabled")


def gear():
    """Eight-tooth gear outline around the centre, as one closed path."""
    points = []
    teeth = 8
    outer, inner = 9.5, 7.0
    for i in range(teeth):
        base = i * 2 * math.pi / teeth
        for degrees, radius in ((-16, inner), (-9, outer), (9, outer), (16, inner)):
            a = base + math.radians(degrees)
            points.append((12 + radius * math.cos(a), 12 + radius * math.sin(a)))
    d = "M" + " L".join("%.2f %.2f" % p for p in points) + "Z"
    return '<path d="%s"/><circle cx="12" cy="12" r="3"/>' % d


# Glyph bodies in stroke colour "S"; "R" marks the record colour, "F" a filled
# shape in the stroke colour.
GLYPHS = {
    "camera": '<path d="M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9'
              'a1 1 0 0 1 1-1z"/><circle cx="12" cy="13" r="3.5"/>',
    "record": '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4.5" fill="R" stroke="R"/>',
    "record_on": '<circle cx="12" cy="12" r="9" stroke="R"/>'
                 '<circle cx="12" cy="12" r="4.5" fill="R" stroke="R"/>',
    "record_off": '<circle cx="12" cy="12" r="9" stroke="R"/>',
    "camera_delay": '<circle cx="12" cy="13.5" r="7.5"/><path d="M12 10v3.5l2.5 2M10 3h4M12 3v3'
                    'M18.5 6.5l1.5-1.5"/>',
    "camera_zstack": '<path d="M12 4l8 4-8 4-8-4z"/><path d="M4 12l8 4 8-4"/><path d="M4 16l8 4 8-4"/>',
    "grid": '<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M9 3v18M15 3v18M3 9h18M3 15h18"/>',
    "cross": '<path d="M12 3v6M12 15v6M3 12h6M15 12h6"/><circle cx="12" cy="12" r="1" fill="S"/>',
    "scale": '<path d="M5 16h14M5 13.5v5M19 13.5v5M5 8h14M8 5l-3 3 3 3M16 5l3 3-3 3"/>',
    "original_size": '<path d="M5 8l3-2v12M16 8l3-2v12"/><circle cx="12" cy="10" r="1" fill="S"/>'
                     '<circle cx="12" cy="15" r="1" fill="S"/>',
    "fit2window": '<path d="M3 8V3h5M21 8V3h-5M3 16v5h5M21 16v5h-5"/>'
                  '<rect x="8" y="8" width="8" height="8" rx="1"/>',
    "rule": '<rect x="2" y="8" width="20" height="8" rx="1"/><path d="M6 8v3M10 8v4M14 8v3M18 8v4"/>',
    "magnifier": '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L21 21"/>',
    "full_screen": '<path d="M14 3h7v7M21 3l-7 7M10 21H3v-7M3 21l7-7"/>',
    "settings": gear(),
    "layout_default": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16M9 15h12M16 4v11"/>',
    "layout_measure": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16M16 4v16'
                      'M11 13.5l3-3"/>',
    "layout_simple": '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M9 4v16"/>',
    "roi": '<rect x="4" y="4" width="16" height="16" rx="1" stroke-dasharray="3.5 3"/>'
           '<path d="M12 9v6M9 12h6"/>',
    "anti_shake": '<rect x="8" y="4" width="8" height="16" rx="2"/><path d="M4 8v8M20 8v8"/>',
    "play": '<path d="M8 5v14l11-7z"/>',
    "pause": '<path d="M9 5v14M15 5v14"/>',
    "previous": '<path d="M18 6v12l-9-6z"/><path d="M6 6v12"/>',
    "next": '<path d="M6 6v12l9-6z"/><path d="M18 6v12"/>',
    "arrow_down": '<path d="M6 9l6 6 6-6"/>',
    "arrow_left": '<path d="M15 6l-6 6 6 6"/>',
    # The measure panel's tools, named after their buttons.
    "select_arrow": '<path d="M6 3l12 9.5-5.5 1 3.5 6.5-2.5 1.3-3.5-6.7L6 19z"/>',
    "line_button": '<path d="M5 19L19 5"/><circle cx="5" cy="19" r="1.5" fill="S"/><circle cx="19" cy="5" r="1.5" fill="S"/>',
    "auto_line_button": '<path d="M4 20L16 8"/><circle cx="4" cy="20" r="1.5" fill="S"/><path d="M18 2l-3 5h4l-3 5"/>',
    "rectangle_button": '<rect x="4" y="6" width="16" height="12" rx="1"/>',
    "parallel_group_line_button": '<path d="M3 18h18"/><circle cx="12" cy="6" r="1.5" fill="S"/><path d="M12 8.5v7" stroke-dasharray="2 2"/>',
    "parallel_line_button": '<path d="M3 15L15 3M9 21L21 9"/>',
    "three_point_circle": '<circle cx="12" cy="12" r="8"/><circle cx="12" cy="4" r="1.5" fill="S"/><circle cx="5.1" cy="16" r="1.5" fill="S"/><circle cx="18.9" cy="16" r="1.5" fill="S"/>',
    "angle_button": '<path d="M4 20h16M4 20L15 5"/><path d="M10 20a6 6 0 0 0-2.4-4.8"/>',
    "circle_button": '<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="1" fill="S"/>',
    "ellipse_button": '<ellipse cx="12" cy="12" rx="9" ry="6"/>',
    "broken_line_button": '<path d="M3 18l5-9 5 6 4-10 4 4"/>',
    "free_line_button": '<path d="M3 15c2-6 5-6 6-2s4 5 6 0 4-6 6-3"/>',
    "no_polygon_button": '<path d="M5 7l7-3 8 5-3 10-7-2-6 2z"/>',
    "bezier_button": '<path d="M4 18C8 4 16 20 20 6"/><path d="M4 18L8 6M20 6l-4 12" stroke-dasharray="2 2"/>',
    "polygon_button": '<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/>',
    "pen_button": '<path d="M15 4l5 5L9 20H4v-5z"/><path d="M13 6l5 5"/>',
    "picture_button": '<rect x="3" y="5" width="18" height="14" rx="1"/><path d="M3 16l5-5 4 4 3-3 6 6"/><circle cx="16" cy="9" r="1.5"/>',
    "flag_button": '<path d="M6 21V3M6 4h11l-2.5 4L17 12H6"/>',
    "text_button": '<path d="M5 5h14M12 5v14M9 19h6"/>',
    "centerDistance_button": '<circle cx="7" cy="12" r="4"/><circle cx="17" cy="12" r="4"/><path d="M7 12h10" stroke-dasharray="2 2"/>',
    "concentriccircle_button": '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4.5"/>',
    "three_point_concentric_circle": '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="4"/><circle cx="12" cy="3" r="1.5" fill="S"/><circle cx="4.2" cy="16.5" r="1.5" fill="S"/><circle cx="19.8" cy="16.5" r="1.5" fill="S"/>',
    "three_cd_button": '<circle cx="7" cy="14" r="4"/><circle cx="17" cy="10" r="4"/><path d="M7 14l10-4"/><circle cx="7" cy="10" r="1" fill="S"/><circle cx="11" cy="14" r="1" fill="S"/>',
    "arrow_text_button": '<path d="M4 20l9-9M4 20v-5M4 20h5"/><path d="M13 4h8M17 4v7"/>',
    "delete_button": '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"/>',
}

# Resource name -> (glyph, state). Names are the same in both theme folders.
NAMES = {}


def button_set(glyph, normal, hover, checked, disabled):
    NAMES[normal] = (glyph, "normal")
    NAMES[hover] = (glyph, "hover")
    NAMES[checked] = (glyph, "checked")
    NAMES[disabled] = (glyph, "disabled")


# The customisable tool bar's buttons.
button_set("record", "record_normal_toolbar.png", "record_hover_toolbar.png",
           "record_checked_toolbar.png", "record_disabled_toolbar.png")
button_set("camera", "camera_normal_toolbar.png", "camera_hover_toolbar.png",
           "camera_checked_toolbar.png", "camera_disabled_toolbar.png")
button_set("camera_delay", "camera_delay_normal.png", "camera_delay_over.png",
           "camera_delay_press.png", "camera_delay_disabled.png")
button_set("camera_zstack", "camera_zstack_normal.png", "camera_zstack_over.png",
           "camera_zstack_press.png", "camera_zstack_disabled.png")
button_set("anti_shake", "icon_anti-shake_default.png", "icon_anti-shake_hover.png",
           "icon_anti-shake_click.png", "icon_anti-shake_Disabled.png")
for base in ("grid", "cross", "scale", "original_size", "fit2window", "rule", "magnifier",
             "full_screen", "settings", "layout_default", "layout_measure", "layout_simple",
             "roi"):
    button_set(base, base + "_normal.png", base + "_over.png", base + "_checked.png",
               base + "_disabled.png")
# The customisation panel's list (the command table's icon files).
NAMES["record_normal.png"] = ("record", "normal")
NAMES["camera_normal.png"] = ("camera", "normal")
# The camera dock's capture and record buttons.
NAMES["camera_hover.png"] = ("camera", "hover")
NAMES["camera_press.png"] = ("camera", "checked")
NAMES["camera_disabled.png"] = ("camera", "disabled")
NAMES["record_hover.png"] = ("record", "hover")
NAMES["record_disabled.png"] = ("record", "disabled")
NAMES["record_checked_1.png"] = ("record_on", "normal")
NAMES["record_checked_2.png"] = ("record_off", "normal")
# The play bar of multi-page files.
button_set("play", "play_normal.png", "play_over.png", "play_press.png", "play_disabled.png")
NAMES["play_checked.png"] = ("pause", "checked")
button_set("previous", "previous_normal.png", "previous_over.png", "previous_press.png",
           "previous_disabled.png")
button_set("next", "next_normal.png", "next_over.png", "next_press.png", "next_disabled.png")
LARGE = {"play", "pause", "previous", "next"}
# The tool box pages' fold arrows.
NAMES["down-arrow.png"] = ("arrow_down", "normal")
NAMES["left-arrow.png"] = ("arrow_left", "normal")

# The measure panel's tool buttons (styled by object name).
MEASURE_TOOLS = ("select_arrow", "line_button", "auto_line_button", "rectangle_button", "parallel_group_line_button", "parallel_line_button", "three_point_circle", "angle_button", "circle_button", "ellipse_button", "broken_line_button", "free_line_button", "no_polygon_button", "bezier_button", "polygon_button", "pen_button", "picture_button", "flag_button", "text_button", "centerDistance_button", "concentriccircle_button", "three_point_concentric_circle", "three_cd_button", "arrow_text_button", "delete_button")
for tool in MEASURE_TOOLS:
    button_set(tool, "measure_%s_normal.png" % tool, "measure_%s_over.png" % tool,
               "measure_%s_checked.png" % tool, "measure_%s_disabled.png" % tool)

# The night folder has no pressed anti-shake picture (its button takes the day one).
NIGHT_ONLY_MISSING = {"icon_anti-shake_click.png"}

# The hidden camera tool bar's blinking record icon (one theme).
PLAIN = {
    "toolbar_icon/record_checked.png": ("day", "record_on", "normal"),
    "toolbar_icon/record_checked_2.png": ("day", "record_off", "normal"),
}


def svg(theme, glyph, state, size):
    colours = THEMES[theme]
    stroke = colours[state]
    record = colours["record"] if state != "disabled" else colours["disabled"]
    body = GLYPHS[glyph].replace('"R"', '"%s"' % record).replace('"S"', '"%s"' % stroke)
    plate = ""
    if state == "checked":
        plate = ('<rect x="0.5" y="0.5" width="23" height="23" rx="4" fill="%s" '
                 'fill-opacity="0.2" stroke="none"/>' % colours["plate"])
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 24 24" '
            'fill="none" stroke="%s" stroke-width="2" stroke-linecap="round" '
            'stroke-linejoin="round">%s%s</svg>\n' % (size, size, stroke, plate, body))


def size_of(glyph):
    # The play bar's buttons are 64 px: drawn at that size, not scaled up.
    return 64 if glyph in LARGE else 32


def main():
    files = {}  # (theme, glyph, state) -> relative file
    entries = []

    def add(alias, theme, glyph, state):
        files.setdefault((theme, glyph, state), "icons/%s/%s_%s.svg" % (theme, glyph, state))
        entries.append((alias, files[(theme, glyph, state)]))

    for theme in THEMES:
        folder = theme + "_a_toolbar_icon"
        for name, (glyph, state) in sorted(NAMES.items()):
            if theme == "night" and name in NIGHT_ONLY_MISSING:
                continue
            add("resource/hi_dpi/%s/%s" % (folder, name), theme, glyph, state)
    for name, (theme, glyph, state) in sorted(PLAIN.items()):
        add("resource/hi_dpi/" + name, theme, glyph, state)

    for (theme, glyph, state), relative in files.items():
        path = os.path.join(os.path.dirname(HERE), relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(svg(theme, glyph, state, size_of(glyph)))

    with open(QRC, "w", encoding="utf-8") as out:
        out.write("<!-- Written by icons/makeicons.py. -->\n<RCC>\n"
                  '  <qresource prefix="/new/icon_files">\n')
        for alias, relative in entries:
            out.write('    <file alias="%s">%s</file>\n' % (alias, relative))
        out.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
