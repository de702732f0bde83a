#!/usr/bin/env python3
"""Packs the staged assets into the browser build's package.

    web-package.py FILE_PACKAGER ASSETS_DIR OUT.data OUT.js

emscripten's file_packager writes OUT.data (the files one after another) and OUT.js (the
loader that mounts them at /assets: their names and offsets). The packager gives every run
a random package id; here it is the hash of the package, so the same assets always give the
same two files and a returning player's browser keeps them.
"""
import hashlib
import os
import re
import subprocess
import sys


def main():
    packager, assets, data, js = sys.argv[1:5]
    tmp = js + ".tmp"
    # run beside the package, so the loader names it without the build's folder
    cmd = [sys.executable, packager, os.path.basename(data), "--preload", os.path.abspath(assets) + "@/assets",
           "--exclude", os.path.join(os.path.abspath(assets), "stamp"), "--no-node", "--js-output=" + os.path.abspath(tmp)]
    result = subprocess.run(cmd, cwd=os.path.dirname(os.path.abspath(data)),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("web-package: file_packager failed: " + result.stderr.strip())
    with open(data, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(tmp, encoding="utf-8") as f:
        loader = f.read()
    package_id = "%s-%s-%s-%s-%s" % (digest[:8], digest[8:12], digest[12:16], digest[16:20], digest[20:32])
    loader, n = re.subn(r'"package_uuid": "[0-9a-f-]{36}"', '"package_uuid": "%s"' % package_id, loader)
    if n != 1:
        sys.exit("web-package: the loader's package id was not found (file_packager changed?)")
    with open(js, "w", encoding="utf-8") as f:
        f.write(loader)
    os.remove(tmp)


if __name__ == "__main__":
    main()
