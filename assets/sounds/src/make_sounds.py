#!/usr/bin/env python3
"""Synthesises the game's sounds into assets/sounds/*.wav (mono, 16-bit PCM).

Standard library only (and oggenc / oggdec from Debian's vorbis-tools for the music loops,
stored as Ogg Vorbis), deterministic (fixed seeds and a fixed stream serial): running it
again gives the same files.
Every one-shot starts and ends at zero through a short fade, peaks are normalised to
-1.5 dBFS (lower for dense tones), and the music loops (one per level scene: music.ogg, music_Level2.ogg, music_Level3.ogg)
are rendered onto a circle (note tails wrap round to the start), so each end runs into its
start without a seam.

    python3 -B assets/sounds/src/make_sounds.py [--check]

--check prints each file's peak, RMS and (for the loop) the seam step, and exits 1 when
a one-shot does not start and end at zero or a peak is above -1 dBFS.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 44100
MUSIC_RATE = 32000
# HALLWAY_CONTENT_ROOT, as for the scene generators, writes into ROOT/assets/sounds instead
OUT = (os.path.join(os.environ["HALLWAY_CONTENT_ROOT"], "assets", "sounds") if os.environ.get("HALLWAY_CONTENT_ROOT")
       else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TAU = 2.0 * math.pi


# ---- building blocks -----------------------------------------------------------------

def silence(seconds, rate=RATE):
    return [0.0] * int(seconds * rate)


def noise(n, seed):
    r = random.Random(seed)
    return [r.uniform(-1.0, 1.0) for _ in range(n)]


def mix_into(dst, src, at=0, gain=1.0):
    """Adds src into dst from sample `at`, growing dst when needed."""
    end = at + len(src)
    if end > len(dst):
        dst.extend([0.0] * (end - len(dst)))
    for i, v in enumerate(src):
        dst[at + i] += v * gain
    return dst


def env_exp(n, attack, decay, rate=RATE):
    """A fast linear attack and an exponential decay (time constant `decay` seconds)."""
    a = max(1, int(attack * rate))
    out = []
    for i in range(n):
        if i < a:
            out.append(i / a)
        else:
            out.append(math.exp(-(i - a) / (decay * rate)))
    return out


def env_ad(n, attack, release, rate=RATE, curve=2.0):
    """Rises over `attack`, holds, and falls over the last `release` seconds (curved)."""
    a = max(1, int(attack * rate))
    r = max(1, int(release * rate))
    out = []
    for i in range(n):
        g = 1.0
        if i < a:
            g = (i / a) ** curve
        if i > n - r:
            g *= ((n - i) / r) ** curve
        out.append(g)
    return out


def apply(sig, env):
    return [s * e for s, e in zip(sig, env)]


def lowpass(sig, cutoff, rate=RATE):
    """One-pole low-pass; cutoff may be a number or a per-sample list."""
    out, y = [], 0.0
    for i, x in enumerate(sig):
        c = cutoff[i] if isinstance(cutoff, list) else cutoff
        a = 1.0 - math.exp(-TAU * c / rate)
        y += a * (x - y)
        out.append(y)
    return out


def highpass(sig, cutoff, rate=RATE):
    low = lowpass(sig, cutoff, rate)
    return [x - l for x, l in zip(sig, low)]


def bandpass(sig, centre, q, rate=RATE):
    """A resonant band-pass (state-variable filter); centre may vary per sample."""
    low = band = 0.0
    out = []
    damp = 1.0 / q
    for i, x in enumerate(sig):
        c = centre[i] if isinstance(centre, list) else centre
        f = 2.0 * math.sin(math.pi * min(c, rate / 6.0) / rate)
        high = x - low - damp * band
        band += f * high
        low += f * band
        out.append(band)
    return out


def osc(freq, n, shape="sine", rate=RATE, phase=0.0):
    """freq may be a number or a per-sample list (glides)."""
    out, ph = [], phase
    for i in range(n):
        f = freq[i] if isinstance(freq, list) else freq
        ph += f / rate
        ph -= math.floor(ph)
        if shape == "sine":
            out.append(math.sin(TAU * ph))
        elif shape == "tri":
            out.append(4.0 * abs(ph - 0.5) - 1.0)
        elif shape == "saw":
            out.append(2.0 * ph - 1.0)
        elif shape == "square":
            out.append(1.0 if ph < 0.5 else -1.0)
    return out


def glide(f0, f1, n, curve=1.0):
    """Exponential pitch glide from f0 to f1 over n samples."""
    return [f0 * (f1 / f0) ** ((i / max(1, n - 1)) ** curve) for i in range(n)]


def bell_tone(freq, seconds, partials, decay, rate=RATE, attack=0.002):
    """Additive bell: (ratio, gain, decay factor) partials over a struck envelope."""
    n = int(seconds * rate)
    out = [0.0] * n
    for ratio, gain, dfac in partials:
        f = freq * ratio
        if f >= rate / 2.2:
            continue
        e = env_exp(n, attack, decay * dfac, rate)
        s = osc(f, n, "sine", rate)
        for i in range(n):
            out[i] += s[i] * e[i] * gain
    return fade_ends(out, attack, 0.03, rate)


def pluck(freq, seconds, rate, seed, bright=0.5):
    """Karplus-Strong plucked string."""
    period = max(2, int(rate / freq))
    r = random.Random(seed)
    buf = [r.uniform(-1, 1) for _ in range(period)]
    buf = lowpass(buf, 2000 + 6000 * bright, rate)
    n = int(seconds * rate)
    out = []
    idx = 0
    for _ in range(n):
        v = buf[idx]
        nxt = buf[(idx + 1) % period]
        buf[idx] = 0.996 * 0.5 * (v + nxt)
        out.append(v)
        idx = (idx + 1) % period
    return out


def fade_ends(sig, fade_in=0.002, fade_out=0.015, rate=RATE):
    """Starts and ends at exactly zero: raised-cosine fades at both ends."""
    n = len(sig)
    a = min(n // 2, max(2, int(fade_in * rate)))
    b = min(n // 2, max(2, int(fade_out * rate)))
    out = list(sig)
    for i in range(a):
        out[i] *= 0.5 - 0.5 * math.cos(math.pi * i / a)
    for i in range(b):
        out[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / b)
    out[0] = 0.0
    out[-1] = 0.0
    return out


def normalise(sig, peak_db=-1.5):
    peak = max(abs(v) for v in sig) or 1.0
    g = 10 ** (peak_db / 20.0) / peak
    return [v * g for v in sig]


def room(sig, rate=RATE, mix=0.18, seed=7):
    """A short, cheap room: a few feedback comb echoes, low-passed."""
    sig = fade_ends(sig, 0.0005, 0.03, rate)  # a cut-off dry tail would click inside the echoes
    delays = [0.023, 0.031, 0.041, 0.053]
    wet = [0.0] * (len(sig) + int(0.35 * rate))
    for k, d in enumerate(delays):
        dn = int(d * rate)
        fb = 0.55 - 0.05 * k
        line = [0.0] * (len(wet))
        for i in range(len(wet)):
            x = sig[i] if i < len(sig) else 0.0
            y = x + (line[i - dn] * fb if i >= dn else 0.0)
            line[i] = y
        for i in range(len(wet)):
            wet[i] += line[i] * 0.25
    wet = lowpass(wet, 3500, rate)
    out = list(sig) + [0.0] * (len(wet) - len(sig))
    return [o + w * mix for o, w in zip(out, wet)]


# ---- the sounds ------------------------------------------------------------------------

def whoosh():
    """The reach: air rushing past, a noise band sweeping up and back down."""
    n = int(0.34 * RATE)
    centre = [500 + 2600 * math.sin(math.pi * (i / n)) ** 1.5 for i in range(n)]
    s = bandpass(noise(n, 11), centre, 2.2)
    s = mix_into(s, bandpass(noise(n, 12), [c * 1.9 for c in centre], 3.0), 0, 0.35)
    e = [min(1.0, (i / (0.03 * RATE))) * math.exp(-max(0, i - 0.12 * RATE) / (0.07 * RATE)) for i in range(n)]
    return fade_ends(apply(s, e), 0.003, 0.03)


def clap(seed=21, body=1100, tail=0.09):
    """A hand clap: three quick bursts of band-passed noise and a short diffuse tail."""
    n = int(0.32 * RATE)
    out = [0.0] * n
    for k, at in enumerate((0.0, 0.009, 0.019)):
        m = int(0.012 * RATE)
        b = bandpass(noise(m, seed + k), body + 150 * k, 1.3)
        mix_into(out, apply(b, env_exp(m, 0.0006, 0.0035)), int(at * RATE), 1.0)
    m = n - int(0.028 * RATE)
    t = bandpass(noise(m, seed + 9), body * 1.2, 1.0)
    mix_into(out, apply(t, env_exp(m, 0.0008, tail)), int(0.028 * RATE), 0.9)
    out = highpass(out, 350)
    return fade_ends(room(out, mix=0.12), 0.001, 0.04)


def saturate(sig, drive):
    """A soft clip (tanh): the quiet parts come up to the peaks, so a short hit stays loud."""
    k = math.tanh(drive)
    return [math.tanh(drive * v) / k for v in sig]


def slap(seed, crack_hz, skin_hz, length, tail, thump_hz, drive, room_mix=0.14, thump_gain=0.25):
    """A slap that reads on a phone's small speaker: a broad bright crack of noise, the skin
    ringing in two mid bands after it and only a touch of a thump, soft-clipped so that it
    stays loud through its tail; next to nothing below 300 Hz."""
    n = int(length * RATE)
    crack = bandpass(noise(n, seed), crack_hz, 0.7)
    crack = mix_into(crack, highpass(noise(n, seed + 1), 1800), 0, 0.6)
    crack = apply(crack, env_exp(n, 0.0003, 0.02))
    skin = bandpass(noise(n, seed + 2), skin_hz, 1.6)
    skin = mix_into(skin, bandpass(noise(n, seed + 3), skin_hz * 2.3, 1.2), 0, 0.7)
    skin = apply(skin, env_exp(n, 0.0008, tail))
    thump = osc(glide(thump_hz * 1.5, thump_hz, n, 0.5), n)
    thump = apply(thump, env_exp(n, 0.001, 0.018))
    out = [c + s * 0.8 + t * thump_gain for c, s, t in zip(crack, skin, thump)]
    out = highpass(saturate(normalise(out, 0.0), drive), 280)
    return fade_ends(room(out, mix=room_mix), 0.0005, 0.05)


def book_slap():
    """A book against a head: a short papery flap, then a hard, bright cardboard whack."""
    n = int(0.38 * RATE)
    flap_n = int(0.035 * RATE)
    flap = bandpass(noise(flap_n, 41), [3200 - 1600 * (i / flap_n) for i in range(flap_n)], 1.2)
    flap = apply(flap, env_ad(flap_n, 0.012, 0.015, curve=1.5))
    whack = slap(42, 2400, 760, n / RATE - 0.03, 0.16, 230, 6.0, 0.2, 0.35)
    out = [0.0] * n
    mix_into(out, flap, 0, 0.5)
    mix_into(out, whack, int(0.03 * RATE), 1.0)
    return fade_ends(out, 0.0005, 0.05)


def chime_arp(notes, step, seconds, bright=1.0, decay=0.35):
    out = []
    for k, f in enumerate(notes):
        tone = bell_tone(f, seconds - k * step, [(1, 1.0, 1.0), (2.0, 0.35 * bright, 0.5), (3.01, 0.18 * bright, 0.3), (4.2, 0.08 * bright, 0.2)], decay)
        mix_into(out, tone, int(k * step * RATE), 0.8)
    return out


def pop_up():
    """Popularity up: a bright rising three-note chime."""
    out = chime_arp([1046.5, 1318.5, 1568.0, 2093.0], 0.055, 0.6, 1.0, 0.16)
    return fade_ends(room(out, mix=0.1), 0.002, 0.08)


def pop_down():
    """Popularity down: a soft two-note fall on a muted square, gliding down at the end."""
    n1, n2 = int(0.14 * RATE), int(0.32 * RATE)
    a = apply(lowpass(lowpass(osc(392.0, n1, "square"), 1400), 1800), env_ad(n1, 0.005, 0.04))
    fb = glide(311.1, 233.1, n2, 2.0)
    b = apply(lowpass(lowpass(osc(fb, n2, "square"), 1100), 1500), env_ad(n2, 0.005, 0.2, curve=1.5))
    out = []
    mix_into(out, a, 0)
    mix_into(out, b, int(0.13 * RATE))
    return fade_ends(out, 0.003, 0.06)


def door():
    """The door: a wooden creak (a sawtooth stuttering through a resonant body), then a soft knock shut."""
    n = int(0.75 * RATE)
    r = random.Random(51)
    # the creak: stick-slip pulses at a wandering rate
    creak = [0.0] * n
    t = 0.0
    while t < 0.5:
        rate_hz = 35 + 50 * math.sin(TAU * t * 1.3) ** 2 + r.uniform(-6, 6)
        i = int(t * RATE)
        m = int(0.004 * RATE)
        for j in range(m):
            if i + j < n:
                creak[i + j] += math.exp(-j / (0.0012 * RATE))
        t += 1.0 / rate_hz
    creak = bandpass(creak, 780, 8.0)
    creak = mix_into(creak, bandpass(creak, 1600, 6.0), 0, 0.4)
    creak = apply(creak, env_ad(n, 0.08, 0.3, curve=1.2))
    creak = apply(creak, [min(1.0, max(0.0, (0.56 * RATE - i) / (0.06 * RATE))) for i in range(n)])
    creak = lowpass(creak, 5000)
    knock_at = int(0.52 * RATE)
    m = n - knock_at
    knock = bandpass(noise(m, 52), 180, 3.0)
    knock = mix_into(knock, osc(glide(120, 80, m), m), 0, 0.6)
    knock = apply(knock, env_exp(m, 0.001, 0.05))
    out = [0.0] * n
    mix_into(out, normalise(creak, -6), 0)
    mix_into(out, normalise(knock, -3), knock_at)
    return fade_ends(room(out, mix=0.2), 0.01, 0.06)


def tick():
    """The bell's tick: a small wooden click of a wall clock."""
    n = int(0.07 * RATE)
    s = bandpass(noise(n, 61), 2400, 12.0)
    s = mix_into(s, apply(osc(1750, n), env_exp(n, 0.0003, 0.008)), 0, 0.4)
    s = apply(s, env_exp(n, 0.0004, 0.011))
    return fade_ends(s, 0.0008, 0.02)


def bell_ring():
    """The school bell: a clapper hammering a metal gong about twenty times a second."""
    seconds = 1.8
    n = int(seconds * RATE)
    gong = [0.0] * n
    partials = [(1, 1.0, 1.0), (2.76, 0.6, 0.6), (5.40, 0.35, 0.4), (8.93, 0.2, 0.3)]
    strike = bell_tone(1180, 0.25, partials, 0.09)
    hz = 19.0
    k = 0
    while k / hz < 1.35:
        mix_into(gong, strike, int(k / hz * RATE), 0.55 + 0.1 * ((k * 7) % 3))
        k += 1
    gong = gong[:n]
    e = env_ad(n, 0.01, 0.5, curve=1.3)
    return fade_ends(room(apply(gong, e), mix=0.25), 0.003, 0.1)


def kiss():
    """The kiss: a lip smack ("mwah") and a sweet little twinkle for the hearts."""
    n = int(0.16 * RATE)
    # the "mw": a short voiced hum opening up, then the smack
    hum = osc(glide(220, 300, n), n, "saw")
    hum = bandpass(hum, [500 + 900 * (i / n) for i in range(n)], 3.0)
    hum = apply(hum, env_ad(n, 0.05, 0.06))
    smack_n = int(0.03 * RATE)
    smack = bandpass(noise(smack_n, 71), 2800, 1.4)
    smack = apply(smack, env_exp(smack_n, 0.0005, 0.004))
    twinkle = chime_arp([1568.0, 2093.0, 2637.0], 0.07, 0.7, 0.5, 0.18)
    out = []
    mix_into(out, hum, 0, 0.5)
    mix_into(out, smack, int(0.12 * RATE), 1.0)
    mix_into(out, twinkle, int(0.18 * RATE), 0.45)
    return fade_ends(room(out, mix=0.1), 0.004, 0.1)


def sad():
    """The sad ending: a muted horn going "wah wah wah waaah", the last note wobbling."""
    notes = [(293.7, 0.32), (277.2, 0.32), (261.6, 0.32), (246.9, 1.1)]
    out = []
    at = 0.0
    for k, (f, d) in enumerate(notes):
        n = int(d * RATE)
        if k == 3:
            freq = [f * (1 + 0.025 * math.sin(TAU * 5.5 * i / RATE) * min(1, i / (0.2 * RATE))) for i in range(n)]
        else:
            freq = f
        tone = osc(freq, n, "saw")
        # the "wah": a cupped mute opening and closing the brightness
        cut = [300 + 1500 * math.sin(math.pi * min(1.0, i / (0.3 * RATE))) ** 2 if k < 3 else 300 + 1300 * math.exp(-i / (0.5 * RATE)) for i in range(n)]
        tone = lowpass(lowpass(tone, cut), cut)
        tone = apply(tone, env_ad(n, 0.03, 0.08 if k < 3 else 0.4, curve=1.5))
        mix_into(out, tone, int(at * RATE))
        at += d
    return fade_ends(room(out, mix=0.15), 0.01, 0.1)


def fall():
    """The fail's fall: a falling whistle and a heavy bump on the floor."""
    n = int(0.62 * RATE)
    whistle = apply(osc(glide(1500, 380, n, 1.4), n), env_ad(n, 0.03, 0.05, curve=1.0))
    whistle = mix_into(whistle, apply(osc(glide(3000, 760, n, 1.4), n), env_ad(n, 0.03, 0.05)), 0, 0.12)
    m = int(0.45 * RATE)
    thud = osc(glide(110, 45, m), m)
    thud = fade_ends(apply(thud, env_exp(m, 0.002, 0.09)), 0.002, 0.1)
    dust = fade_ends(apply(lowpass(noise(m, 81), 900), env_exp(m, 0.001, 0.05)), 0.001, 0.1)
    body = [t + d * 0.6 for t, d in zip(thud, dust)]
    out = []
    mix_into(out, whistle, 0, 0.35)
    mix_into(out, body, int(0.6 * RATE), 1.0)
    return fade_ends(room(out, mix=0.15), 0.01, 0.08)


def panel():
    """A panel appearing: a soft upward swish ending on a warm two-note chime."""
    n = int(0.22 * RATE)
    swish = bandpass(noise(n, 91), [600 + 3000 * (i / n) ** 1.5 for i in range(n)], 3.0)
    swish = apply(swish, [((i / n) ** 0.6) * (1 - (i / n) ** 8) for i in range(n)])
    chime = chime_arp([784.0, 1174.7], 0.06, 0.7, 0.6, 0.22)
    out = []
    mix_into(out, swish, 0, 0.5)
    mix_into(out, chime, int(0.17 * RATE), 0.7)
    return fade_ends(room(out, mix=0.12), 0.005, 0.1)


def panel_failed():
    """The failed panel: three muffled marimba notes falling down a minor chord, and a soft
    low knock under the last, nothing like the complete panel's rising chime."""
    out = []
    for k, f in enumerate((329.6, 261.6, 196.0)):
        seconds = 0.34 if k < 2 else 0.7
        tone = bell_tone(f, seconds, [(1, 1.0, 1.0), (3.0, 0.22, 0.35), (4.0, 0.12, 0.25)], 0.16 if k < 2 else 0.3)
        mix_into(out, lowpass(tone, 1800), int(k * 0.2 * RATE), 0.8)
    m = int(0.25 * RATE)
    knock = apply(bandpass(noise(m, 111), 320, 3.0), env_exp(m, 0.001, 0.04))
    mix_into(out, knock, int(0.4 * RATE), 0.35)
    return fade_ends(room(out, mix=0.12), 0.003, 0.08)


def panel_ending():
    """The complete panel after a sad ending: a plain, warm "done" (two soft notes, a fifth
    apart, falling), neither a fanfare nor a sad one."""
    out = []
    for k, f in enumerate((784.0, 523.3)):
        tone = bell_tone(f, 0.6, [(1, 1.0, 1.0), (2.0, 0.2, 0.4), (3.0, 0.06, 0.25)], 0.2)
        mix_into(out, tone, int(k * 0.14 * RATE), 0.7)
    return fade_ends(room(out, mix=0.1), 0.003, 0.08)


def button():
    """A button press: a rounded "pop" (a quickly falling sine) with a tiny click on top."""
    n = int(0.09 * RATE)
    body = apply(osc(glide(1250, 520, n, 0.5), n), env_exp(n, 0.001, 0.02))
    click = apply(highpass(noise(n, 101), 3000), env_exp(n, 0.0003, 0.0015))
    out = [b + c * 0.25 for b, c in zip(body, click)]
    return fade_ends(out, 0.0008, 0.02)


# ---- the music loop -------------------------------------------------------------------

def music_loop(transpose=0, bpm=112.0, seed=300):
    """A light loop made to carry on a phone's small speaker (most of its energy above
    250 Hz): plucked guitar arpeggios and a soft marimba over a light, bright bass and a
    shaker, C - Am - F - G twice (8 bars; `transpose` semitones from C, at `bpm`),
    rendered on a circle so it loops seamlessly."""
    rate = MUSIC_RATE
    beat = 60.0 / bpm
    bars = 8
    length = int(round(bars * 4 * beat * rate))
    out = [0.0] * length

    def put(sig, at_s, gain):
        at = int(round(at_s * rate))
        for i, v in enumerate(sig):
            out[(at + i) % length] += v * gain

    def hz(midi):
        return 440.0 * 2 ** ((midi + transpose - 69) / 12.0)

    chords = [(48, [60, 64, 67, 72]), (45, [57, 60, 64, 69]), (41, [57, 60, 65, 69]), (43, [55, 59, 62, 67])] * 2
    arp = [0, 1, 2, 3, 2, 1, 2, 3]
    melody = [76, None, 74, 72, None, 72, 74, None, 72, None, 69, None, 67, None, 69, 72,
              69, None, 72, 74, None, 76, 74, None, 71, None, 74, None, 79, None, 77, 74]
    for b, (root, tones) in enumerate(chords):
        t0 = b * 4 * beat
        # the bass, an octave above a full-range bass: its harmonics carry it where a phone
        # gives nothing at the fundamental
        for k, (note, at) in enumerate(((root + 12, 0.0), (root + 19, 2.0), (root + 12, 3.5))):
            d = beat * (1.8 if k < 2 else 0.45)
            n = int(d * rate)
            f = hz(note)
            tone = [0.0] * n
            for h, g in ((1, 0.6), (2, 0.55), (3, 0.35), (4, 0.2)):
                for i, v in enumerate(osc(f * h, n, "sine", rate)):
                    tone[i] += v * g
            e = env_ad(n, 0.008, min(0.15, d * 0.5), rate, 1.5)
            put([a * g for a, g in zip(tone, e)], t0 + at * beat, 0.17)
        # the arpeggio: eighth notes, plucked, an octave up
        for k, idx in enumerate(arp):
            seed += 1
            n = int(beat * 1.8 * rate)
            sig = pluck(hz(tones[idx] + 12), n / rate, rate, seed, 0.55)
            sig = apply(sig, env_ad(n, 0.002, 0.1, rate, 1.0))
            put(sig, t0 + k * beat / 2, 0.34 + (0.06 if k % 2 == 0 else 0.0))
        # the melody: a soft marimba, every other eighth
        for k in range(4):
            note = melody[(b % 4) * 8 + k * 2] if b < 4 else melody[((b % 4) * 8 + k * 2 + 16) % 32]
            if note is None:
                continue
            sig = bell_tone(hz(note), 0.7, [(1, 1.0, 1.0), (4.0, 0.25, 0.15), (10.0, 0.05, 0.05)], 0.22, rate, 0.003)
            put(sig, t0 + k * beat, 0.3)
        # the shaker: soft high noise on the off-beats
        for k in range(8):
            n = int(0.06 * rate)
            seed += 1
            sig = highpass(noise(n, seed), 5000, rate)
            sig = apply(sig, env_ad(n, 0.012, 0.045, rate, 2.0))
            put(sig, t0 + k * beat / 2 + beat / 4, 0.08 if k % 2 else 0.05)
    return normalise(out, -3.0)


# the level scenes' loops: the same style in another key and tempo each; "music" is the
# loop of every other scene and of Level1
MUSIC = {
    "music": lambda: music_loop(0, 112.0, 300),
    "music_Level2": lambda: music_loop(2, 118.0, 400),
    "music_Level3": lambda: music_loop(-3, 106.0, 500),
}
OGG_QUALITY = "1"  # oggenc -q: about 48 kbit/s for a mono 32 kHz loop
OGG_SERIAL = "1"   # a fixed stream serial number, so the same loop gives the same bytes


# ---- files and checks -------------------------------------------------------------------

SOUNDS = {
    "whoosh": whoosh,
    "clap": clap,
    "slap": lambda: slap(31, 3000, 900, 0.32, 0.15, 200, 6.0),
    "slap_teacher": lambda: slap(33, 2200, 650, 0.42, 0.2, 140, 6.0, 0.22, 0.35),
    "slap_book": book_slap,
    "pop_up": pop_up,
    "pop_down": (pop_down, -9.0),   # a dense tone: quieter peaks for the same loudness
    "door": door,
    "tick": tick,
    "bell": bell_ring,
    "kiss": kiss,
    "sad": (sad, -5.0),
    "fall": fall,
    "panel": panel,
    "panel_failed": panel_failed,
    "panel_ending": panel_ending,
    "button": button,
}


def write_wav(path, samples, rate):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for v in samples:
            frames += struct.pack("<h", max(-32767, min(32767, int(round(v * 32767)))))
        w.writeframes(bytes(frames))


def read_wav(path):
    with wave.open(path, "rb") as w:
        n = w.getnframes()
        data = w.readframes(n)
        return [v / 32768.0 for v in struct.unpack("<%dh" % n, data)], w.getframerate()


def db(x):
    return 20 * math.log10(x) if x > 0 else -999.0


def check():
    ok = True
    print("%-14s %6s %8s %8s %9s  %s" % ("sound", "secs", "peak dB", "RMS dB", "ends", "note"))
    for name in list(SOUNDS) + list(MUSIC):
        loop = name in MUSIC
        s, rate = read_ogg(os.path.join(OUT, name + ".ogg")) if loop else read_wav(os.path.join(OUT, name + ".wav"))
        peak = max(abs(v) for v in s)
        rms = math.sqrt(sum(v * v for v in s) / len(s))
        note = ""
        if loop:
            steps = [abs(s[i + 1] - s[i]) for i in range(len(s) - 1)]
            seam = abs(s[0] - s[-1])
            note = "seam step %.4f (largest step inside %.4f, median %.4f)" % (
                seam, max(steps), sorted(steps)[len(steps) // 2])
            ends = "loop"
            if seam > max(steps):
                ok = False
        else:
            ends = "%d/%d" % (round(s[0] * 32768), round(s[-1] * 32768))
            if s[0] != 0 or s[-1] != 0:
                ok = False
        if db(peak) > -1.0:
            ok = False
        print("%-14s %6.2f %8.2f %8.2f %9s  %s" % (name, len(s) / rate, db(peak), db(rms), ends, note))
    return ok


def write_ogg(path, samples, rate):
    """The loop as Ogg Vorbis (oggenc from Debian's vorbis-tools), the game decodes it with
    stb_vorbis. A fixed serial number and quality: the same samples give the same bytes."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "loop.wav")
        write_wav(src, samples, rate)
        try:
            subprocess.run(["oggenc", "-Q", "-q", OGG_QUALITY, "-s", OGG_SERIAL, "-o", path, src], check=True)
        except FileNotFoundError:
            sys.exit("make_sounds: oggenc is missing (Debian's vorbis-tools; scripts/deps installs it)")


def read_ogg(path):
    """The decoded loop (oggdec from vorbis-tools), for --check."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "loop.wav")
        subprocess.run(["oggdec", "-Q", "-o", out, path], check=True)
        return read_wav(out)


def main():
    if "--check" in sys.argv:
        sys.exit(0 if check() else 1)
    os.makedirs(OUT, exist_ok=True)
    for name, make in SOUNDS.items():
        make, peak = make if isinstance(make, tuple) else (make, -1.5)
        write_wav(os.path.join(OUT, name + ".wav"), normalise(make(), peak), RATE)
    for name, make in MUSIC.items():
        write_ogg(os.path.join(OUT, name + ".ogg"), make(), MUSIC_RATE)
    print("wrote %d sounds and %d loops into %s" % (len(SOUNDS), len(MUSIC), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
