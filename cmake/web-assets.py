#!/usr/bin/env python3
"""Stages the game's assets for the browser build's package (hallway.data).

    web-assets.py ASSETS_DIR OUT_DIR

The same files the desktop reads, made smaller for the download: JSON without the
whitespace of its authored layout (the same values: Python's float text reads back
exactly), sound effects at half their rate when they are at 44.1 kHz (a pair of samples
averaged: the mixer plays any rate), and without the music (1 MB, kept out of the
budget: the page has no music). Authoring sources (src/) stay out. Rewrites OUT_DIR
only when something changed, so the link reruns only then.
"""
import array
import json
import os
import shutil
import sys
import wave

FOLDERS = ["scenes", "templates", "clips", "config", "Data", "sounds"]
LEFT_OUT = {"sounds/music.wav"}


def staged(src, rel):
    if rel.endswith(".json"):
        with open(src, encoding="utf-8") as f:
            doc = json.load(f)
        return json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    if rel.endswith(".wav"):
        with wave.open(src) as w:
            params = w.getparams()
            frames = w.readframes(params.nframes)
        if params.framerate == 44100 and params.sampwidth == 2 and params.nchannels == 1:
            s = array.array("h", frames)
            if sys.byteorder != "little":
                s.byteswap()
            half = array.array("h", ((s[i] + s[i + 1]) // 2 for i in range(0, len(s) - 1, 2)))
            if sys.byteorder != "little":
                half.byteswap()
            import io
            out = io.BytesIO()
            with wave.open(out, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(22050)
                w.writeframes(half.tobytes())
            return out.getvalue()
    with open(src, "rb") as f:
        return f.read()


def main():
    assets, out = sys.argv[1], sys.argv[2]
    wanted = {}
    for folder in FOLDERS:
        base = os.path.join(assets, folder)
        for root, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if d != "src"]
            for name in files:
                src = os.path.join(root, name)
                rel = os.path.relpath(src, assets).replace(os.sep, "/")
                if rel not in LEFT_OUT:
                    wanted[rel] = src
    changed = False
    for rel, src in sorted(wanted.items()):
        data = staged(src, rel)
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
    stamp = os.path.join(out, "stamp")
    if changed or not os.path.exists(stamp):
        with open(stamp, "w") as f:
            f.write("%d files\n" % len(wanted))


if __name__ == "__main__":
    main()
