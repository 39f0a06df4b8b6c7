#!/usr/bin/python3
"""grayconv against the tools its users have: grayconv.exe under Wine, or the native grayconv.

Reading: ImageMagick, Pillow and nvidia-texture-tools write a picture of every
kind grayconv reads (BC4 and BC5 checked against ffmpeg's decode); grayconv's level 0 must equal the writer's own decode of
it (within `tolerance` for lossy and block-compressed files). grayconv's pixels
are taken out through the plug-in: AG8 with the weights (1, 0, 0) stores red and
alpha exactly, G8 with (0, 1, 0) green and with (0, 0, 1) blue.

Damage: every input cut short and with bytes changed, all in one run of
grayconv: each damaged file is converted or refused under its own name, in
words (no platform error code), and grayconv neither crashes nor hangs.

Writing: grayconv decodes packed textures into PNG, TIFF, BMP and uncompressed
DDS (with a mip chain); each peer reads them back, pixel for pixel equal to the
decoded DDS, whose layout is parsed here. G16 becomes 16-bit gray PNG, TIFF and
DDS (the luminance layout, which ffmpeg reads), gray BMP an 8-bit palette.

usage: interop_test.py GRAYCONV   (grayconv.exe: WINEPREFIX etc. as tools/wine-env.sh sets them)
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

W, H = 37, 23

# Every command gets a time limit and the whole run ends inside CTest's timeout
# (300 s), so a command that hangs is named here, not killed unnamed by CTest.
STEP_LIMIT = 60
DEADLINE = time.monotonic() + 270
slowest = [0.0, ""]  # seconds, command: reported at the end


def run(*args, cwd):
    """(exit code, stdout, stderr) of a command. Its output goes to files, not
    pipes: a Wine process it starts that lives on cannot keep the call waiting."""
    command = " ".join(args)
    limit = min(STEP_LIMIT, DEADLINE - time.monotonic())
    if limit <= 0:
        raise RuntimeError(f"{command}: not run, the test's time is up")
    start = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            code = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=limit).returncode
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"{command}: killed after {limit:.0f} s") from None
        finally:
            took = time.monotonic() - start
            if took > slowest[0]:
                slowest[:] = took, command
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def sh(*args, cwd):
    code, stdout, stderr = run(*args, cwd=cwd)
    if code != 0:
        raise RuntimeError(f"{' '.join(args)}: exit {code}: {stderr.decode(errors='replace')}")
    return stdout


def launcher(exe):
    """How grayconv is started: the Windows build under Wine, the native one as it is."""
    return ["wine", exe] if exe.lower().endswith(".exe") else [exe]


class Peers:
    def __init__(self, work, exe):
        self.work, self.exe = work, exe

    def grayconv(self, *args):
        return sh(*launcher(self.exe), *args, "-q", cwd=self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    # --- decodes, each as RGBA bytes of level 0 -----------------------------------
    def magick(self, name):
        """ImageMagick's decode of the first frame, turned as the file's orientation says
        (a TGA's rows run bottom up); 16-bit samples as their high byte."""
        raw = sh("convert", name + "[0]", "-auto-orient", "-depth", "16", "-endian", "MSB", "rgba:-", cwd=self.work)
        return bytes(raw[0::2])

    def pillow(self, name):
        with Image.open(self.path(name)) as im:
            im.seek(0)
            return im.convert("RGBA").tobytes()

    def nvdecompress(self, name):
        sh("nvdecompress", name, cwd=self.work)
        return self.pillow(name[: name.rindex(".")] + ".tga")

    def ffmpeg(self, name, pix_fmt):
        return sh("ffmpeg", "-v", "error", "-i", name, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-", cwd=self.work)

    def ffmpeg_bc4(self, name):
        """BC4's one channel, read as gray."""
        return bytes(b for v in self.ffmpeg(name, "gray") for b in (v, v, v, 255))

    def ffmpeg_bc5(self, name):
        """BC5's first channel as gray, its second as alpha."""
        rgb = self.ffmpeg(name, "rgb24")
        return bytes(b for r, g in zip(rgb[0::3], rgb[1::3]) for b in (r, r, r, g))

    def through_grayconv(self, name):
        """grayconv's reading of the file, channel by channel through the plug-in."""
        planes = []
        for fmt, weights in (("AG8", "1 0 0"), ("G8", "0 1 0"), ("G8", "0 0 1")):
            r, g, b = weights.split()
            self.grayconv("encode", name, "-f", fmt, "--red", r, "--green", g, "--blue", b, "-o", "plane.dds", "-y")
            planes.append(dds_level0(self.path("plane.dds"))[0])
        red_alpha, green, blue = planes
        out = bytearray()
        for i in range(len(green)):
            out += bytes((red_alpha[2 * i], green[i], blue[i], red_alpha[2 * i + 1]))
        return bytes(out)


def dds_level0(path):
    """Level 0 of a DDS grayconv wrote: (bytes as stored, FourCC or None)."""
    with open(path, "rb") as f:
        data = f.read()
    height, width = struct.unpack_from("<II", data, 12)
    flags, fourcc, bits = struct.unpack_from("<I4sI", data, 80)
    if flags & 4:
        per_pixel = {b"AG8 ": 2, b"G8  ": 1, b"A8  ": 1, b"G16 ": 2, b"$\0\0\0": 8}[fourcc]
        return data[128 : 128 + width * height * per_pixel], fourcc
    return data[128 : 128 + width * height * bits // 8], None


def bgra_to_rgba(bgra):
    out = bytearray(bgra)
    out[0::4], out[2::4] = bgra[2::4], bgra[0::4]
    return bytes(out)


def differs(a, b, tolerance):
    """The largest difference of two byte strings of one size (None: the sizes differ)."""
    if len(a) != len(b):
        return None
    return max((abs(x - y) for x, y in zip(a, b)), default=0) if tolerance else (0 if a == b else 256)


# Inputs: the name, the commands that make `name` (run in the work folder), the
# writer's own decode, and the largest difference allowed per channel: none for
# lossless files; for JPEG and block-compressed DDS the decoders' rounding differs.
SRC = f"-size {W}x{H} gradient:#ff8000-#0040c0 ( -size {W}x{H} gradient:#30ffff-#e01000 -rotate 90 -resize {W}x{H}! ) -compose blend -define compose:args=50 -composite"
ALPHA = f"( -size {W}x{H} gradient:#ffffff-#202020 -rotate 90 -resize {W}x{H}! ) -alpha off -compose copy-opacity -composite"
READ_CASES = [
    ("im-gray1.png", f"convert {SRC} -colorspace gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0 im-gray1.png", "magick", 0),
    ("im-gray2.png", f"convert {SRC} -colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 im-gray2.png", "magick", 0),
    ("im-gray4.png", f"convert {SRC} -colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 im-gray4.png", "magick", 0),
    ("im-gray8.png", f"convert {SRC} -colorspace gray -depth 8 -define png:color-type=0 im-gray8.png", "magick", 0),
    ("im-gray16.png", f"convert {SRC} -colorspace gray -depth 16 -define png:color-type=0 im-gray16.png", "magick", 0),
    ("im-gray-alpha.png", f"convert {SRC} -colorspace gray {ALPHA} -depth 8 -define png:color-type=4 im-gray-alpha.png", "magick", 0),
    ("im-gray-alpha16.png", f"convert {SRC} -colorspace gray {ALPHA} -depth 16 -define png:color-type=4 im-gray-alpha16.png", "magick", 0),
    ("im-palette.png", f"convert {SRC} -colors 16 PNG8:im-palette.png", "magick", 0),
    ("im-palette-trns.png", f"convert {SRC} {ALPHA} -channel A -threshold 50% +channel -colors 16 PNG8:im-palette-trns.png", "magick", 0),
    ("im-rgb8.png", f"convert {SRC} -depth 8 -define png:color-type=2 im-rgb8.png", "magick", 0),
    ("im-rgb16-interlaced.png", f"convert {SRC} -depth 16 -interlace PNG -define png:color-type=2 im-rgb16-interlaced.png", "magick", 0),
    ("im-rgba8.png", f"convert {SRC} {ALPHA} -depth 8 im-rgba8.png", "magick", 0),
    ("im-rgba16.png", f"convert {SRC} {ALPHA} -depth 16 im-rgba16.png", "magick", 0),
    ("im-rgb.jpg", f"convert {SRC} -quality 90 im-rgb.jpg", "magick", 6),
    ("im-rgb.bmp", f"convert {SRC} -type truecolor im-rgb.bmp", "magick", 0),
    ("im-rgba.bmp", f"convert {SRC} {ALPHA} -type truecolormatte im-rgba.bmp", "magick", 0),
    ("im-rgb8.tif", f"convert {SRC} -depth 8 im-rgb8.tif", "magick", 0),
    ("im-rgba16.tif", f"convert {SRC} {ALPHA} -depth 16 im-rgba16.tif", "magick", 0),
    ("im-two-frames.gif", f"convert {SRC} ( {SRC} -negate ) im-two-frames.gif", "magick", 0),
    ("im-rgb.tga", f"convert {SRC} -depth 8 im-rgb.tga", "magick", 0),
    ("im-rgba-rle.tga", f"convert {SRC} {ALPHA} -depth 8 -compress RLE im-rgba-rle.tga", "magick", 0),
    ("im-rgba.ico", f"convert {SRC} {ALPHA} -depth 8 im-rgba.ico", "magick", 0),
    ("im-rgba.dds", f"convert {SRC} {ALPHA} -define dds:compression=none -define dds:mipmaps=0 im-rgba.dds", "magick", 0),
    ("im-rgb-mips.dds", f"convert {SRC} -define dds:compression=none im-rgb-mips.dds", "magick", 0),
    ("im-dxt1.dds", f"convert {SRC} -define dds:compression=dxt1 -define dds:mipmaps=0 im-dxt1.dds", "magick", 8),
    ("im-dxt5.dds", f"convert {SRC} {ALPHA} -define dds:compression=dxt5 im-dxt5.dds", "magick", 8),
    ("pil-rgba.dds", "/usr/bin/python3 -c \"from PIL import Image; Image.open('im-rgba8.png').save('pil-rgba.dds')\"", "pillow", 0),
    ("pil-rgb.dds", "/usr/bin/python3 -c \"from PIL import Image; Image.open('im-rgb8.png').convert('RGB').save('pil-rgb.dds')\"", "pillow", 0),
    ("pil-la.png", "/usr/bin/python3 -c \"from PIL import Image; Image.open('im-rgba8.png').convert('LA').save('pil-la.png')\"", "pillow", 0),
    ("pil-p.png", "/usr/bin/python3 -c \"from PIL import Image; Image.open('im-rgb8.png').quantize(32).save('pil-p.png')\"", "pillow", 0),
    ("nv-rgba.dds", "nvcompress -rgb -nomips im-rgba8.png nv-rgba.dds", "nvdecompress", 0),
    ("nv-rgb-mips.dds", "nvcompress -rgb im-rgb8.png nv-rgb-mips.dds", "nvdecompress", 0),
    ("nv-bc1.dds", "nvcompress -bc1 im-rgb8.png nv-bc1.dds", "nvdecompress", 8),
    ("nv-bc2.dds", "nvcompress -bc2 -alpha im-rgba8.png nv-bc2.dds", "nvdecompress", 8),
    ("nv-bc3.dds", "nvcompress -bc3 -alpha im-rgba8.png nv-bc3.dds", "nvdecompress", 8),
    # nvcompress stores the source's alpha in BC4's channel, red and green in BC5's two.
    ("nv-bc4.dds", "nvcompress -bc4 im-rgba8.png nv-bc4.dds", "ffmpeg_bc4", 1),
    ("nv-bc5.dds", "nvcompress -bc5 im-rgb8.png nv-bc5.dds", "ffmpeg_bc5", 1),
]

# The codes of the platform's codecs (WIC, COM, Win32 as HRESULT), which no message shows.
PLATFORM_CODE = re.compile(r"0x(8898|8000|8007)[0-9A-Fa-f]{4}")

# Outputs: the packed format decoded, the output kind, the peer that reads it.
WRITE_CASES = [
    (fmt, ext, reader)
    for fmt, exts in (("G4", ("png", "tif", "bmp", "dds")), ("AG8", ("png", "tif", "dds")), ("A8", ("png", "tif", "dds")))
    for ext in exts
    for reader in (("magick", "pillow", "nvdecompress") if ext == "dds" else ("magick", "pillow"))
]


def main():
    exe = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory(prefix="grayconv-interop-") as work:
        peers = Peers(work, exe)
        for name, command, reader, tolerance in READ_CASES:
            try:
                sh("sh", "-c", command.replace("(", "\\(").replace(")", "\\)") if command.startswith("convert") else command, cwd=work)
                expected = getattr(peers, reader)(name)
                got = peers.through_grayconv(name)
                d = differs(expected, got, tolerance)
                status = "ok" if d is not None and d <= tolerance else f"FAILED (largest difference {d})"
            except Exception as e:  # noqa: BLE001 - a case that cannot run fails, with its reason
                status = f"FAILED ({e})"
            print(f"read  {name:26} by {reader:12} {status}")
            if status != "ok":
                failures.append(name)

        damaged = []
        rand = random.Random(20261224)
        for name, *_ in READ_CASES:
            if not os.path.exists(peers.path(name)):
                continue
            with open(peers.path(name), "rb") as f:
                data = bytearray(f.read())
            for variant in range(3):
                copy = bytearray(data[: rand.randrange(8, len(data))] if variant == 0 else data)
                for _ in range(variant * 4):
                    copy[rand.randrange(4, len(copy))] ^= rand.randrange(1, 256)
                stem, ext = os.path.splitext(name)
                damaged.append(f"damaged-{variant}-{stem}{ext}")
                with open(peers.path(damaged[-1]), "wb") as f:
                    f.write(copy)
        try:
            code, stdout, stderr = run(*launcher(exe), "encode", *damaged, "--out-dir", "damaged-out", "-f", "G4", cwd=work)
            stdout, stderr = stdout.decode(errors="replace"), stderr.decode(errors="replace")
            unaccounted = [d for d in damaged if f"writing damaged-out/{os.path.splitext(d)[0]}.dds" not in stdout
                           and f"grayconv: {d}: " not in stderr]
            refused = sum(f"grayconv: {d}: " in stderr for d in damaged)
            coded = [line for line in stderr.splitlines() if PLATFORM_CODE.search(line) or "unnamed" in line]
            ok = code in (0, 1) and not unaccounted and not coded
            status = ("ok" if ok else f"FAILED (no word on {', '.join(unaccounted)})" if unaccounted
                      else f"FAILED (codes, not words: {' | '.join(coded)})")
            print(f"damage {len(damaged)} files, {refused} refused, exit {code}: {status}")
        except RuntimeError as e:
            ok = False
            print(f"damage {len(damaged)} files: FAILED ({e})")
        if not ok:
            failures.append("damaged files")

        # The chart packed in each format (G4 with a chain) and decoded.
        peers.grayconv("encode", "im-rgba8.png", "-f", "G4", "-m", "0", "-o", "G4.dds", "-y")
        for fmt in ("AG8", "A8"):
            peers.grayconv("encode", "im-rgba8.png", "-f", fmt, "-o", fmt + ".dds", "-y")
        for fmt, ext, reader in WRITE_CASES:
            out = f"{fmt}-out.{ext}"
            try:
                peers.grayconv("decode", fmt + ".dds", "-o", f"{fmt}-ref.dds", "-y")
                if ext != "dds":
                    peers.grayconv("decode", fmt + ".dds", "-o", out, "-y")
                else:
                    out = f"{fmt}-ref.dds"
                expected = bgra_to_rgba(dds_level0(peers.path(f"{fmt}-ref.dds"))[0])
                got = getattr(peers, reader)(out)
                status = "ok" if expected == got else f"FAILED (largest difference {differs(expected, got, 1)})"
            except Exception as e:  # noqa: BLE001
                status = f"FAILED ({e})"
            print(f"write {out:26} by {reader:12} {status}")
            if status != "ok":
                failures.append(out + " by " + reader)

        # G16: 16-bit gray PNG (16-bit RGBA TIFF) with every sample kept.
        samples = [(i * 2731 + 17) & 0xFFFF for i in range(W * H)]
        header = bytearray(128)
        header[0:4] = b"DDS "
        struct.pack_into("<7I", header, 4, 124, 0x81007, H, W, 2 * W * H, 0, 1)
        struct.pack_into("<2I4sI", header, 76, 32, 4, b"G16 ", 16)
        struct.pack_into("<I", header, 108, 0x1000)
        with open(peers.path("G16.dds"), "wb") as f:
            f.write(header + struct.pack(f"<{W * H}H", *samples))
        # Pillow takes a 16-bit gray file as mode I;16 (a 16-bit RGB one it refuses or narrows).
        for ext, reader in (("png", "magick"), ("png", "pillow"), ("tif", "magick"), ("tif", "pillow"), ("dds", "ffmpeg")):
            out = f"G16-out.{ext}"
            try:
                peers.grayconv("decode", "G16.dds", "-o", out, "-y")
                if reader == "pillow":
                    with Image.open(peers.path(out)) as im:
                        got = list(im.getdata()) if im.mode in ("I;16", "I") else f"mode {im.mode}"
                elif reader == "ffmpeg":
                    got = list(struct.unpack(f"<{W * H}H", peers.ffmpeg(out, "gray16le")))
                else:
                    raw = sh("convert", out, "-depth", "16", "-endian", "MSB", "gray:-", cwd=work)
                    got = list(struct.unpack(f">{W * H}H", raw))
                status = "ok" if got == samples else "FAILED (16-bit samples differ)"
            except Exception as e:  # noqa: BLE001
                status = f"FAILED ({e})"
            print(f"write {out:26} by {reader:12} {status}")
            if status != "ok":
                failures.append(out + " by " + reader)
        # A gray format's BMP is 8 bits a pixel (indexes into a gray palette), not 24.
        with open(peers.path("G4-out.bmp"), "rb") as f:
            bits = struct.unpack_from("<H", f.read(30), 28)[0]
        print(f"write G4-out.bmp bits a pixel {bits:10} {'ok' if bits == 8 else 'FAILED'}")
        if bits != 8:
            failures.append("G4-out.bmp is not 8-bit")
    print(f"slowest command {slowest[0]:.1f} s: {slowest[1]}")
    if failures:
        print(f"{len(failures)} failed: {', '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
