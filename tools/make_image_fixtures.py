#!/usr/bin/python3
"""Makes the GIF and JPEG fixtures of tests/unit/images and the pixels that
Pillow decodes from them (the expectations the decoder tests compare with).

Run with Debian's python3 (it needs python3-pil) and, for the restart-marker
fixture and the plain-upsampling expectations, jpegtran and djpeg from
libjpeg-turbo-progs:
    /usr/bin/python3 tools/make_image_fixtures.py
Each fixture NAME gets NAME.rgb beside it: for a JPEG the full-size picture
as Pillow decodes it, RGB rows top to bottom; for a GIF every frame in turn,
composited as Pillow shows it. Subsampled JPEGs also get NAME.nosmooth.rgb.
The pictures are made from a fixed recipe, so running this again gives the
same files."""

import io
import os
import subprocess
import sys

from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "unit", "images")


def scene(w, h, phase=0):
    """Smooth gradients with a few hard edges, as photos and UI shots have."""
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255 // max(1, w - 1) + phase) % 256, y * 255 // max(1, h - 1), (x + y) * 2 % 256)
    d = ImageDraw.Draw(im)
    d.rectangle([w // 5, h // 4, w // 2, h // 2], fill=(250, 250, 240))
    d.ellipse([w // 2, h // 3, w - 3, h - 2], fill=(20, 40, 200))
    d.line([0, h - 1, w - 1, 0], fill=(0, 0, 0), width=2)
    return im


def save(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def expect_jpeg(name, plain=False):
    im = Image.open(os.path.join(OUT, name))
    save(name + ".rgb", im.convert("RGB").tobytes())
    if plain:
        # libjpeg with each chroma sample repeated instead of interpolated.
        ppm = subprocess.run(["djpeg", "-nosmooth", "-dct", "int", "-ppm", os.path.join(OUT, name)],
                             stdout=subprocess.PIPE, check=True).stdout
        save(name + ".nosmooth.rgb", ppm[len(ppm) - im.width * im.height * 3:])


def expect_gif(name):
    im = Image.open(os.path.join(OUT, name))
    frames = b""
    for i in range(im.n_frames):
        im.seek(i)
        frames += im.convert("RGB").tobytes()
    save(name + ".rgb", frames)


def jpegs():
    pic = scene(53, 37)
    for sub, label in ((0, "444"), (1, "422"), (2, "420")):
        b = io.BytesIO()
        pic.save(b, "JPEG", quality=90, subsampling=sub)
        save("scene_%s.jpg" % label, b.getvalue())
        expect_jpeg("scene_%s.jpg" % label, plain=sub != 0)
    b = io.BytesIO()
    pic.convert("L").save(b, "JPEG", quality=85)
    save("scene_grey.jpg", b.getvalue())
    expect_jpeg("scene_grey.jpg")
    # Optimised Huffman tables, and restart markers every two MCUs.
    b = io.BytesIO()
    pic.save(b, "JPEG", quality=75, subsampling=2, optimize=True)
    rst = subprocess.run(["jpegtran", "-restart", "2B"], input=b.getvalue(), stdout=subprocess.PIPE, check=True)
    save("scene_restart.jpg", rst.stdout)
    expect_jpeg("scene_restart.jpg", plain=True)
    b = io.BytesIO()
    pic.save(b, "JPEG", quality=80, progressive=True)
    save("scene_progressive.jpg", b.getvalue())
    b = io.BytesIO()
    scene(320, 240).save(b, "JPEG", quality=85, subsampling=2)
    save("scene_320x240.jpg", b.getvalue())  # for measurements: no expectation kept


def lzw_literal_frame(indices, code_size):
    """Image data in which every code is a literal, a clear before each run
    that would widen the codes: a simple encoder the decoder must accept."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    width = code_size + 1
    room = (1 << width) - (clear + 2) - 1
    bits, count, out = 0, 0, bytearray()

    def put(code):
        nonlocal bits, count
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8

    for i in range(0, len(indices), room):
        put(clear)
        for v in indices[i:i + room]:
            put(v)
    put(end)
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([code_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


def handmade_gif():
    """A 24x20 canvas: a full first frame with the global palette, then a
    10x6 frame at (5, 7) with a local 4-colour palette (code size 2) and a
    transparent index, then an interlaced full frame."""
    w, h = 24, 20
    pal = bytes(v for i in range(256) for v in (i, 255 - i, (i * 7) % 256))
    g = bytearray(b"GIF89a") + w.to_bytes(2, "little") + h.to_bytes(2, "little") + bytes([0xF7, 0, 0]) + pal
    g += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    first = [(x * 11 + y * 3) % 256 for y in range(h) for x in range(w)]
    g += b"\x21\xF9\x04\x04\x05\x00\x00\x00"
    g += b"\x2C" + bytes(4) + w.to_bytes(2, "little") + h.to_bytes(2, "little") + b"\x00"
    g += lzw_literal_frame(first, 8)
    small = [(x + y) % 4 for y in range(6) for x in range(10)]
    g += b"\x21\xF9\x04\x05\x0A\x00\x02\x00"  # delay 100 ms, index 2 transparent
    g += b"\x2C" + (5).to_bytes(2, "little") + (7).to_bytes(2, "little") + (10).to_bytes(2, "little")
    g += (6).to_bytes(2, "little") + b"\x81" + bytes([255, 0, 0, 0, 255, 0, 9, 9, 9, 0, 0, 255])
    g += lzw_literal_frame(small, 2)
    rows = [[(x * 5 + y * 13) % 256 for x in range(w)] for y in range(h)]
    order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
    g += b"\x21\xF9\x04\x04\x02\x00\x00\x00"
    g += b"\x2C" + bytes(4) + w.to_bytes(2, "little") + h.to_bytes(2, "little") + b"\x40"
    g += lzw_literal_frame([v for y in order for v in rows[y]], 8)
    g += b"\x3B"
    save("handmade.gif", bytes(g))
    expect_gif("handmade.gif")


def gifs():
    frames = [scene(40, 30, phase).quantize(colors=64 + 32 * i, method=Image.Quantize.MEDIANCUT)
              for i, phase in enumerate((0, 60, 120))]
    b = io.BytesIO()
    frames[0].save(b, "GIF", save_all=True, append_images=frames[1:], duration=[100, 200, 50], loop=0)
    save("pillow_anim.gif", b.getvalue())
    expect_gif("pillow_anim.gif")
    # Noise in 256 colours fills the code table up to 12-bit codes.
    import random
    rng = random.Random(8)
    noise = Image.new("P", (320, 24))
    noise.putpalette([rng.randrange(256) for _ in range(768)])
    noise.putdata([rng.randrange(256) for _ in range(320 * 24)])
    b = io.BytesIO()
    noise.save(b, "GIF", interlace=False)
    save("noise_320.gif", b.getvalue())
    expect_gif("noise_320.gif")
    wide = bytearray(b.getvalue())
    wide[6:8] = (321).to_bytes(2, "little")
    save("wide_321.gif", bytes(wide))
    handmade_gif()


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    jpegs()
    gifs()
    print("fixtures written to", os.path.normpath(OUT), file=sys.stderr)
