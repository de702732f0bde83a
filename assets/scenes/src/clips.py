# Every clip the game's rules name. Poses are written as key lists of
# {path: rotation} (or {path: {"r": rot, "p": pos}}); each path gets its own track.
# Classmate clips rotate only (seated and standing classmates share them, and a
# position key would lift a seated one to standing height); walks may bob.
from common import r, write_json

HIP = 0.85
HEAD = 1.49
WRIST = (0, 0.6, 0.7)

T = "Body/Torso"
AL, AR = f"{T}/ArmL", f"{T}/ArmR"
FL, FR = f"{AL}/ForeArmL", f"{AR}/ForeArmR"
LL, LR = "Body/LegL", "Body/LegR"
SL, SR = f"{LL}/ShinL", f"{LR}/ShinR"
H = "Head"

CLIPS = {}


def clip(name, length, looping, keys):
    tracks = {}
    for t, pose in keys:
        for path, v in pose.items():
            tr = tracks.setdefault(path, {})
            if isinstance(v, dict):
                if "r" in v:
                    tr.setdefault("rotation", []).append([r(t), r(v["r"], 3)])
                if "p" in v:
                    tr.setdefault("position", []).append([r(t), r(v["p"])])
            else:
                tr.setdefault("rotation", []).append([r(t), r(v, 3)])
    out = {"length": length, "looping": looping, "tracks": []}
    for path, tr in tracks.items():
        e = {"path": path}
        e.update(tr)
        out["tracks"].append(e)
    CLIPS[name] = out
    return name


def mirror(pose):
    """Left/right mirror of a pose: swaps L and R paths, negates Y and Z turns."""
    out = {}
    for path, v in pose.items():
        p = path.replace("L", "\0").replace("R", "L").replace("\0", "R") if "Arm" in path or "Leg" in path \
            or "Shin" in path or "Hand" in path else path
        def m(rot):
            return [rot[0], -rot[1], -rot[2]]
        if isinstance(v, dict):
            w = {}
            if "r" in v:
                w["r"] = m(v["r"])
            if "p" in v:
                w["p"] = [-v["p"][0], v["p"][1], v["p"][2]]
            out[p] = w
        else:
            out[p] = m(v)
    return out


def mirror_keys(keys):
    return [(t, mirror(p)) for t, p in keys]


Z = [0, 0, 0]


def wrist(p=None, rot=None):
    v = {}
    if p is not None:
        v["p"] = [WRIST[0] + p[0], WRIST[1] + p[1], WRIST[2] + p[2]]
    if rot is not None:
        v["r"] = rot
    return {"Wrist": v}


# ---------------------------------------------------------------- the player's hands

def hand_clips():
    clip("hand_idle", 2.0, True, [
        (0, wrist((0, 0, 0), Z)), (1.0, wrist((0, 0.015, 0.005), [-5, 0, 0])), (2.0, wrist((0, 0, 0), Z))])
    clip("hand_walk_1", 0.8, True, [
        (0, wrist((0, 0, 0), Z)), (0.2, wrist((0, 0.018, 0.03), [-7, 0, 0])), (0.4, wrist((0, 0, 0), Z)),
        (0.6, wrist((0, 0.018, -0.03), [6, 0, 0])), (0.8, wrist((0, 0, 0), Z))])
    clip("hand_walk_2", 1.0, True, [
        (0, wrist((0, 0, 0), Z)), (0.25, wrist((0, 0.028, 0.045), [-10, 0, 0])), (0.5, wrist((0, 0.004, 0), Z)),
        (0.75, wrist((0, 0.028, -0.045), [9, 0, 0])), (1.0, wrist((0, 0, 0), Z))])
    clip("hand_open_door", 0.9, False, [
        (0, wrist((0, 0, 0), Z)), (0.3, wrist((0, 0.08, 0.16), [-35, 0, 0])),
        (0.6, wrist((0, 0.1, 0.2), [-40, 0, 0])), (0.9, wrist((0, 0, 0), Z))])
    shake = [(0.2 + 0.1 * i, wrist((0.015 if i % 2 else -0.015, 0.12, -0.1), [-20, 0, 0])) for i in range(9)]
    clip("hand_afraid", 1.2, False, [(0, wrist((0, 0, 0), Z))] + shake + [(1.2, wrist((0, 0.11, -0.1), [-18, 0, 0]))])
    clip("hand_fall", 1.0, False, [
        (0, wrist((0, 0, 0), Z)), (0.25, wrist((0, 0.3, 0.1), [-60, 0, 0])),
        (0.6, wrist((0, 0.26, 0.06), [-50, 0, 0])), (1.0, wrist((0, 0.25, 0.05), [-48, 0, 0]))])
    reach = [(0, wrist(None, Z)), (0.25, wrist(None, [-22, 0, -10])), (0.45, wrist(None, [-26, 0, -12])),
             (0.8, wrist(None, Z))]
    clip("hand_reach_right", 0.8, False, reach)
    clip("hand_reach_left", 0.8, False, [(t, {"Wrist": {"r": [p["Wrist"]["r"][0], 0, -p["Wrist"]["r"][2]]}})
                                         for t, p in reach])
    clip("hand_slap", 0.7, False, [
        (0, wrist(None, Z)), (0.12, wrist(None, [0, 50, 25])), (0.3, wrist(None, [-10, -60, -20])),
        (0.7, wrist(None, Z))])


# ---------------------------------------------------------------- walking bodies

def walk_keys(length, swing=25, arm=20, bob=0.025, hip=HIP, lean=3):
    q = length / 4

    def at(s):
        return {LL: [-swing * s, 0, 0], LR: [swing * s, 0, 0],
                SL: [8 if s > 0 else 30, 0, 0] if s != 0 else [18, 0, 0],
                SR: [30 if s > 0 else 8, 0, 0] if s != 0 else [18, 0, 0],
                AL: [arm * s, 0, -3], AR: [-arm * s, 0, 3], FL: [-12, 0, 0], FR: [-12, 0, 0],
                "Body": {"p": [0, hip, 0], "r": [0, 4 * s, 0]}, T: [lean, -3 * s, 0], H: [0, 3 * s, 0]}

    up = {"Body": {"p": [0, hip + bob, 0], "r": Z}, SL: [18, 0, 0], SR: [18, 0, 0], LL: Z, LR: Z,
          AL: [0, 0, -3], AR: [0, 0, 3], T: [lean, 0, 0], H: Z}
    return [(0, at(1)), (q, up), (2 * q, at(-1)), (3 * q, up), (length, at(1))]


def body_clips():
    clip("girl_walk", 1.6, True, walk_keys(1.6))
    clip("girl_kiss", 1.6, False, [
        (0, {T: Z, H: {"p": [0, HEAD, 0], "r": Z}, AL: Z, AR: Z, FL: Z, FR: Z, LR: Z, SR: Z, LL: Z, SL: Z}),
        (0.5, {T: [14, 0, 0], H: {"p": [0, HEAD - 0.03, 0.1], "r": [12, 0, -8]}, AL: [22, 0, -10],
               AR: [22, 0, 10], FL: [-30, 0, 0], FR: [-30, 0, 0], LR: [8, 0, 0], SR: [70, 0, 0], LL: Z, SL: Z}),
        (1.6, {T: [15, 0, 0], H: {"p": [0, HEAD - 0.03, 0.11], "r": [14, 0, -9]}, AL: [22, 0, -10],
               AR: [22, 0, 10], FL: [-30, 0, 0], FR: [-30, 0, 0], LR: [10, 0, 0], SR: [75, 0, 0], LL: Z, SL: Z})])
    clip("girl_sad", 1.4, False, [
        (0, {T: Z, H: {"p": [0, HEAD, 0], "r": Z}, AL: Z, AR: Z, FL: Z, FR: Z, "Body": {"p": [0, HIP, 0]}}),
        (0.7, {T: [18, 0, 0], H: {"p": [0, HEAD - 0.05, 0.07], "r": [28, 0, 0]}, AL: [-12, 0, 6], AR: [-12, 0, -6],
               FL: [-25, 0, 0], FR: [-25, 0, 0], "Body": {"p": [0, HIP - 0.02, 0]}}),
        (1.4, {T: [19, 0, 0], H: {"p": [0, HEAD - 0.05, 0.075], "r": [30, -6, 0]}, AL: [-14, 0, 6],
               AR: [-14, 0, -6], FL: [-30, 0, 0], FR: [-30, 0, 0], "Body": {"p": [0, HIP - 0.02, 0]}})])
    clip("boy_idle", 2.4, True, [
        (0, {T: Z, H: Z, AL: [0, 0, -4], AR: [0, 0, 4]}),
        (0.8, {T: [2, 0, 1], H: [2, 8, 0], AL: [0, 0, -6], AR: [0, 0, 6]}),
        (1.6, {T: [1, 0, -1], H: [0, -6, 2], AL: [0, 0, -5], AR: [0, 0, 5]}),
        (2.4, {T: Z, H: Z, AL: [0, 0, -4], AR: [0, 0, 4]})])
    clip("boy_kiss", 1.6, False, [
        (0, {T: Z, H: {"p": [0, HEAD, 0], "r": Z}, AL: Z, AR: Z, FL: Z, FR: Z}),
        (0.5, {T: [13, 0, 0], H: {"p": [0, HEAD - 0.03, 0.1], "r": [14, 0, 8]}, AL: [-35, 0, -25],
               AR: [-35, 0, 25], FL: [-40, 0, 0], FR: [-40, 0, 0]}),
        (1.6, {T: [14, 0, 0], H: {"p": [0, HEAD - 0.03, 0.11], "r": [15, 0, 9]}, AL: [-38, 0, -25],
               AR: [-38, 0, 25], FL: [-42, 0, 0], FR: [-42, 0, 0]})])
    clip("boy_sad", 1.4, False, [
        (0, {T: Z, H: {"p": [0, HEAD, 0], "r": Z}, AL: Z, AR: Z, "Body": {"p": [0, HIP, 0], "r": Z}}),
        (0.6, {T: [16, 0, 0], H: {"p": [0, HEAD - 0.05, 0.06], "r": [30, 0, 0]}, AL: [-5, 0, 3], AR: [-5, 0, -3],
               "Body": {"p": [0, HIP - 0.02, 0], "r": Z}}),
        (1.4, {T: [18, 0, 0], H: {"p": [0, HEAD - 0.05, 0.065], "r": [32, -15, 0]}, AL: [-5, 0, 3],
               AR: [-5, 0, -3], "Body": {"p": [0, HIP - 0.02, 0], "r": [0, -20, 0]}})])


# ---------------------------------------------------------------- classmates

def talk(name, length, keys):
    return clip(name, length, True, keys)


def classmate_clips():
    for g in ("male", "woman"):
        k = 1 if g == "male" else -1
        clip(f"{g}_idle", 2.4, True, [
            (0, {T: Z, H: Z, AL: [0, 0, -3], AR: [0, 0, 3]}),
            (1.2, {T: [0, 0, 2 * k], H: [3, 6, 0], AL: [0, 0, -5], AR: [0, 0, 5]}),
            (2.4, {T: Z, H: Z, AL: [0, 0, -3], AR: [0, 0, 3]})])
        clip(f"{g}_walk", 1.0, True, walk_keys(1.0, swing=24, arm=18, bob=0.02))
        clip(f"{g}_slap", 0.8, False, [
            (0, {AR: Z, FR: Z, T: Z, H: Z}),
            (0.25, {AR: [-60, 0, 75], FR: [-20, 0, 0], T: [0, 15, 0], H: [0, 10, 0]}),
            (0.45, {AR: [-90, 0, -15], FR: [-5, 0, 0], T: [0, -20, 0], H: [0, -12, 0]}),
            (0.8, {AR: [-40, 0, 0], FR: [-20, 0, 0], T: [0, -5, 0], H: Z})])
    # talks: loose, looping gestures
    talk("male_talk_1", 2.4, [
        (0, {AR: [-20, 0, 8], FR: [-70, 0, 0], AL: [0, 0, -4], H: [0, 0, 0], T: [0, 0, 0]}),
        (0.6, {AR: [-28, 0, 12], FR: [-50, 0, 0], AL: [0, 0, -5], H: [8, 5, 0], T: [0, 5, 0]}),
        (1.2, {AR: [-18, 0, 6], FR: [-80, 0, 0], AL: [0, 0, -4], H: [-3, 0, 0], T: [0, 0, 0]}),
        (1.8, {AR: [-26, 0, 10], FR: [-55, 0, 0], AL: [0, 0, -5], H: [7, -6, 0], T: [0, -5, 0]}),
        (2.4, {AR: [-20, 0, 8], FR: [-70, 0, 0], AL: [0, 0, -4], H: [0, 0, 0], T: [0, 0, 0]})])
    talk("male_talk_2", 3.0, [
        (0, {AL: [-25, 0, -10], FL: [-60, 0, 0], AR: [-25, 0, 10], FR: [-60, 0, 0], H: Z}),
        (0.75, {AL: [-35, 0, -18], FL: [-45, 0, 0], AR: [-30, 0, 18], FR: [-50, 0, 0], H: [0, 10, 0]}),
        (1.5, {AL: [-22, 0, -8], FL: [-70, 0, 0], AR: [-22, 0, 8], FR: [-70, 0, 0], H: [4, 0, 0]}),
        (2.25, {AL: [-32, 0, -16], FL: [-48, 0, 0], AR: [-35, 0, 16], FR: [-45, 0, 0], H: [0, -10, 0]}),
        (3.0, {AL: [-25, 0, -10], FL: [-60, 0, 0], AR: [-25, 0, 10], FR: [-60, 0, 0], H: Z})])
    talk("male_talk_3", 2.0, [
        (0, {AL: [10, 0, -35], FL: [-80, 0, 0], AR: [-30, 0, 5], FR: [-85, 0, 0], H: [0, 0, 6]}),
        (0.5, {AL: [10, 0, -35], FL: [-80, 0, 0], AR: [-35, 0, 10], FR: [-65, 0, 0], H: [5, 4, 6]}),
        (1.0, {AL: [10, 0, -36], FL: [-82, 0, 0], AR: [-30, 0, 5], FR: [-85, 0, 0], H: [0, 0, 8]}),
        (1.5, {AL: [10, 0, -35], FL: [-80, 0, 0], AR: [-36, 0, 12], FR: [-60, 0, 0], H: [5, -4, 6]}),
        (2.0, {AL: [10, 0, -35], FL: [-80, 0, 0], AR: [-30, 0, 5], FR: [-85, 0, 0], H: [0, 0, 6]})])
    talk("woman_talk_1", 2.6, [
        (0, {AL: [-20, 0, 10], FL: [-75, 0, 0], AR: [-20, 0, -10], FR: [-75, 0, 0], H: [0, 0, 5], T: Z}),
        (0.65, {AL: [-22, 0, 12], FL: [-70, 0, 0], AR: [-24, 0, -8], FR: [-70, 0, 0], H: [6, 8, 8], T: [0, 0, 2]}),
        (1.3, {AL: [-20, 0, 10], FL: [-78, 0, 0], AR: [-20, 0, -10], FR: [-78, 0, 0], H: [0, 0, 4], T: Z}),
        (1.95, {AL: [-24, 0, 12], FL: [-68, 0, 0], AR: [-22, 0, -9], FR: [-72, 0, 0], H: [5, -8, 6], T: [0, 0, -2]}),
        (2.6, {AL: [-20, 0, 10], FL: [-75, 0, 0], AR: [-20, 0, -10], FR: [-75, 0, 0], H: [0, 0, 5], T: Z})])
    talk("woman_talk_2", 2.2, [
        (0, {AR: [-35, 0, 10], FR: [-90, 0, 0], AL: [0, 0, -4], H: Z, T: Z}),
        (0.55, {AR: [-45, 0, 18], FR: [-70, 0, 0], AL: [0, 0, -6], H: [6, 10, -4], T: [0, 6, 0]}),
        (1.1, {AR: [-30, 0, 8], FR: [-95, 0, 0], AL: [0, 0, -4], H: [0, 0, 4], T: Z}),
        (1.65, {AR: [-42, 0, 16], FR: [-75, 0, 0], AL: [0, 0, -6], H: [6, -8, 4], T: [0, -6, 0]}),
        (2.2, {AR: [-35, 0, 10], FR: [-90, 0, 0], AL: [0, 0, -4], H: Z, T: Z})])
    talk("woman_talk_3", 2.8, [
        (0, {AL: [-5, 0, -20], FL: [-95, 0, 0], AR: [-5, 0, 20], FR: [-95, 0, 0], H: [0, 0, -6], T: [0, 0, 2]}),
        (0.7, {AL: [-8, 0, -22], FL: [-90, 0, 0], AR: [-8, 0, 22], FR: [-90, 0, 0], H: [8, 6, -6], T: [0, 0, 3]}),
        (1.4, {AL: [-5, 0, -20], FL: [-97, 0, 0], AR: [-5, 0, 20], FR: [-97, 0, 0], H: [0, 0, 6], T: [0, 0, -2]}),
        (2.1, {AL: [-8, 0, -22], FL: [-90, 0, 0], AR: [-8, 0, 22], FR: [-90, 0, 0], H: [8, -6, 6], T: [0, 0, -3]}),
        (2.8, {AL: [-5, 0, -20], FL: [-95, 0, 0], AR: [-5, 0, 20], FR: [-95, 0, 0], H: [0, 0, -6], T: [0, 0, 2]})])
    # reactions to a slap (played at speed 1.5, held)
    clip("male_fail_1", 1.2, False, [
        (0, {AL: Z, FL: Z, T: Z, H: Z}),
        (0.35, {AL: [-120, 0, 30], FL: [-85, 0, 0], T: [-8, 0, 0], H: [0, 22, 15]}),
        (1.2, {AL: [-118, 0, 30], FL: [-88, 0, 0], T: [-6, 0, 0], H: [4, 18, 12]})])
    clip("male_fail_2", 1.2, False, [
        (0, {AL: Z, AR: Z, T: Z, H: Z}),
        (0.3, {AL: [-60, 0, -50], AR: [-60, 0, 50], T: [-12, 0, 8], H: [-10, -25, 0]}),
        (1.2, {AL: [-20, 0, -15], AR: [-20, 0, 15], T: [-5, 0, 4], H: [5, -20, 6]})])
    clip("woman_fail_1", 1.2, False, [
        (0, {AL: Z, FL: Z, AR: Z, FR: Z, H: Z, T: Z}),
        (0.35, {AL: [-125, 0, 22], FL: [-75, 0, 0], AR: [-125, 0, -22], FR: [-75, 0, 0], H: [22, 0, 0], T: [8, 0, 0]}),
        (1.2, {AL: [-122, 0, 22], FL: [-78, 0, 0], AR: [-122, 0, -22], FR: [-78, 0, 0], H: [25, 0, 5],
               T: [10, 0, 0]})])
    clip("woman_fail_2", 1.2, False, [
        (0, {AR: Z, FR: Z, H: Z, T: Z}),
        (0.3, {AR: [-115, 0, -25], FR: [-90, 0, 0], H: [0, -25, -12], T: [-10, -10, 0]}),
        (1.2, {AR: [-112, 0, -25], FR: [-92, 0, 0], H: [3, -22, -10], T: [-8, -8, 0]})])
    # high fives: Right types raise the right arm, Left types the left one
    variants = {
        "m1": {AR: [-135, 0, -8], FR: [-15, 0, 0], AL: [0, 0, -5], T: [0, -6, 0], H: [-8, -12, 0]},
        "m2": {AR: [-138, 0, 4], FR: [-12, 0, 0], AL: [10, 0, -35], FL: [-80, 0, 0], T: [0, -4, 2], H: [-6, -8, 4]},
        "m3": {AR: [-132, 0, -4], FR: [-18, 0, 0], AL: [-15, 0, -10], FL: [-40, 0, 0], T: [-4, -8, 0], H: [-12, -10, 0]},
        "w1": {AR: [-136, 0, -6], FR: [-14, 0, 0], AL: [-25, 0, 15], FL: [-85, 0, 0], T: [0, -5, -3], H: [-6, -10, -10]},
        "w2": {AR: [-134, 0, 6], FR: [-16, 0, 0], AL: [0, 0, -8], T: [0, -8, 3], H: [-10, -14, 8]},
        "w3": {AR: [-138, 0, -2], FR: [-12, 0, 0], AL: [5, 0, -30], FL: [-85, 0, 0], T: [0, -6, -4], H: [-6, -6, -12]},
    }
    for v, pose in variants.items():
        g = "m" if v[0] == "m" else "w"
        rest = {p: Z for p in pose}
        wave = dict(pose)
        wave[AR] = [pose[AR][0] - 4, 0, pose[AR][2] + 6]
        keys = [(0, rest), (0.35, pose), (0.5, wave), (0.65, pose)]
        clip(f"hf_{g}_right_{v[1]}", 0.65, False, keys)
        clip(f"hf_{g}_left_{v[1]}", 0.65, False, mirror_keys(keys))
    # seated poses (rotations only, on top of the seated rest placement)
    clip("sit_bench", 3.0, True, [
        (0, {AL: [-25, 0, 0], AR: [-25, 0, 0], FL: [-55, 0, 0], FR: [-55, 0, 0], T: [3, 0, 0], H: [5, 8, 0]}),
        (1.5, {AL: [-27, 0, -2], AR: [-27, 0, 2], FL: [-58, 0, 0], FR: [-58, 0, 0], T: [5, 0, 2], H: [3, -8, 3]}),
        (3.0, {AL: [-25, 0, 0], AR: [-25, 0, 0], FL: [-55, 0, 0], FR: [-55, 0, 0], T: [3, 0, 0], H: [5, 8, 0]})])
    clip("sit_floor", 3.2, True, [
        (0, {AL: [-70, 0, 8], AR: [-70, 0, -8], FL: [-30, 0, 0], FR: [-30, 0, 0], T: [10, 0, 0], H: [0, 10, 0]}),
        (1.6, {AL: [-72, 0, 8], AR: [-72, 0, -8], FL: [-35, 0, 0], FR: [-35, 0, 0], T: [12, 0, -2], H: [4, -10, 4]}),
        (3.2, {AL: [-70, 0, 8], AR: [-70, 0, -8], FL: [-30, 0, 0], FR: [-30, 0, 0], T: [10, 0, 0], H: [0, 10, 0]})])
    sit_hf = [(0, {AR: [-25, 0, 0], FR: [-55, 0, 0], H: Z}),
              (0.4, {AR: [-140, 0, -5], FR: [-10, 0, 0], H: [-10, -10, 0]}),
              (1.0, {AR: [-136, 0, 0], FR: [-14, 0, 0], H: [-8, -8, 0]})]
    clip("sit_pentad_right", 1.0, False, sit_hf)
    clip("sit_pentad_left", 1.0, False, mirror_keys(sit_hf))
    # looking back at the player as she comes (a classmate on the right turns left)
    clip("look_back_right", 1.5, False, [
        (0, {T: Z, H: Z}), (0.45, {T: [0, -28, 0], H: [-4, -55, 0]}), (1.5, {T: [0, -30, 0], H: [-5, -58, 3]})])
    clip("look_back_left", 1.5, False, [
        (0, {T: Z, H: Z}), (0.45, {T: [0, 28, 0], H: [-4, 55, 0]}), (1.5, {T: [0, 30, 0], H: [-5, 58, -3]})])


# ---------------------------------------------------------------- teacher and book classmate

def teacher_clips():
    clip("teacher_walk", 1.2, True, walk_keys(1.2, swing=20, arm=14, bob=0.018, lean=2))
    clip("teacher_angry", 1.0, True, [
        (0, {AL: [10, 0, -40], FL: [-90, 0, 0], AR: [-100, 0, 10], FR: [-40, 0, 0], H: [0, 12, 0], T: [5, 0, 0]}),
        (0.25, {AL: [10, 0, -42], FL: [-90, 0, 0], AR: [-100, 0, 25], FR: [-45, 0, 0], H: [3, -12, 0], T: [7, 0, 0]}),
        (0.5, {AL: [10, 0, -40], FL: [-90, 0, 0], AR: [-100, 0, -5], FR: [-40, 0, 0], H: [0, 12, 0], T: [5, 0, 0]}),
        (0.75, {AL: [10, 0, -42], FL: [-90, 0, 0], AR: [-100, 0, 25], FR: [-45, 0, 0], H: [3, -12, 0],
                T: [7, 0, 0]}),
        (1.0, {AL: [10, 0, -40], FL: [-90, 0, 0], AR: [-100, 0, 10], FR: [-40, 0, 0], H: [0, 12, 0], T: [5, 0, 0]})])
    clip("teacher_idle", 3.0, True, [
        (0, {AL: [-20, 0, 15], FL: [-60, 0, 0], AR: [-20, 0, -15], FR: [-60, 0, 0], H: Z}),
        (1.5, {AL: [-22, 0, 15], FL: [-62, 0, 0], AR: [-22, 0, -15], FR: [-62, 0, 0], H: [3, 15, 0]}),
        (3.0, {AL: [-20, 0, 15], FL: [-60, 0, 0], AR: [-20, 0, -15], FR: [-60, 0, 0], H: Z})])
    read = {AL: [-45, 0, 18], FL: [-72, 0, 0], AR: [-45, 0, -18], FR: [-72, 0, 0], H: [22, 0, 0], T: [4, 0, 0]}
    clip("teacher_read", 3.0, True, [
        (0, read), (1.2, dict(read, **{H: [24, 6, 0]})), (2.0, dict(read, **{AR: [-48, 10, -22], H: [22, -4, 0]})),
        (2.4, dict(read, **{H: [23, 0, 0]})), (3.0, read)])
    clip("teacher_slap", 0.8, False, [
        (0, {AR: Z, FR: Z, T: Z, H: Z}),
        (0.2, {AR: [-55, 0, 80], FR: [-20, 0, 0], T: [0, 18, 0], H: [0, 12, 0]}),
        (0.4, {AR: [-90, 0, -20], FR: [-5, 0, 0], T: [0, -22, 0], H: [0, -14, 0]}),
        (0.8, {AR: [-40, 0, 0], FR: [-25, 0, 0], T: [0, -6, 0], H: Z})])
    book = {AL: [-50, 0, 20], FL: [-75, 0, 0], AR: [-50, 0, -20], FR: [-75, 0, 0], H: [22, 0, 0]}
    clip("book_idle", 2.4, True, [
        (0, {T: Z, H: Z, AL: [0, 0, -3], AR: [0, 0, 3]}), (1.2, {T: [0, 0, -2], H: [3, -6, 0], AL: [0, 0, -5],
                                                               AR: [0, 0, 5]}),
        (2.4, {T: Z, H: Z, AL: [0, 0, -3], AR: [0, 0, 3]})])
    clip("book_book", 1.2, False, [(0, {p: Z for p in book}), (0.6, book), (1.2, book)])
    clip("book_reading", 3.0, True, [
        (0, book), (1.5, dict(book, **{H: [24, 6, 0], AR: [-52, 0, -20]})), (3.0, book)])
    clip("book_slap", 0.8, False, [
        (0, book),
        (0.25, {AL: [-80, 0, -40], FL: [-60, 0, 0], AR: [-60, 0, -30], FR: [-70, 0, 0], H: [-10, 30, 0],
                T: [-10, 20, 0]}),
        (0.8, {AL: [-40, 0, -20], FL: [-70, 0, 0], AR: [-50, 0, -20], FR: [-72, 0, 0], H: [-5, 20, 0],
               T: [-5, 12, 0]})])
    clip("book_angry", 0.8, True, [
        (0, {AR: [-100, 0, 10], FR: [-40, 0, 0], AL: [10, 0, -38], FL: [-90, 0, 0], H: [0, 15, 0], T: [5, 0, 0]}),
        (0.2, {AR: [-80, 0, -10], FR: [-45, 0, 0], AL: [10, 0, -38], FL: [-90, 0, 0], H: [3, -15, 0], T: [6, 0, 0]}),
        (0.4, {AR: [-100, 0, 10], FR: [-40, 0, 0], AL: [10, 0, -38], FL: [-90, 0, 0], H: [0, 15, 0], T: [5, 0, 0]}),
        (0.6, {AR: [-80, 0, -10], FR: [-45, 0, 0], AL: [10, 0, -38], FL: [-90, 0, 0], H: [3, -15, 0], T: [6, 0, 0]}),
        (0.8, {AR: [-100, 0, 10], FR: [-40, 0, 0], AL: [10, 0, -38], FL: [-90, 0, 0], H: [0, 15, 0],
               T: [5, 0, 0]})])


def catalogue():
    """The GameManager's fields."""
    hf_m = [f"hf_m_right_{i % 3 + 1}" for i in range(9)] + [f"hf_m_left_{i % 3 + 1}" for i in range(9)]
    hf_w = [f"hf_w_right_{i % 3 + 1}" for i in range(9)] + [f"hf_w_left_{i % 3 + 1}" for i in range(9)]
    return {
        "type": "GameManager",
        "maleIdle": "male_idle", "maleWalk": "male_walk", "maleSlap": "male_slap",
        "womanIdle": "woman_idle", "womanWalk": "woman_walk", "womanSlap": "woman_slap",
        "maleTalk": ["male_talk_1", "male_talk_2", "male_talk_3"],
        "womanTalk": ["woman_talk_1", "woman_talk_2", "woman_talk_3"],
        "maleFail": ["male_fail_1", "male_fail_2"], "womanFail": ["woman_fail_1", "woman_fail_2"],
        "highFivesMan": hf_m, "highFivesWoman": hf_w,
        "sitManBank": "sit_bench", "sitManFlor": "sit_floor",
        "sitPentadRightMan": "sit_pentad_right", "sitPentadLeftMan": "sit_pentad_left",
        "lookBackRight": "look_back_right", "lookBackLeft": "look_back_left",
    }


def write_all():
    hand_clips()
    body_clips()
    classmate_clips()
    teacher_clips()
    for name, data in CLIPS.items():
        write_json(f"assets/clips/{name}.json", data)
    return list(CLIPS)
