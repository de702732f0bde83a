#!/usr/bin/env python3
"""Stages the game's assets for the browser build's package (hallway.data).

    web-assets.py ASSETS_DIR OUT_DIR FONT_DIR

The same files the desktop reads, made smaller for the download: JSON without the
whitespace of its authored layout (the same values: Python's float text reads back
exactly), sounds at half their rate when they are at 32 kHz or more (a pair of samples
averaged: the mixer plays any rate; the music has next to nothing above 8 kHz), and
the two fonts cut down to the characters a screen can show (Latin, punctuation, a few
symbols and every character in the content's texts; pyftsubset from Debian's fonttools,
without hinting, which the rasteriser does not use). Authoring sources (src/) stay out.
Rewrites OUT_DIR only when something changed, so the link reruns only then.
"""
import array
import io
import json
import os
import subprocess
import sys
import tempfile
import wave

FOLDERS = ["scenes", "templates", "clips", "config", "Data", "sounds"]
FONTS = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf"]
# ASCII, Latin-1 and Latin Extended-A, dashes, quotes, ellipsis, bullets, the euro, arrows,
# the star, the heart and the replacement character (what broken UTF-8 shows)
FONT_RANGES = [(0x20, 0x7E), (0xA0, 0x17F), (0x2010, 0x2027), (0x2030, 0x203A), (0x20AC, 0x20AC),
               (0x2122, 0x2122), (0x2190, 0x2193), (0x2605, 0x2606), (0x2661, 0x2665), (0xFFFD, 0xFFFD)]


def texts_of(value, out):
    if isinstance(value, str):
        out.update(value)
    elif isinstance(value, list):
        for v in value:
            texts_of(v, out)
    elif isinstance(value, dict):
        for k, v in value.items():
            out.update(k)
            texts_of(v, out)


def subset_font(src, chars, dst, keys):
    """The subset of font `src` for `chars`: the staged copy at `dst` again when it was cut
    from the same font for the same characters (`keys` remembers that), else a new cut."""
    codes = set(ord(c) for c in chars if ord(c) >= 0x20)
    for lo, hi in FONT_RANGES:
        codes.update(range(lo, hi + 1))
    unicodes = ",".join("U+%04X" % c for c in sorted(codes))
    st = os.stat(src)
    key = "%s %d %d %s" % (src, st.st_size, st.st_mtime_ns, unicodes)
    if keys.get(dst) == key and os.path.exists(dst):
        with open(dst, "rb") as f:
            return f.read()
    keys[dst] = key
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "font.ttf")
        try:
            subprocess.run(["pyftsubset", src, "--unicodes=" + unicodes, "--no-hinting",
                            "--output-file=" + out], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
        except FileNotFoundError:
            sys.exit("web-assets: pyftsubset is missing (Debian's fonttools; scripts/deps installs it)")
        except subprocess.CalledProcessError as e:
            sys.exit("web-assets: pyftsubset failed on %s: %s" % (src, e.stderr.strip()))
        with open(out, "rb") as f:
            return f.read()


def staged(src, rel, chars):
    """The file's bytes for the package; a JSON file's texts go into `chars`."""
    if rel.endswith(".json"):
        with open(src, encoding="utf-8") as f:
            doc = json.load(f)
        texts_of(doc, chars)
        return json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    if rel.endswith(".wav"):
        with wave.open(src) as w:
            params = w.getparams()
            frames = w.readframes(params.nframes)
        if params.framerate >= 32000 and params.framerate % 2 == 0 and params.sampwidth == 2 \
                and params.nchannels == 1:
            s = array.array("h", frames)
            if sys.byteorder != "little":
                s.byteswap()
            if len(s) % 2:
                s.append(s[0])  # the last sample pairs with the first: a loop stays seamless
            half = array.array("h", ((s[i] + s[i + 1]) // 2 for i in range(0, len(s), 2)))
            if sys.byteorder != "little":
                half.byteswap()
            out = io.BytesIO()
            with wave.open(out, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(params.framerate // 2)
                w.writeframes(half.tobytes())
            return out.getvalue()
    with open(src, "rb") as f:
        return f.read()


def main():
    assets, out, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
    wanted = {}
    for folder in FOLDERS:
        base = os.path.join(assets, folder)
        for root, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if d != "src"]
            for name in files:
                src = os.path.join(root, name)
                rel = os.path.relpath(src, assets).replace(os.sep, "/")
                wanted[rel] = src
    chars = set()
    staged_data = {rel: staged(src, rel, chars) for rel, src in sorted(wanted.items())}
    # what each staged font was cut from, beside OUT_DIR (whatever is inside is packed)
    keys_file = out.rstrip("/") + ".fonts.json"
    try:
        with open(keys_file) as f:
            keys = json.load(f)
    except (OSError, ValueError):
        keys = {}
    for name in FONTS:
        rel = "fonts/" + name
        wanted[rel] = os.path.join(fonts, name)
        staged_data[rel] = subset_font(wanted[rel], chars, os.path.join(out, rel), keys)
    changed = False
    for rel, data in sorted(staged_data.items()):
        dst = os.path.join(out, rel)
        if os.path.exists(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, "wb") as f:
            f.write(data)
        changed = True
    for root, _, files in os.walk(out):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), out).replace(os.sep, "/")
            if rel not in wanted and rel != "stamp":
                os.remove(os.path.join(root, name))
                changed = True
    with open(keys_file, "w") as f:  # once the fonts it names are in place
        json.dump(keys, f)
    stamp = os.path.join(out, "stamp")
    if changed or not os.path.exists(stamp):
        with open(stamp, "w") as f:
            f.write("%d files\n" % len(wanted))


if __name__ == "__main__":
    main()
