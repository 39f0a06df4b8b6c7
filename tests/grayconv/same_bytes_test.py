#!/usr/bin/python3
"""The Windows build and the native build of grayconv, held to the same bytes.

One table of rows; each row is a few grayconv commands run in a folder of its
own, once by each build, on the same input files (made here at test time). After
every command both builds must agree on the exit code, on stdout and stderr line
by line, and on every file in the row's folder byte for byte. What may differ is
listed in UNAVOIDABLE and tiff_pad, and nowhere else: the line ending (each
build writes its platform's, the Windows one CRLF, and only its platform's),
the program's file name, and the pad byte before a TIFF's directory.

Where the two platforms decode with different code (DECODERS_APART: subsampled
JPEG, BC1 to BC3), the DDS files written from those inputs may differ by the
few levels given there, and the report says by how much (how many bytes, the
largest difference of one byte); everything else about those rows, and gray and
4:4:4 JPEG, must be the same.

usage: same_bytes_test.py WINDOWS_GRAYCONV NATIVE_GRAYCONV
  A program whose name ends in .exe runs under wine (WINEPREFIX etc. as
  tools/wine-env.sh sets them); the native one gets a settings folder of its own.
"""
import concurrent.futures
import os
import random
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import time

W, H = 37, 23
STEP_LIMIT = 60

# What may differ between the builds' messages: each build's lines end as its
# platform's do (Build.line_end: a Windows program's CRLF), and the program's
# file name, replaced in each line of both.
UNAVOIDABLE = [
    (re.compile(r"\bgrayconv\.exe\b"), "grayconv"),
]


def tiff_pad(data):
    """The offset of the pad byte between a little-endian TIFF's one strip and its
    first directory (which starts on a word boundary), or None. Wine's TIFF
    encoder leaves that byte as memory held it: the one byte of a file that may
    differ."""
    if data[:4] != b"II*\0" or len(data) < 10:
        return None
    directory = struct.unpack_from("<I", data, 4)[0]
    if not 8 < directory <= len(data) - 2:
        return None
    tags = {}
    for i in range(struct.unpack_from("<H", data, directory)[0]):
        at = directory + 2 + 12 * i
        if at + 12 > len(data):
            return None
        tag, kind, count, value = struct.unpack_from("<HHII", data, at)
        if count == 1 and kind in (3, 4):  # one SHORT or LONG, held in the entry
            tags[tag] = value & 0xFFFF if kind == 3 else value
    offset, size = tags.get(273), tags.get(279)  # StripOffsets, StripByteCounts
    if offset is None or size is None or offset + size != directory - 1:
        return None
    return directory - 1


# --- inputs -----------------------------------------------------------------------

def dds(name, width, height, pf, data, mips=1, depth=1, caps2=0, dx10=None, pitch=None):
    """A DDS file: pf is (flags, FourCC, bits, r, g, b, a masks); dx10 (DXGI format,
    dimension, misc) adds that header."""
    flags = 0x1007 | (0x20000 if mips > 1 else 0) | (0x800000 if depth > 1 else 0)
    if pitch is not None:
        flags |= 0x80000 if pf[0] & 4 else 0x8
    caps = 0x1000 | (0x400008 if mips > 1 else 0) | (8 if caps2 or depth > 1 else 0)
    header = struct.pack("<4s7I44x", b"DDS ", 124, flags, height, width, pitch or 0, depth if depth > 1 else 0, mips)
    header += struct.pack("<2I4s5I", 32, pf[0], pf[1], *pf[2:])
    header += struct.pack("<4I4x", caps, caps2, 0, 0)
    if dx10:
        header += struct.pack("<5I", dx10[0], dx10[1], dx10[2], 1, 0)
    with open(name, "wb") as f:
        f.write(header + data)


def noise(n, seed):
    rand = random.Random(seed)
    return bytes(rand.randrange(256) for _ in range(n))


def chain_bytes(width, height, levels, per_pixel, depth=1, faces=1, block=0):
    """The bytes of every level (block: bytes of a 4 x 4 block, for BC files)."""
    total = 0
    for i in range(levels):
        w, h, d = max(1, width >> i), max(1, height >> i), max(1, depth >> i)
        total += ((w + 3) // 4) * ((h + 3) // 4) * block * d if block else w * h * per_pixel * d
    return total * faces


RGB, LUM, ALPHA_ONLY, FOURCC, HAS_ALPHA = 0x40, 0x20000, 0x2, 0x4, 0x1
BGRA = (RGB | HAS_ALPHA, b"\0\0\0\0", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)


def hand_made_dds():
    """Uncompressed and block layouts that no tool here writes, with noise for pixels."""
    w, h = W, H
    legacy = [
        ("bgra-mips.dds", BGRA, 4, 3),
        ("bgrx.dds", (RGB, b"\0\0\0\0", 32, 0xFF0000, 0xFF00, 0xFF, 0), 4, 1),
        ("rgba.dds", (RGB | HAS_ALPHA, b"\0\0\0\0", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), 4, 1),
        ("bgr24.dds", (RGB, b"\0\0\0\0", 24, 0xFF0000, 0xFF00, 0xFF, 0), 3, 2),
        ("l8.dds", (LUM, b"\0\0\0\0", 8, 0xFF, 0, 0, 0), 1, 1),
        ("a8l8.dds", (LUM | HAS_ALPHA, b"\0\0\0\0", 16, 0xFF, 0, 0, 0xFF00), 2, 1),
        ("l16.dds", (LUM, b"\0\0\0\0", 16, 0xFFFF, 0, 0, 0), 2, 1),
        ("a8.dds", (ALPHA_ONLY, b"\0\0\0\0", 8, 0, 0, 0, 0xFF), 1, 1),
        ("rgba16.dds", (FOURCC, b"$\0\0\0", 0, 0, 0, 0, 0), 8, 2),
    ]
    for seed, (name, pf, size, mips) in enumerate(legacy):
        dds(name, w, h, pf, noise(chain_bytes(w, h, mips, size), seed), mips=mips, pitch=w * size)
    dx10 = FOURCC, b"DX10", 0, 0, 0, 0, 0
    for seed, (name, dxgi, size) in enumerate([("dx10-rgba.dds", 28, 4), ("dx10-bgrx.dds", 88, 4), ("dx10-r8.dds", 61, 1),
                                                ("dx10-a8.dds", 65, 1), ("dx10-r8g8.dds", 49, 2), ("dx10-r16.dds", 56, 2)]):
        dds(name, w, h, dx10, noise(chain_bytes(w, h, 1, size), 100 + seed), dx10=(dxgi, 3, 0), pitch=w * size)
    dds("dx10-bc4.dds", w, h, dx10, noise(chain_bytes(w, h, 6, 0, block=8), 200), mips=6, dx10=(80, 3, 0))
    dds("bc5-ati2.dds", w, h, (FOURCC, b"ATI2", 0, 0, 0, 0, 0), noise(chain_bytes(w, h, 1, 0, block=16), 201))
    dds("dx10-volume.dds", 16, 8, dx10, noise(chain_bytes(16, 8, 2, 4, depth=4), 202), mips=2, depth=4,
        caps2=0x200000, dx10=(87, 4, 0), pitch=64)
    dds("cube-bgra.dds", 8, 8, BGRA, noise(chain_bytes(8, 8, 4, 4, faces=6), 203), mips=4, caps2=0xFE00, pitch=32)
    dds("bc1-cube.dds", 8, 8, (FOURCC, b"DXT1", 0, 0, 0, 0, 0), noise(chain_bytes(8, 8, 1, 0, faces=6, block=8), 205),
        caps2=0xFE00)
    dds("bc3-volume.dds", 8, 8, (FOURCC, b"DXT5", 0, 0, 0, 0, 0), noise(chain_bytes(8, 8, 1, 0, depth=3, block=16), 206),
        depth=3, caps2=0x200000)
    dds("g16.dds", w, h, (FOURCC, b"G16 ", 16, 0, 0, 0, 0), noise(2 * w * h, 204), pitch=2 * w * h)
    # Damaged: cut inside the pixels, and a pixel format no reader takes (BC7).
    with open("bgra-mips.dds", "rb") as f:
        whole = f.read()
    with open("cut.dds", "wb") as f:
        f.write(whole[:400])
    dds("bc7.dds", 8, 8, dx10, bytes(64), dx10=(98, 3, 0))


SRC = f"-size {W}x{H} gradient:#ff8000-#0040c0 ( -size {W}x{H} gradient:#30ffff-#e01000 -rotate 90 -resize {W}x{H}! ) -compose blend -define compose:args=50 -composite"
MASK = f"( -size {W}x{H} gradient:#ffffff-#000000 -rotate 90 -resize {W}x{H}! ) -alpha off -compose copy-opacity -composite"
# Pictures by the tools that write them: (name, command). The chart with alpha
# (chart.png) is the source of the format and filter rows.
PEER_INPUTS = [
    ("chart.png", f"convert {SRC} {MASK} -depth 8 PNG32:chart.png"),
    ("gray1.png", f"convert {SRC} -colorspace gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 gray1.png"),
    ("gray2.png", f"convert {SRC} -colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 gray2.png"),
    ("gray4.png", f"convert {SRC} -colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 gray4.png"),
    ("gray8.png", f"convert {SRC} -colorspace gray -depth 8 -define png:color-type=0 gray8.png"),
    ("gray16.png", f"convert {SRC} -colorspace gray -depth 16 -define png:color-type=0 gray16.png"),
    ("gray-alpha.png", f"convert {SRC} -colorspace gray {MASK} -depth 8 -define png:color-type=4 gray-alpha.png"),
    ("gray-alpha16.png", f"convert {SRC} -colorspace gray {MASK} -depth 16 -define png:color-type=4 gray-alpha16.png"),
    ("palette.png", f"convert {SRC} -colors 16 PNG8:palette.png"),
    ("palette-trns.png", f"convert {SRC} {MASK} -channel A -threshold 50% +channel -colors 16 PNG8:palette-trns.png"),
    ("rgb8.png", f"convert {SRC} -depth 8 -define png:color-type=2 rgb8.png"),
    ("rgb16-interlaced.png", f"convert {SRC} -depth 16 -interlace PNG -define png:color-type=2 rgb16-interlaced.png"),
    ("rgba16.png", f"convert {SRC} {MASK} -depth 16 rgba16.png"),
    ("q95-444.jpg", f"convert {SRC} -quality 95 -sampling-factor 1x1 q95-444.jpg"),
    ("q75-420.jpg", f"convert {SRC} -quality 75 -sampling-factor 2x2 q75-420.jpg"),
    ("progressive.jpg", f"convert {SRC} -quality 85 -interlace JPEG progressive.jpg"),
    ("gray.jpg", f"convert {SRC} -colorspace gray -quality 90 gray.jpg"),
    ("rgb.bmp", f"convert {SRC} -type truecolor rgb.bmp"),
    ("rgba.bmp", f"convert {SRC} {MASK} -type truecolormatte rgba.bmp"),
    ("palette.bmp", f"convert {SRC} -colors 16 -type palette BMP3:palette.bmp"),
    ("rgb8.tif", f"convert {SRC} -depth 8 rgb8.tif"),
    ("rgba16.tif", f"convert {SRC} {MASK} -depth 16 rgba16.tif"),
    ("gray-lzw.tif", f"convert {SRC} -colorspace gray -depth 8 -compress lzw gray-lzw.tif"),
    ("two-frames.gif", f"convert {SRC} ( {SRC} -negate ) two-frames.gif"),
    ("transparent.gif", f"convert {SRC} {MASK} -channel A -threshold 50% +channel transparent.gif"),
    ("rgba.ico", f"convert {SRC} {MASK} -depth 8 rgba.ico"),
    ("rgb.tga", f"convert {SRC} -depth 8 rgb.tga"),
    ("rgba-rle.tga", f"convert {SRC} {MASK} -depth 8 -compress RLE rgba-rle.tga"),
    ("gray.tga", f"convert {SRC} -colorspace gray -depth 8 -type grayscale gray.tga"),
    ("palette.tga", f"convert {SRC} -colors 16 -type palette palette.tga"),
    ("im-rgba.dds", f"convert {SRC} {MASK} -define dds:compression=none -define dds:mipmaps=0 im-rgba.dds"),
    ("im-dxt5.dds", f"convert {SRC} {MASK} -define dds:compression=dxt5 im-dxt5.dds"),
    ("pil-rgb.dds", f"{shlex.quote(sys.executable)} -c \"from PIL import Image; Image.open('rgb8.png').convert('RGB').save('pil-rgb.dds')\""),
    ("nv-rgb-mips.dds", "nvcompress -rgb rgb8.png nv-rgb-mips.dds"),
    ("nv-bc1.dds", "nvcompress -bc1 -nomips rgb8.png nv-bc1.dds"),
    ("nv-bc2.dds", "nvcompress -bc2 -alpha -nomips chart.png nv-bc2.dds"),
    ("nv-bc3.dds", "nvcompress -bc3 -alpha -nomips chart.png nv-bc3.dds"),
    ("nv-bc4.dds", "nvcompress -bc4 chart.png nv-bc4.dds"),
    ("nv-bc5.dds", "nvcompress -bc5 -nomips rgb8.png nv-bc5.dds"),
]
CUBE_FACES = [f"face{i}.png" for i in range(6)]
SLICES = [f"slice{i}.png" for i in range(5)]


def make_inputs(folder):
    """Every input file, in folder; fails naming the command that did not run."""
    for i, face in enumerate(CUBE_FACES):
        sh(f"convert -size 16x16 gradient:#{i * 40:02x}2080-#f0{i * 30:02x}10 {MASK.replace(f'{W}x{H}', '16x16')} PNG32:{face}", folder)
    for i, piece in enumerate(SLICES):
        sh(f"convert -size 12x10 plasma:fractal -seed {i + 1} -depth 8 PNG24:{piece}", folder)
    for name, command in PEER_INPUTS:
        sh(command, folder)
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        hand_made_dds()
    finally:
        os.chdir(cwd)
    with open(os.path.join(folder, "not-a-picture.png"), "w") as f:
        f.write("plain text\n")
    with open(os.path.join(folder, "list.txt"), "w") as f:
        f.write("# a comment\nchart.png\n  rgb8.png  \n*.jpg\nrgb.tga\nmissing.png\n")
    with open(os.path.join(folder, "chart.png"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "cut.png"), "wb") as f:
        f.write(whole[:200])


def sh(command, folder):
    args = shlex.split(command)
    done = subprocess.run(args, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=STEP_LIMIT)
    if done.returncode != 0:
        raise RuntimeError(f"making the inputs: {command}: exit {done.returncode}: {done.stderr.decode(errors='replace')}")


# --- the table --------------------------------------------------------------------

# Decoders that are not the same code on both platforms, for the inputs named:
# (the largest difference of one byte a DDS written from them may show, why).
# The Windows build's are Wine's; the native build's are Debian's libraries.
SUBSAMPLED_JPEG = (8, "subsampled JPEG: Wine's codecs carry IJG libjpeg 9, which enlarges the colour planes by "
                      "its scaled inverse DCT, Debian has only libjpeg-turbo, which interpolates them")
BC1_TO_BC3 = (6, "BC1 to BC3: libsquish rounds a block's interpolated colours and alpha otherwise than Wine")
DECODERS_APART = {
    "q75-420.jpg": SUBSAMPLED_JPEG, "progressive.jpg": SUBSAMPLED_JPEG,
    **{name: BC1_TO_BC3 for name in ("nv-bc1.dds", "nv-bc2.dds", "nv-bc3.dds", "im-dxt5.dds", "bc1-cube.dds",
                                     "bc3-volume.dds")},
}

# (name, inputs linked into the row's folder, commands). Every command is run by
# both builds in turn in that folder.
ENCODABLE = ["G1", "G2", "G4", "G8", "AG1", "AG2", "AG4", "AG8", "A1", "A2", "A4", "A8"]
READ_INPUTS = [name for name, _ in PEER_INPUTS if name != "chart.png"] + [
    "bgra-mips.dds", "bgrx.dds", "rgba.dds", "bgr24.dds", "l8.dds", "a8l8.dds", "l16.dds", "a8.dds", "rgba16.dds",
    "dx10-rgba.dds", "dx10-bgrx.dds", "dx10-r8.dds", "dx10-a8.dds", "dx10-r8g8.dds", "dx10-r16.dds", "dx10-bc4.dds",
    "bc5-ati2.dds", "dx10-volume.dds", "cube-bgra.dds", "bc1-cube.dds", "bc3-volume.dds",
]


def rows():
    table = []
    # Reading: every kind of input as its pixels exactly (a one-level picture
    # becomes a one-slice volume of 32-bit BGRA; a DDS of many levels is refused
    # there, by name), and packed with the full chain (a DDS keeps its levels).
    for name in READ_INPUTS:
        table.append((f"read {name}", [name], [
            ["assemble", "volume", name, "-m", "1", "-o", "read.dds"],
            ["encode", name, "-f", "AG8", "-o", "packed.dds"],
        ]))
    table.append(("info of every input", READ_INPUTS + ["chart.png", "g16.dds"], [["info", *READ_INPUTS, "chart.png", "g16.dds"]]))
    # Every format from the chart (named beside it), decoded back to a picture and to DDS, and described.
    for fmt in ENCODABLE:
        table.append((f"format {fmt}", ["chart.png"], [
            ["encode", "chart.png", "-f", fmt.lower() if fmt == "G4" else fmt],
            ["decode", "chart.dds", "-o", "back.png"],
            ["decode", "chart.dds", "-o", "back.dds"],
            ["info", "chart.dds"],
        ]))
    table.append(("format G16 (decode only)", ["g16.dds"], [
        ["decode", "g16.dds", "-o", "g16.png"], ["decode", "g16.dds", "-o", "g16.tif"],
        ["decode", "g16.dds", "-o", "g16-unpacked.dds"], ["decode", "g16.dds", "-o", "g16.bmp"],
        ["decode", "g16.dds", "--sheet", "sheet.png"],
        ["info", "g16.dds"],
    ]))
    # Every output kind from a gray, a gray + alpha and an alpha format.
    for fmt in ("G4", "AG8", "A8"):
        table.append((f"decode {fmt} to every kind", ["chart.png"], [
            ["encode", "chart.png", "-f", fmt, "-o", "t.dds"],
            *(["decode", "t.dds", "-o", f"out.{ext}"] for ext in ("png", "tif", "bmp", "dds")),
            ["decode", "t.dds", "-ft", "tiff", "-o", "ft/"],
            ["decode", "t.dds", "--level", "2", "-o", "level2.png"],
            ["decode", "t.dds", "--sheet", "sheet.png"],
        ]))
    # The chain and its options, each on the chart (alpha weighting shows in AG8).
    chain = [
        ("-if box", ["-if", "box"]), ("-if triangle", ["-if", "triangle"]), ("-if lanczos", ["-if", "lanczos"]),
        ("-if kaiser", ["-if", "kaiser"]), ("-srgb", ["-srgb"]), ("-sepalpha", ["-sepalpha"]),
        ("-srgb -sepalpha -if kaiser", ["--srgb", "--sepalpha", "-if", "kaiser"]),
        ("-keepcoverage", ["-keepcoverage", "0.5"]), ("-keepcoverage -if box", ["--keepcoverage", "0.3", "-if", "box"]),
        ("-wrap", ["-wrap"]), ("-mirror", ["-mirror"]), ("-wrap -srgb", ["--wrap", "--srgb"]),
        ("-m 3", ["-m", "3"]), ("-w", ["-w", "20"]), ("-h", ["-h", "50"]), ("-w -h -if box", ["-w", "16", "-h", "16", "-if", "box"]),
        ("-w -h -if triangle -wrap", ["-w", "64", "-h", "9", "-if", "triangle", "-wrap"]),
    ]
    for name, flags in chain:
        table.append((f"chain {name}", ["chart.png"], [["encode", "chart.png", "-f", "AG8", "-o", "t.dds", *flags]]))
    gray_only = [
        ("--dither", ["-f", "G2", "--dither"]), ("--dither ordered", ["-f", "G1", "--dither", "ordered"]),
        ("--dither AG4 --dither-alpha", ["-f", "AG4", "--dither", "--dither-alpha"]),
        ("--dither-alpha A2", ["-f", "A2", "--dither", "fs", "--dither-alpha"]),
        ("--round G4", ["-f", "G4", "--round"]), ("--round AG2", ["-f", "AG2", "--round"]),
        ("--background", ["-f", "G8", "--background", "80c0ff"]), ("--background G1 --dither", ["-f", "G1", "--background", "204060", "--dither"]),
        ("weights", ["-f", "G8", "--red", "1", "--green", "0.25", "--blue", "0"]),
        ("--options", ["--options", "+FourCC G4 +x 0.2 +y 0.7 +z 0.1"]),
    ]
    for name, flags in gray_only:
        table.append((f"pixels {name}", ["chart.png"], [["encode", "chart.png", "-o", "t.dds", *flags]]))
    # Cube maps and volumes: assembled, packed, unpacked, every level and face shown.
    table.append(("assemble cube", CUBE_FACES, [
        ["assemble", "cube", *CUBE_FACES, "-o", "cube.dds"],
        ["encode", "cube.dds", "-f", "AG4", "-o", "cube-ag4.dds"],
        ["decode", "cube-ag4.dds", "-o", "cube-rgba.dds"],
        ["decode", "cube-ag4.dds", "--sheet", "cube.png"],
        ["decode", "cube-ag4.dds", "--face", "3", "--level", "1", "-o", "face3.tif"],
        ["assemble", "cube", *CUBE_FACES, "-o", "cube-box.dds", "-m", "2", "-if", "box", "-srgb"],
        ["info", "cube.dds", "cube-ag4.dds"],
    ]))
    table.append(("assemble volume", SLICES, [
        ["assemble", "volume", *SLICES, "-o", "volume.dds"],
        ["encode", "volume.dds", "-f", "G2", "--dither", "-o", "volume-g2.dds"],
        ["decode", "volume-g2.dds", "-o", "volume-back.dds"],
        ["decode", "volume-g2.dds", "--sheet", "volume.png"],
        ["decode", "volume-g2.dds", "--face", "4", "-o", "back4.png"],
        ["assemble", "volume", *SLICES[:4], "-o", "volume-kaiser.dds", "-if", "kaiser", "-wrap"],
        ["info", "volume.dds", "volume-g2.dds"],
    ]))
    table.append(("batch", ["chart.png", "rgb8.png", "gray.jpg", "rgb.tga", "list.txt"], [
        ["encode", "*.png", "gray.jpg", "rgb.tga", "--out-dir", "out/deep", "-f", "G4", "-j", "3"],
        ["decode", "out/deep/*.dds", "-o", "png/", "-j", "2"],
        ["encode", "*.png", "--out-dir", "out/deep", "-f", "G4"],
        ["encode", "--file-list", "list.txt", "--shard", "2/3", "--out-dir", "shard", "-f", "AG2"],
    ]))
    # The text of the commands that describe, and of their help (the program's
    # own help names its platform's files, and settings --window is Windows-only).
    table.append(("formats", [], [["formats"]]))
    table.append(("version", [], [["--version"]]))
    for command in ("encode", "decode", "info", "assemble", "formats"):
        table.append((f"help {command}", [], [["help", command]]))
    # Refusals, each by its own words.
    table.append(("refusals", ["chart.png", "cut.png", "not-a-picture.png", "cut.dds", "bc7.dds", "g16.dds"], [
        ["encode", "chart.png", "-f", "Q9"],
        ["encode", "chart.png", "-f", "G16"],
        ["encode", "missing.png", "-f", "G8"],
        ["encode", "cut.png", "not-a-picture.png", "cut.dds", "bc7.dds", "-f", "G8", "--out-dir", "out"],
        ["info", "cut.png", "not-a-picture.png", "cut.dds", "bc7.dds"],
        ["encode", "chart.png", "-o", "chart.png", "-f", "G8"],
        ["encode", "chart.png", "-f", "G8", "--options", "+red 2"],
        ["encode", "chart.png", "-f", "G8", "-keepcoverage", "1.5"],
        ["decode", "chart.png"],
        ["encode", "g16.dds", "-f", "G8", "-o", "g8.dds"],
        ["decode", "g16.dds", "-o", "g16.gif"],
        ["assemble", "cube", "chart.png", "-o", "cube.dds"],
        ["encode", "chart.png", "-f", "G8", "-o", "t.dds"],
        ["encode", "chart.png", "-f", "G8", "-o", "t.dds"],
    ]))
    return table


# The persisted settings: one row run alone, last, back to the defaults at its end.
SETTINGS_ROW = ("settings", ["chart.png"], [
    ["settings"],
    ["settings", "--set", "+FourCC AG4 +red 0.5 +z 0.25"],
    ["settings"],
    ["encode", "chart.png", "-o", "persisted.dds"],
    ["settings", "--set", "+FourCC G17"],
    ["settings", "--reset"],
    ["settings"],
])


# --- running and comparing ------------------------------------------------------

class Build:
    def __init__(self, label, program, env):
        self.label, self.env = label, env
        windows = program.endswith(".exe")
        self.command = ["wine", program] if windows else [program]
        self.line_end = "\r\n" if windows else "\n"

    def run(self, args, folder):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            # Output to files, not pipes: a Wine process that lives on cannot keep the call waiting.
            try:
                code = subprocess.run(self.command + args, cwd=folder, env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=err, timeout=STEP_LIMIT).returncode
            except subprocess.TimeoutExpired:
                code = f"killed after {STEP_LIMIT} s"
            out.seek(0)
            err.seek(0)
            return code, out.read(), err.read()


def lines(data, line_end):
    """The lines of a program's output, split where its platform ends a line (a
    line end of the other platform stays in the line, and differs)."""
    text = data.decode("utf-8", errors="backslashreplace")
    out = []
    for line in text.split(line_end):
        for pattern, replacement in UNAVOIDABLE:
            line = pattern.sub(replacement, line)
        out.append(line)
    return out


def compare_lines(what, a, b, builds):
    labels = [build.label for build in builds]
    a, b = lines(a, builds[0].line_end), lines(b, builds[1].line_end)
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return [f"{what} line {i + 1}:", f"    {labels[0]:7} {x!r}", f"    {labels[1]:7} {y!r}"]
    if len(a) != len(b):
        longer, label = (a, labels[0]) if len(a) > len(b) else (b, labels[1])
        return [f"{what}: {label} has more lines, from line {min(len(a), len(b)) + 1}: {longer[min(len(a), len(b))]!r}"]
    return []


def file_difference(a, b, labels):
    """(where two files part, and for files of one size by how much; the largest
    difference of one byte, None when the sizes differ), or None when they are equal."""
    if a == b:
        return None
    first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    at = (f"first difference at byte {first} ({labels[0]} {a[first]:#04x}, {labels[1]} {b[first]:#04x})"
          if first < min(len(a), len(b)) else f"one ends at byte {first}")
    if len(a) != len(b):
        return f"{labels[0]} {len(a)} bytes, {labels[1]} {len(b)} bytes; {at}", None
    deltas = [abs(x - y) for x, y in zip(a, b) if x != y]
    return f"{len(a)} bytes each, {at}; {len(deltas)} bytes differ, by at most {max(deltas)}", max(deltas)


def snapshot(folder):
    files = {}
    for here, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(here, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def run_row(row, builds, inputs, work):
    """The row's faults and notes, as lines of text (no faults: both builds agree)."""
    name, needed, commands = row
    apart = [DECODERS_APART[f] for f in needed if f in DECODERS_APART]
    labels = [b.label for b in builds]
    folders = []
    for build in builds:
        folder = os.path.join(work, build.label, re.sub(r"[^A-Za-z0-9.+-]+", "_", name))
        os.makedirs(folder)
        for f in needed:
            os.link(os.path.join(inputs, f), os.path.join(folder, f))
        folders.append(folder)
    faults, notes, reported = [], [], set()
    for step, args in enumerate(commands, 1):
        results = [build.run(args, folder) for build, folder in zip(builds, folders)]
        here = []
        if results[0][0] != results[1][0]:
            here.append(f"exit code: {labels[0]} {results[0][0]}, {labels[1]} {results[1][0]}")
        here += compare_lines("stdout", results[0][1], results[1][1], builds)
        here += compare_lines("stderr", results[0][2], results[1][2], builds)
        files = [snapshot(folder) for folder in folders]
        for path in sorted(set(files[0]) | set(files[1])):
            if path in reported:
                continue
            if path not in files[0] or path not in files[1]:
                here.append(f"{path}: written by {labels[1] if path not in files[0] else labels[0]} only")
            else:
                a, b = files[0][path], files[1][path]
                pad = tiff_pad(a)
                if pad is not None and len(a) == len(b) and pad == tiff_pad(b):
                    b = b[:pad] + a[pad:pad + 1] + b[pad + 1:]
                difference = file_difference(a, b, labels)
                if difference is None:
                    continue
                why, largest = difference
                if apart and largest is not None and path.endswith(".dds") and largest <= apart[0][0]:
                    notes.append(f"  {path}: {why} ({apart[0][1]}; at most {apart[0][0]} allowed)")
                else:
                    here.append(f"{path}: {why}")
            reported.add(path)
        if here:
            faults.append(f"  command {step}: grayconv {shlex.join(args)}")
            faults += ["    " + line for line in here]
    return faults, notes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    programs = [os.path.abspath(p) for p in sys.argv[1:]]
    for program in programs:
        if not os.path.isfile(program):
            print(f"FAIL {program} does not exist: build the native and win32 presets first")
            return 1
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="grayconv-same-bytes-") as work:
        inputs = os.path.join(work, "inputs")
        os.makedirs(inputs)
        make_inputs(inputs)
        native_env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"))
        builds = [Build("win32", programs[0], dict(os.environ)), Build("native", programs[1], native_env)]
        # Both start from the plug-in's defaults (earlier tests may have changed the prefix's).
        for build in builds:
            code, _, err = build.run(["settings", "--reset"], work)
            if code != 0:
                print(f"FAIL {build.label}: settings --reset: exit {code}: {err.decode(errors='replace')}")
                return 1
        table = rows()
        workers = max(1, min(4, len(os.sched_getaffinity(0))))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            results = list(pool.map(lambda row: run_row(row, builds, inputs, work), table))
        table.append(SETTINGS_ROW)
        results.append(run_row(SETTINGS_ROW, builds, inputs, work))
        failed = 0
        for (name, _, commands), (faults, notes) in zip(table, results):
            print(f"{'FAIL' if faults else 'ok  '} {name} ({len(commands)} commands)")
            for line in faults + notes:
                print(line)
            failed += bool(faults)
    print(f"{len(table) - failed} of {len(table)} rows the same in both builds, {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
