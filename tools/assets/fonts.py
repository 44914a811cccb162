#!/usr/bin/python3
"""Builds the program's TrueType font files from their upstream distributions.

Inter comes as CFF OpenType from Debian's fonts-inter and is converted to TrueType outlines;
JetBrains Mono is TrueType already (fonts-jetbrains-mono); Unbounded and Tomorrow (the share
poster's digits) come as per-script WOFF2 subsets from their @fontsource npm packages, which are
decompressed and merged.
Every font is cut down to the scripts the interface writes (Latin, Cyrillic and the signs
around numbers) with all OpenType layout features kept: the interface relies on "tnum".

usage: fonts.py OUT_DIR FONTSOURCE_UNBOUNDED_DIR FONTSOURCE_TOMORROW_DIR
"""
# File timestamps stay those of the sources, so a rebuild gives the same bytes.
import os
import sys
import tempfile

from fontTools import subset
from fontTools.merge import Merger
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

INTER_DIR = "/usr/share/fonts/opentype/inter"
MONO_DIR = "/usr/share/fonts/truetype/jetbrains-mono"

UNICODES = (
    list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + list(range(0x400, 0x460))
    + [0x490, 0x491] + list(range(0x2010, 0x203B)) + [0x20AC, 0x20BD, 0x2116]
    + list(range(0x2190, 0x219A)) + [0x2212, 0x221E, 0x2248] + list(range(0x2260, 0x2266))
    + list(range(0x25B2, 0x25C5)) + [0x2713, 0x2714]
)


def cut(font):
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = True
    sub = subset.Subsetter(options)
    sub.populate(unicodes=UNICODES)
    sub.subset(font)


def to_truetype(font):
    """Replaces CFF outlines by quadratic TrueType outlines."""
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    font["head"].glyphDataFormat = 0
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones",):
        setattr(maxp, field, 1)
    for field in ("maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    for tag in ("CFF ", "VORG"):
        if tag in font:
            del font[tag]
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = "\x00\x01\x00\x00"


def inter(out_dir):
    for style in ("Regular", "Medium", "SemiBold", "Bold"):
        font = TTFont(os.path.join(INTER_DIR, f"Inter-{style}.otf"), recalcTimestamp=False)
        cut(font)
        to_truetype(font)
        font.save(os.path.join(out_dir, f"Inter-{style}.ttf"))


def mono(out_dir):
    for style in ("Regular", "Bold"):
        font = TTFont(os.path.join(MONO_DIR, f"JetBrainsMono-{style}.ttf"), recalcTimestamp=False)
        cut(font)
        font.save(os.path.join(out_dir, f"JetBrainsMono-{style}.ttf"))


def merged_family(out_dir, source_dir, name, scripts, weights):
    """Merges the per-script subsets of each weight into one TrueType file.

    Every weight is named as one typographic family (name IDs 16 and 17), as Unbounded's upstream
    files are: without it a font loader sees "Tomorrow Medium" as a family of its own and a
    request for "Tomorrow" at weight 500 falls back to the regular face."""
    files = os.path.join(source_dir, "files")
    for weight, style in weights:
        with tempfile.TemporaryDirectory() as tmp:
            parts = []
            for script in scripts:
                font = TTFont(os.path.join(files, f"{name.lower()}-{script}-{weight}-normal.woff2"),
                              recalcTimestamp=False)
                font.flavor = None
                path = os.path.join(tmp, f"{script}.ttf")
                font.save(path)
                parts.append(path)
            merged = Merger().merge(parts)
            # The merger stamps the current time; keep the upstream dates instead.
            source_head = TTFont(parts[0])["head"]
            merged["head"].created = source_head.created
            merged["head"].modified = source_head.modified
            merged.recalcTimestamp = False
            cut(merged)
            names = merged["name"]
            if style not in ("Regular", "Bold") and not names.getName(16, 3, 1, 0x409):
                names.setName(name, 16, 3, 1, 0x409)
                names.setName(style, 17, 3, 1, 0x409)
            merged.save(os.path.join(out_dir, f"{name}-{style}.ttf"))


# The interface uses Unbounded regular and bold; the share poster adds light, medium and
# semibold, and draws its numbers in Tomorrow at the same four weights.
POSTER_WEIGHTS = (("300", "Light"), ("400", "Regular"), ("500", "Medium"), ("600", "SemiBold"))


def unbounded(out_dir, source_dir):
    merged_family(out_dir, source_dir, "Unbounded", ("latin", "cyrillic"),
                  POSTER_WEIGHTS + (("700", "Bold"),))


def tomorrow(out_dir, source_dir):
    merged_family(out_dir, source_dir, "Tomorrow", ("latin", "latin-ext"), POSTER_WEIGHTS)


def main():
    out_dir, unbounded_dir, tomorrow_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out_dir, exist_ok=True)
    inter(out_dir)
    mono(out_dir)
    unbounded(out_dir, unbounded_dir)
    tomorrow(out_dir, tomorrow_dir)


if __name__ == "__main__":
    main()
