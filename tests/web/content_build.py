#!/usr/bin/env python3
"""A content edit reaches the page after one web build.

    python3 tests/web/content_build.py

Needs a web build (scripts/web --build-only). The web build is pointed at a copy of
assets/ (HALLWAY_WEB_ASSET_SOURCE), a text in a scene of the copy is edited, and ONE
`scripts/web --build-only` must serve it: hallway.data as the game's server sends it holds
the new text. The build is then pointed back at assets/ and built again, which must take the
text out again. assets/ itself is never written.
"""
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build", "web")
SCENE = os.path.join("scenes", "Level1.json")
TEXT = "Welcome to Hallway High!"


def run(cmd):
    env = dict(os.environ)
    env.setdefault("NODE_PATH", "/usr/share/nodejs")
    result = subprocess.run(cmd, cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stdout.write(result.stdout[-6000:])
        raise SystemExit(f"content build test: '{' '.join(cmd)}' failed")
    return result.stdout


def point_at(assets):
    run(["cmake", "--preset", "web", f"-DHALLWAY_WEB_ASSET_SOURCE={assets}"])


def served_data():
    """hallway.data as scripts/web --no-build serves it."""
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "scripts", "web"), "--no-build", "--port", "0", "--quiet"],
                              cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if not line.startswith("Serving Hallway on "):
            raise SystemExit("content build test: the server did not start: " + line + server.stderr.read())
        url = line.split()[-1]
        with urllib.request.urlopen(url + "hallway.data", timeout=30) as answer:
            return answer.read()
    finally:
        server.terminate()
        server.wait()


def main():
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        raise SystemExit("content build test: no web build (run scripts/web --build-only)")
    marker = "edited " + secrets.token_hex(6)
    tmp = tempfile.mkdtemp(prefix="hallway-content-")
    failures = []
    try:
        copy = os.path.join(tmp, "assets")
        shutil.copytree(os.path.join(ROOT, "assets"), copy)
        point_at(copy)
        with open(os.path.join(copy, SCENE), encoding="utf-8") as f:
            scene = f.read()
        needle = json.dumps(TEXT)
        if needle not in scene:
            raise SystemExit(f"content build test: {SCENE} has no text {needle}")
        with open(os.path.join(copy, SCENE), "w", encoding="utf-8") as f:
            f.write(scene.replace(needle, json.dumps(f"{TEXT} ({marker})"), 1))
        run([os.path.join(ROOT, "scripts", "web"), "--build-only"])
        if marker.encode() not in served_data():
            failures.append("the first build after the edit serves a hallway.data without the edited text")
    finally:
        point_at(os.path.join(ROOT, "assets"))
        run([os.path.join(ROOT, "scripts", "web"), "--build-only"])
        shutil.rmtree(tmp, ignore_errors=True)
    if marker.encode() in served_data():
        failures.append("the build from assets/ again still serves the edited text")
    for f in failures:
        print("FAIL content_reaches_first_build: " + f)
    if failures:
        sys.exit(1)
    print("ok   content_reaches_first_build")


if __name__ == "__main__":
    main()
