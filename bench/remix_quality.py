#!/usr/bin/python3
"""Picture 1 of intro-tool remix against pngquant, on five photographs that Debian's python3-skimage ships.

    bench/remix_quality.py [BUILD_DIR]      (default build/; Debian's own python3)

Each photograph is cropped to 4:3 about its centre and resized to the 320x200 screen with an
area filter (Pillow's BOX), once, and both quantisers get that same PNG: intro-tool remix with
--dither none (a 320x200 picture is taken pixel for pixel), and pngquant 256 --posterize 2
--nofs (6-bit levels, no dithering). Both are then shown as the DAC shows them: pngquant's
palette in 6-bit levels (v >> 2), every level as the DAC's 8-bit (l * 255 + 31) / 63. Printed:
PSNR over RGB, and the mean CIEDE2000 (skimage.color.deltaE_ciede2000), against the resized
photograph. The photographs are read from the installed package, not committed here.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from skimage import color, data

PHOTOS = ["astronaut", "coffee", "chelsea", "rocket", "hubble_deep_field"]


def shown(levels):
    return (levels.astype(np.int64) * 255 + 31) // 63


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def ciede(a, b):
    return float(np.mean(color.deltaE_ciede2000(color.rgb2lab(a / 255.0), color.rgb2lab(b / 255.0))))


def fitted(photo):
    img = Image.fromarray(getattr(data, photo)()).convert("RGB")
    w, h = img.size
    if 3 * w > 4 * h:
        cw = round(4 * h / 3)
        img = img.crop(((w - cw) // 2, 0, (w - cw) // 2 + cw, h))
    else:
        ch = round(3 * w / 4)
        img = img.crop((0, (h - ch) // 2, w, (h - ch) // 2 + ch))
    return img.resize((320, 200), Image.BOX)


def ours(tool, source, work):
    out = os.path.join(work, "ours")
    subprocess.run([tool, "remix", source, "--dither", "none", "--out", out, "--force"], check=True,
                   stdout=subprocess.DEVNULL)
    png = os.path.join(work, "ours.png")
    subprocess.run([tool, "decode", os.path.join(out, "data.001"), png], check=True, stderr=subprocess.DEVNULL)
    # decode colours it with the data.000 beside it, as the DAC shows it.
    return np.asarray(Image.open(png).convert("RGB"))


def pngquant(source, work):
    png = os.path.join(work, "pq.png")
    subprocess.run(["pngquant", "256", "--posterize", "2", "--nofs", "--force", "--output", png, source], check=True)
    img = Image.open(png)
    pal = np.array(img.getpalette()[: 3 * 256], dtype=np.int64).reshape(-1, 3)
    idx = np.asarray(img)
    return shown(pal >> 2)[idx]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    tool = os.path.join(build, "intro-tool")
    print(f"load average {os.getloadavg()[0]:.2f}")
    print(f"{'photograph':<18} {'ours dB':>8} {'pngquant dB':>11} {'diff':>6} {'ours dE00':>9} {'pngquant dE00':>13}")
    with tempfile.TemporaryDirectory() as work:
        worst = None
        for photo in PHOTOS:
            source = os.path.join(work, photo + ".png")
            src = fitted(photo)
            src.save(source)
            ref = np.asarray(src).astype(np.int64)
            a, b = ours(tool, source, work), pngquant(source, work)
            pa, pb = psnr(ref, a), psnr(ref, b)
            worst = pa - pb if worst is None else min(worst, pa - pb)
            print(f"{photo:<18} {pa:8.2f} {pb:11.2f} {pa - pb:+6.2f} {ciede(ref, a):9.3f} {ciede(ref, b):13.3f}")
        print(f"worst difference: {worst:+.2f} dB (aim: no worse than -0.20)")


if __name__ == "__main__":
    main()
