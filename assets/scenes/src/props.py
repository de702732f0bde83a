# Corridor pieces built from shapes: floor tiles, walls with wainscot, ceiling lights,
# lockers, windows, a blackboard, classroom doors, notice boards, benches, plants and
# the double door that swings open.
from common import box_collider, mat, mesh, obj, part, ref

W = 3.4           # corridor width
HALF = W / 2
WALL_H = 3.0

CREAM = "#f6e7cf"
SAGE = "#a9d3c0"
WOOD = "#c99f78"
TILE_A = "#f1e6d4"
TILE_B = "#bfe0d8"

# Each level's own wall and floor colours (walls, wainscot, floor tiles).
PALETTES = {
    1: ("#f6e7cf", "#a9d3c0", "#f1e6d4", "#bfe0d8"),
    2: ("#f3e4f0", "#b9c7ec", "#f4eee6", "#d9cdf2"),
    3: ("#fbe6d6", "#f2b8a2", "#f6efe2", "#bfe3c6"),
}


def use_palette(level):
    global CREAM, SAGE, TILE_A, TILE_B
    CREAM, SAGE, TILE_A, TILE_B = PALETTES[level]


def m(name, color):
    return mat(color, name)


def segment(name, length, pos=(0, 0, 0), yaw=0, start_cap=False, end_cap=False, props=(), left_open=(),
            right_open=()):
    """A straight piece of corridor along its local +Z from 0 to length."""
    kids = [part("Floor", "box", (W, 0.1, length), None, pos=(0, -0.05, length / 2), material=m("FloorBase", TILE_A))]
    n = int(length / 0.85)
    for i in range(n):
        for j in range(4):
            if (i + j) % 2 == 0:
                continue
            kids.append(part(f"Tile{i}_{j}", "box", (0.85, 0.012, 0.85), None,
                             pos=(-1.275 + 0.85 * j, 0.006, 0.425 + 0.85 * i), material=m("FloorTile", TILE_B)))
    kids.append(part("Ceiling", "box", (W, 0.1, length), None, pos=(0, WALL_H + 0.05, length / 2),
                     material=m("Ceiling", "#fbf8f2")))
    for i in range(int(length / 3.2)):
        kids.append(part(f"Lamp{i}", "roundedBox", (0.9, 0.05, 0.45), None, pos=(0, WALL_H - 0.02, 1.6 + 3.2 * i),
                         material=m("Lamp", "#fffbe2")))
    for side, openings in ((-1, left_open), (1, right_open)):
        kids += wall(side, length, openings)
    if start_cap:
        kids.append(part("StartWall", "box", (W, WALL_H, 0.1), None, pos=(0, WALL_H / 2, -0.05),
                         material=m("Wall", CREAM)))
    if end_cap:
        kids.append(part("EndWall", "box", (W + 0.2, WALL_H, 0.12), None, pos=(0, WALL_H / 2, length + 0.06),
                         material=m("Wall", CREAM)))
        kids.append(part("EndWainscot", "box", (W, 1.0, 0.04), None, pos=(0, 0.5, length - 0.02),
                         material=m("Wainscot", SAGE)))
    kids += list(props)
    return obj(name, pos, (0, yaw, 0), None, None, kids)


def wall(side, length, openings):
    """A side wall from z 0 to length, leaving gaps [(z0, z1), ...] for side corridors."""
    x = side * (HALF + 0.05)
    spans, z = [], 0.0
    for a, b in sorted(openings):
        spans.append((z, a))
        z = b
    spans.append((z, length))
    out = []
    tag = "L" if side < 0 else "R"
    for k, (a, b) in enumerate(spans):
        if b - a < 0.01:
            continue
        c, L = (a + b) / 2, b - a
        out += [
            part(f"Wall{tag}{k}", "box", (0.1, WALL_H, L), None, pos=(x, WALL_H / 2, c), material=m("Wall", CREAM)),
            part(f"Wainscot{tag}{k}", "box", (0.04, 1.0, L), None, pos=(x - side * 0.07, 0.5, c),
                 material=m("Wainscot", SAGE)),
            part(f"Rail{tag}{k}", "box", (0.07, 0.06, L), None, pos=(x - side * 0.085, 1.02, c),
                 material=m("Rail", WOOD)),
            part(f"Skirting{tag}{k}", "box", (0.05, 0.12, L), None, pos=(x - side * 0.075, 0.06, c),
                 material=m("Skirting", "#8c6f5a")),
        ]
    return out


# ---------------------------------------------------------------- wall props (side -1 left, +1 right)

def lockers(name, side, z0, count, color):
    x = side * (HALF - 0.24)
    kids = []
    for i in range(count):
        z = z0 + 0.46 * i
        kids.append(obj(f"Locker{i}", (x, 0, z), None, None, None, [
            part("Case", "box", (0.46, 1.9, 0.45), None, pos=(0, 0.95, 0), material=m(f"Locker{color}", color)),
            part("Door", "roundedBox", (0.02, 1.78, 0.4), None, pos=(-side * 0.235, 0.97, 0),
                 material=m(f"LockerDoor{color}", color)),
            part("Vent1", "box", (0.01, 0.03, 0.26), None, pos=(-side * 0.247, 1.7, 0), material=m("Vent", "#5d6b7a")),
            part("Vent2", "box", (0.01, 0.03, 0.26), None, pos=(-side * 0.247, 1.63, 0), material=m("Vent", "#5d6b7a")),
            part("Vent3", "box", (0.01, 0.03, 0.26), None, pos=(-side * 0.247, 1.56, 0), material=m("Vent", "#5d6b7a")),
            part("Handle", "box", (0.02, 0.14, 0.03), None, pos=(-side * 0.25, 1.05, 0.13 * side),
                 material=m("Steel", "#d9dde3")),
        ]))
    return obj(name, None, None, None, None, kids)


def windows(name, side, z0, count, spacing=2.0):
    x = side * (HALF - 0.03)
    kids = []
    for i in range(count):
        z = z0 + spacing * i
        kids.append(obj(f"Window{i}", (x, 0, z), None, None, None, [
            part("Glass", "box", (0.02, 1.2, 1.3), None, pos=(0, 1.85, 0), material=m("Glass", "#cfeaf8")),
            part("Sky", "box", (0.015, 0.5, 1.3), None, pos=(side * 0.004, 2.2, 0), material=m("Sky", "#e4f4fc")),
            part("FrameTop", "box", (0.06, 0.07, 1.42), None, pos=(0, 2.48, 0), material=m("Frame", "#ffffff")),
            part("FrameBottom", "box", (0.12, 0.07, 1.46), None, pos=(-side * 0.03, 1.22, 0),
                 material=m("Frame", "#ffffff")),
            part("FrameL", "box", (0.06, 1.3, 0.07), None, pos=(0, 1.85, -0.68), material=m("Frame", "#ffffff")),
            part("FrameR", "box", (0.06, 1.3, 0.07), None, pos=(0, 1.85, 0.68), material=m("Frame", "#ffffff")),
            part("Mullion", "box", (0.05, 1.2, 0.05), None, pos=(0, 1.85, 0), material=m("Frame", "#ffffff")),
            part("Transom", "box", (0.05, 0.05, 1.3), None, pos=(0, 2.05, 0), material=m("Frame", "#ffffff")),
        ]))
    return obj(name, None, None, None, None, kids)


def text_on_wall(name, side, pos, text, size, color):
    yaw = -90 if side < 0 else 90
    return obj(name, pos, (0, yaw, 0), None, [{"type": "MeshText", "text": text, "size": size, "color": color}])


def blackboard(name, side, z, lines=("Welcome back!", "2 + 2 = 4")):
    x = side * (HALF - 0.04)
    kids = [
        part("Frame", "box", (0.05, 1.25, 2.6), None, pos=(0, 1.65, 0), material=m("BoardFrame", "#a67c52")),
        part("Board", "box", (0.05, 1.1, 2.45), None, pos=(-side * 0.01, 1.65, 0), material=m("Board", "#2f5d4a")),
        part("Tray", "box", (0.12, 0.04, 2.4), None, pos=(-side * 0.06, 1.05, 0), material=m("BoardFrame", "#a67c52")),
        part("Chalk", "box", (0.02, 0.02, 0.08), None, pos=(-side * 0.08, 1.08, 0.5), material=m("Chalk", "#ffffff")),
    ]
    for i, line in enumerate(lines):
        kids.append(text_on_wall(f"Line{i}", side, (-side * 0.04, 1.95 - 0.32 * i, 0), line, 0.22, "#f4f4ec"))
    return obj(name, (x, 0, z), None, None, None, kids)


def class_door(name, side, z, label, color="#b98a5e"):
    x = side * (HALF - 0.02)
    return obj(name, (x, 0, z), None, None, None, [
        part("Frame", "box", (0.06, 2.3, 1.2), None, pos=(0, 1.15, 0), material=m("DoorFrame", "#f4f1ea")),
        part("Leaf", "box", (0.06, 2.15, 1.0), None, pos=(-side * 0.01, 1.08, 0), material=m(f"ClassDoor{color}", color)),
        part("Pane", "box", (0.02, 0.55, 0.4), None, pos=(-side * 0.045, 1.6, 0), material=m("Glass", "#cfeaf8")),
        part("Knob", "sphere", (0.06, 0.06, 0.06), None, pos=(-side * 0.06, 1.0, 0.38 * side),
             material=m("Brass", "#e2b64f")),
        part("Sign", "box", (0.03, 0.22, 0.5), None, pos=(-side * 0.03, 2.5, 0), material=m("Sign", "#ffffff")),
        text_on_wall("Label", side, (-side * 0.05, 2.5, 0), label, 0.16, "#5b4a7a"),
    ])


def notice_board(name, side, z):
    x = side * (HALF - 0.03)
    papers = [("#ffe08a", -0.4, 0.15), ("#ffb3c6", 0.05, 0.2), ("#b8e0ff", 0.4, 0.05), ("#c9f2c7", -0.2, -0.2),
              ("#ffffff", 0.3, -0.22)]
    kids = [part("Cork", "box", (0.04, 0.9, 1.4), None, pos=(0, 1.6, 0), material=m("Cork", "#d8b07a")),
            part("Trim", "box", (0.03, 1.0, 1.5), None, pos=(side * 0.01, 1.6, 0), material=m("BoardFrame", "#a67c52"))]
    for i, (c, dz, dy) in enumerate(papers):
        kids.append(part(f"Paper{i}", "box", (0.01, 0.28, 0.22), None, pos=(-side * 0.025, 1.6 + dy, dz),
                         rot=(4 * (i - 2), 0, 0), material=m(f"Paper{i}", c)))
    return obj(name, (x, 0, z), None, None, None, kids)


def poster(name, side, z, color, lines, y=1.75):
    x = side * (HALF - 0.02)
    kids = [part("Sheet", "box", (0.02, 0.78, 0.56), None, pos=(0, y, 0), material=m(f"Poster{color}", color)),
            part("Pin", "sphere", (0.04, 0.04, 0.04), None, pos=(-side * 0.02, y + 0.33, 0), material=m("Pin", "#e4584b"))]
    for i, t in enumerate(lines):
        kids.append(text_on_wall(f"Line{i}", side, (-side * 0.025, y + 0.15 - 0.2 * i, 0), t, 0.11, "#4b3a63"))
    return obj(name, (x, 0, z), None, None, None, kids)


# ---- a bend's end wall: what faces her as she walks up to a corner (pictures only: no
# collider, nothing drawn at random)

def end_poster(name, z_wall, x, color, lines, y=1.75):
    """A poster on the end wall at z_wall (facing back down the corridor)."""
    kids = [part("Sheet", "box", (0.62, 0.8, 0.02), None, pos=(0, y, 0), material=m(f"Poster{color}", color)),
            part("Pin", "sphere", (0.04, 0.04, 0.04), None, pos=(0, y + 0.34, -0.02), material=m("Pin", "#e4584b"))]
    for i, t in enumerate(lines):
        kids.append(obj(f"Line{i}", (0, y + 0.16 - 0.24 * i, -0.025), None, None,
                        [{"type": "MeshText", "text": t, "size": 0.13 if i else 0.11, "color": "#4b3a63"}]))
    return obj(name, (x, 0, z_wall - 0.02), None, None, None, kids)


def end_window(name, z_wall, x):
    """A window in the end wall, framed in wood so that it reads against a pale wall."""
    return obj(name, (x, 0, z_wall - 0.03), None, None, None, [
        part("Glass", "box", (1.3, 1.2, 0.02), None, pos=(0, 1.85, 0), material=m("EndGlass", "#a9d8f2")),
        part("Sky", "box", (1.3, 0.5, 0.015), None, pos=(0, 2.2, -0.004), material=m("EndSky", "#cdeaf9")),
        part("FrameTop", "box", (1.42, 0.07, 0.06), None, pos=(0, 2.48, 0), material=m("EndFrame", "#a67c52")),
        part("FrameBottom", "box", (1.46, 0.07, 0.12), None, pos=(0, 1.22, -0.03), material=m("EndFrame", "#a67c52")),
        part("FrameL", "box", (0.07, 1.3, 0.06), None, pos=(-0.68, 1.85, 0), material=m("EndFrame", "#a67c52")),
        part("FrameR", "box", (0.07, 1.3, 0.06), None, pos=(0.68, 1.85, 0), material=m("EndFrame", "#a67c52")),
        part("Mullion", "box", (0.05, 1.2, 0.05), None, pos=(0, 1.85, 0), material=m("EndFrame", "#a67c52")),
        part("Transom", "box", (1.3, 0.05, 0.05), None, pos=(0, 2.05, 0), material=m("EndFrame", "#a67c52")),
    ])


def bend_dressing(name, z_wall, turn, color, lines):
    """The end wall of a corridor that turns `turn` ("Right" / "Left") at its end: a window on
    the far side of the turn and a poster with an arrow on the side it turns to."""
    side = 1 if turn == "Right" else -1
    arrow = "\u2192" if side > 0 else "\u2190"
    return obj(name, None, None, None, None, [
        end_window("Window", z_wall, -side * 0.72),
        end_poster("Poster", z_wall, side * 0.95, color, tuple(lines) + (arrow,)),
    ])


def clock(name, side, z):
    x = side * (HALF - 0.02)
    return obj(name, (x, 2.55, z), None, None, None, [
        part("Rim", "cylinder", (0.38, 0.02, 0.38), None, rot=(0, 0, 90), material=m("ClockRim", "#5b4a7a")),
        part("Face", "cylinder", (0.32, 0.025, 0.32), None, pos=(-side * 0.005, 0, 0), rot=(0, 0, 90),
             material=m("ClockFace", "#ffffff")),
        part("HandH", "box", (0.01, 0.09, 0.015), None, pos=(-side * 0.035, 0.035, 0), material=m("ClockHand", "#333333")),
        part("HandM", "box", (0.01, 0.015, 0.12), None, pos=(-side * 0.035, 0, 0.05), material=m("ClockHand", "#333333")),
    ])


def plant(name, pos):
    return obj(name, pos, None, None, None, [
        part("Pot", "cylinder", (0.32, 0.17, 0.32), None, pos=(0, 0.17, 0), material=m("Pot", "#d9825b")),
        part("Leaves", "sphere", (0.55, 0.6, 0.55), None, pos=(0, 0.62, 0), material=m("Leaves", "#6fbf73")),
        part("Leaves2", "sphere", (0.35, 0.4, 0.35), None, pos=(0.1, 0.9, 0.05), material=m("Leaves2", "#88d18a")),
    ])


def bench(name, side, z, length=1.8):
    x = side * (HALF - 0.42)
    return obj(name, (x, 0, z), None, None, None, [
        part("Seat", "roundedBox", (0.46, 0.06, length), None, pos=(0, 0.37, 0), material=m("Bench", "#c49a6c")),
        part("LegA", "box", (0.4, 0.34, 0.06), None, pos=(0, 0.17, -length / 2 + 0.12), material=m("BenchLeg", "#8c6f5a")),
        part("LegB", "box", (0.4, 0.34, 0.06), None, pos=(0, 0.17, length / 2 - 0.12), material=m("BenchLeg", "#8c6f5a")),
    ])


def fountain(name, side, z):
    x = side * (HALF - 0.2)
    return obj(name, (x, 0, z), None, None, None, [
        part("Stand", "box", (0.3, 0.9, 0.4), None, pos=(0, 0.45, 0), material=m("Steel", "#d9dde3")),
        part("Basin", "roundedBox", (0.4, 0.12, 0.5), None, pos=(-side * 0.03, 0.95, 0), material=m("Basin", "#eef2f6")),
    ])


def bin_(name, pos):
    return obj(name, pos, None, None, None, [
        part("Can", "cylinder", (0.3, 0.22, 0.3), None, pos=(0, 0.22, 0), material=m("Bin", "#7fb3a1"))])


def trophy_case(name, side, z):
    x = side * (HALF - 0.2)
    kids = [part("Case", "box", (0.36, 1.8, 1.4), None, pos=(0, 0.9, 0), material=m("CaseWood", "#b58a63")),
            part("Glass", "box", (0.02, 1.1, 1.25), None, pos=(-side * 0.19, 1.2, 0), material=m("Glass", "#cfeaf8"))]
    for i, dz in enumerate((-0.4, 0.05, 0.45)):
        kids.append(part(f"Cup{i}", "cylinder", (0.12, 0.1, 0.12), None, pos=(-side * 0.05, 1.15 + 0.1 * (i % 2), dz),
                         material=m("Gold", "#f2c14e")))
    return obj(name, (x, 0, z), None, None, None, kids)


# ---------------------------------------------------------------- the swinging double door

def double_door(name, z):
    wood = m("MainDoor", "#d49a6a")
    frame = m("DoorFrame", "#f4f1ea")

    def wing(label, hinge_x):
        s = 1 if hinge_x < 0 else -1   # direction from the hinge to the middle
        return obj(f"Door{label}", (hinge_x, 0, 0), None, None, None, [
            part("Leaf", "roundedBox", (0.84, 2.2, 0.07), None, pos=(s * 0.43, 1.1, 0), material=wood),
            part("Pane", "box", (0.42, 0.6, 0.08), None, pos=(s * 0.43, 1.55, 0), material=m("Glass", "#cfeaf8")),
            part("PushBar", "box", (0.5, 0.05, 0.1), None, pos=(s * 0.45, 1.0, -0.05), material=m("Steel", "#d9dde3")),
        ])

    comps = [{"type": "DoorManager", "doorRight": ref(f"{name}/DoorRight"), "doorLeft": ref(f"{name}/DoorLeft"),
              "doorsAngel": [0, 100, 0], "doorOpenTime": 0.5},
             box_collider((1.7, 2.0, 0.3), (0, 1.0, 0), trigger=True)]
    return obj(name, (0, 0, z), None, None, comps, [
        part("PostL", "box", (0.85, WALL_H, 0.16), None, pos=(-1.275, WALL_H / 2, 0), material=frame),
        part("PostR", "box", (0.85, WALL_H, 0.16), None, pos=(1.275, WALL_H / 2, 0), material=frame),
        # a header as deep as a wall, in warm colours with a wooden trim under it: passing
        # right under it, the camera sees a doorway, not a blank white band
        part("Lintel", "box", (1.7, 0.78, 0.34), None, pos=(0, 2.61, 0), material=m("DoorHeader", "#e3cdb0")),
        part("LintelTrim", "box", (1.74, 0.12, 0.38), None, pos=(0, 2.27, 0), material=m("DoorTrim", "#a8734c")),
        part("ExitSign", "box", (0.5, 0.16, 0.04), None, pos=(0, 2.62, -0.19), material=m("ExitSign", "#6fcf97")),
        wing("Right", 0.86),
        wing("Left", -0.86),
    ], id=name)
