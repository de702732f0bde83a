#!/usr/bin/env python3
# Writes the kit's showcase content: assets/scenes/{ReachRig,KitUI,KitThirdPerson,
# KitLevels}.json, the templates assets/templates/Kit*.json and the clips
# assets/clips/kit_*.json. Self-contained (it shares nothing with the level content).
#   python3 assets/scenes/src/kit_showcase.py
# The files it writes are checked in; edit this file and run it again.
import json
import math
import os

ROOT = os.environ.get("HALLWAY_CONTENT_ROOT") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))

SKIN = "#f3c9a8"
INK = "#3b3355"


# ---------------------------------------------------------------- small builders

def rnd(v, n=4):
    if isinstance(v, (list, tuple)):
        return [rnd(x, n) for x in v]
    f = round(float(v), n)
    return 0.0 if f == 0 else f


def obj(name, pos=None, rot=None, scale=None, comps=None, children=None, **kw):
    e = {"name": name}
    for k in ("id", "tag", "layer", "active"):
        if kw.get(k) is not None:
            e[k] = kw[k]
    if pos is not None:
        e["position"] = rnd(pos)
    if rot is not None and any(abs(a) > 1e-9 for a in rot):
        e["rotation"] = rnd(rot, 3)
    if scale is not None:
        e["scale"] = rnd(scale)
    if comps:
        e["components"] = comps
    if children:
        e["children"] = children
    return e


def ref(path):
    return {"ref": path}


def mesh(shape, size, color, center=None):
    c = {"type": "MeshRenderer", "shape": shape, "size": rnd(size), "materials": [{"color": color}]}
    if center is not None:
        c["center"] = rnd(center)
    return c


def part(name, shape, size, color, pos=(0, 0, 0), rot=None, children=None, comps=(), **kw):
    return obj(name, pos, rot, None, [mesh(shape, size, color)] + list(comps), children, **kw)


def box_collider(size, trigger=False, center=None):
    c = {"type": "BoxCollider", "size": rnd(size)}
    if trigger:
        c["isTrigger"] = True
    if center is not None:
        c["center"] = rnd(center)
    return c


def camera(name, pos, rot, extra=(), fov=60, bg="#dfe8f5", enabled=True):
    cam = {"type": "Camera", "fieldOfView": fov, "backgroundColor": bg}
    if not enabled:
        cam["enabled"] = False
    return obj(name, pos, rot, None, [cam] + list(extra), tag="MainCamera")


def light():
    return obj("Light", (0, 8, 0), (50, 30, 0), None,
               [{"type": "Light", "color": "#fffaf0", "intensity": 1.0, "ambient": [0.5, 0.5, 0.56, 1]}])


def mesh_text(name, text, pos, rot=None, size=0.4, color=INK, extra=()):
    return obj(name, pos, rot, None, [{"type": "MeshText", "text": text, "size": size, "color": color}] + list(extra))


# ---- on-screen layout (a 1080x1920 canvas; anchored positions from its centre)

def rect(pos=(0, 0), size=(100, 100), stretch=False):
    if stretch:
        return {"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}
    return {"type": "RectNode", "anchoredPosition": rnd(pos), "sizeDelta": rnd(size)}


def image(color, sprite=None, fill=None, method=None, raycast=None):
    c = {"type": "Image", "color": color}
    if sprite:
        c["sprite"] = sprite
    if fill is not None:
        c["fillAmount"] = fill
    if method:
        c["fillMethod"] = method
    if raycast is not None:
        c["raycastTarget"] = raycast
    return c


def text(value, size=48, color=INK, bold=False, align=None):
    c = {"type": "Text", "text": value, "fontSize": size, "color": color}
    if bold:
        c["bold"] = True
    if align:
        c["alignment"] = align
    return c


def label(name, value, pos, size=(600, 80), font=48, color=INK, bold=False, **kw):
    return obj(name, None, None, None, [rect(pos, size), text(value, font, color, bold)], **kw)


def call(target, component, op, arg=None):
    c = {"target": ref(target), "component": component, "call": op}
    if arg is not None:
        c["arg"] = arg
    return c


def button(name, caption, pos, calls, size=(300, 110), color="#6c8cff", font=44):
    return obj(name, None, None, None, [rect(pos, size), image(color, "rounded"), {"type": "Button", "onClick": calls}], [
        obj("Label", None, None, None, [rect(stretch=True), text(caption, font, "#ffffff", True)])])


def screen_canvas(children, order=0):
    c = {"type": "Canvas", "renderMode": "screen"}
    if order:
        c["sortingOrder"] = order
    return obj("Canvas", None, None, None, [c], children)


# ---------------------------------------------------------------- clips

def clip(length, tracks, looping=False):
    return {"length": length, "looping": looping, "tracks": tracks}


def clips():
    out = {}
    out["kit_hand_idle"] = clip(2.0, [{"path": "Wrist", "rotation": [[0, [0, 0, 0]], [1.0, [-4, 0, 3]], [2.0, [0, 0, 0]]]}],
                                True)
    for side, s in (("right", 1), ("left", -1)):
        out[f"kit_hand_reach_{side}"] = clip(0.6, [
            {"path": "Wrist", "rotation": [[0, [0, 0, 0]], [0.25, [-35, 0, -12 * s]], [0.6, [0, 0, 0]]],
             "scale": [[0, [1, 1, 1]], [0.3, [1.15, 1.15, 1.15]], [0.6, [1, 1, 1]]]}])
    # the third-person character: legs and arms swing while walking, a slow breath while standing
    swing = 32
    walk = []
    for limb, sign in (("LegL", 1), ("LegR", -1), ("ArmL", -1), ("ArmR", 1)):
        a = swing * sign * (0.7 if limb.startswith("Arm") else 1)
        walk.append({"path": f"Body/{limb}" if limb.startswith("Arm") else limb,
                     "rotation": [[0, [a, 0, 0]], [0.3, [-a, 0, 0]], [0.6, [a, 0, 0]]]})
    walk.append({"path": "Body", "position": [[0, [0, 0.9, 0]], [0.15, [0, 0.96, 0]], [0.3, [0, 0.9, 0]],
                                               [0.45, [0, 0.96, 0]], [0.6, [0, 0.9, 0]]]})
    out["kit_tps_walk"] = clip(0.6, walk, True)
    out["kit_tps_stand"] = clip(2.4, [
        {"path": "Body", "position": [[0, [0, 0.9, 0]], [1.2, [0, 0.92, 0]], [2.4, [0, 0.9, 0]]]},
        {"path": "Body/ArmL", "rotation": [[0, [0, 0, -6]], [2.4, [0, 0, -6]]]},
        {"path": "Body/ArmR", "rotation": [[0, [0, 0, 6]], [2.4, [0, 0, 6]]]},
        {"path": "LegL", "rotation": [[0, [0, 0, 0]], [2.4, [0, 0, 0]]]},
        {"path": "LegR", "rotation": [[0, [0, 0, 0]], [2.4, [0, 0, 0]]]}], True)
    return out


# ---------------------------------------------------------------- ReachRig

def rig_hand(side):
    s = 1 if side == "R" else -1
    fingers = [part(f"Finger{i}", "capsule", (0.024, 0.04, 0.024), SKIN, pos=(-0.036 + 0.024 * i, 0.125, 0),
                    rot=(0, 0, (i - 1.5) * -5)) for i in range(4)]
    wrist = obj("Wrist", None, None, None, None, [
        part("Palm", "roundedBox", (0.1, 0.11, 0.04), SKIN, pos=(0, 0.05, 0)),
        part("Thumb", "capsule", (0.026, 0.04, 0.026), SKIN, pos=(-0.06 * s, 0.05, 0.0), rot=(0, 0, 45 * s)),
    ] + fingers + [
        part("Cuff", "cylinder", (0.09, 0.016, 0.06), "#8fa8ff", pos=(0, -0.02, 0)),
    ])
    return obj(f"Hand{side}", (0.15 * s, 1.27, -0.42), None, None,
               [{"type": "ClipPlayer", "playOnStart": "kit_hand_idle"}], [wrist, obj(f"Ref{side}", (0, -0.03, -0.01))])


def rig_arm(side):
    s = 1 if side == "R" else -1
    # 83.5 units long along +Z at Z scale 1; the X/Y scale 0.0053 makes it ~8 cm thick
    return obj(f"Shoulder{side}", (0.3 * s, 0.95, -1.0), None, [0.0053, 0.0053, 0.0075], None, [
        part("ArmMesh", "cylinder", (15, 41.75, 15), SKIN, pos=(0, 0, 41.75), rot=(90, 0, 0)),
        part("Sleeve", "cylinder", (19, 9, 19), "#8fa8ff", pos=(0, 0, 9), rot=(90, 0, 0)),
    ])


def tappable(name, shape, size, color, pos, rot=None):
    return obj(name, pos, rot, None, [mesh(shape, size, color), box_collider(size)])


def reach_rig():
    room = [
        part("Floor", "plane", (14, 1, 16), "#c9bde6", pos=(0, 0, 4)),
        part("BackWall", "box", (14, 6, 0.2), "#cfd9f2", pos=(0, 3, 9)),
        part("LeftWall", "box", (0.2, 6, 16), "#d8e6f0", pos=(-4, 3, 4)),
        part("RightWall", "box", (0.2, 6, 16), "#d8e6f0", pos=(4, 3, 4)),
        mesh_text("Hint", "Tap anything to reach for it", (0, 4.3, 8.85), size=0.42),
        mesh_text("Hint2", "world x of 0 or more: the right arm", (0, 3.75, 8.85), size=0.3, color="#6b6290"),
    ]
    targets = [
        tappable("Ball", "sphere", (0.6, 0.6, 0.6), "#ff8a80", (0, 1.3, 3.2)),        # world x 0: the right arm
        tappable("Crate", "roundedBox", (0.7, 0.7, 0.7), "#ffd54f", (-1.5, 0.9, 3.8), (0, 25, 0)),
        tappable("Drum", "cylinder", (0.5, 0.45, 0.5), "#81c784", (1.6, 1.0, 4.2)),
        tappable("Lamp", "capsule", (0.35, 0.5, 0.35), "#4fc3f7", (0.9, 2.3, 5.5)),
        tappable("Tile", "roundedBox", (0.9, 0.9, 0.12), "#ba68c8", (-1.0, 2.4, 6.0)),
        tappable("Pebble", "sphere", (0.35, 0.35, 0.35), "#ff8a65", (-0.6, 0.35, 2.2)),
    ]
    hands = obj("Hands", None, None, None, None, [rig_arm("R"), rig_arm("L"), rig_hand("R"), rig_hand("L")])
    rig = obj("Rig", None, None, None, [{
        "type": "TestManager", "idle": "kit_hand_idle", "rightPenad": "kit_hand_reach_right",
        "leftPenad": "kit_hand_reach_left",
        "leftHand": ref("/Hands/HandL"), "rightHand": ref("/Hands/HandR"),
        "rightArm": ref("/Hands/ShoulderR"), "leftArm": ref("/Hands/ShoulderL"),
        "rightArmReference": ref("/Hands/HandR/RefR"), "leftArmReference": ref("/Hands/HandL/RefL")}])
    return {"objects": [camera("Camera", (0, 1.6, -1.25), (12, 0, 0), bg="#f4eefc"), light(),
                        obj("Room", None, None, None, None, room)] + targets + [hands, rig]}


# ---------------------------------------------------------------- KitUI

def leader_row():
    # white is the points text's plain colour (SetUnique(false)), so the row is dark
    return obj("Row", None, None, None, [
        rect((0, 0), (860, 88)), image("#5e548e", "rounded", raycast=False),
        {"type": "LeaderboardInstanceUI", "_image": ref("icon"), "_nameText": ref("name"), "_pointText": ref("points"),
         "_uniqueTextColor": "#ffca28"}], [
        obj("Icon", None, None, None, [rect((-370, 0), (64, 64)), image("#ffd54f", "circle", raycast=False)], id="icon"),
        obj("Name", None, None, None, [rect((-130, 0), (360, 80)), text("Player", 44, "#ffffff", True, "left")],
            id="name"),
        obj("Points", None, None, None, [rect((300, 0), (220, 80)), text("0", 44, "#b7aed8", True, "right")],
            id="points"),
    ])


def star(i):
    return obj(f"Star{i}", None, None, None, [rect(((i - 1) * 210, 60 + (30 if i == 1 else 0)), (180, 180)),
                                              image("#ffc107", "star", raycast=False)], id=f"star{i}", active=False)


def result_panel(name, title, color, action, caption, stars):
    kids = [label("Title", title, (0, 250), (800, 110), 72, color, True)]
    if stars:
        kids += [obj(f"Slot{i}", None, None, None, [rect(((i - 1) * 210, 60 + (30 if i == 1 else 0)), (180, 180)),
                                                     image("#e0e0e0", "star", raycast=False)]) for i in range(3)]
        kids += [star(i) for i in range(3)]
    else:
        kids += [label("Sad", "Not this time", (0, 60), (800, 90), 56, "#757575")]
    kids.append(button(caption.replace(" ", ""), caption, (0, -190), [call("panel", "GameOverWinLoseUI", action)],
                       (420, 130), color, 52))
    return obj(name, None, None, None, [rect((0, -2300), (860, 720)), image("#ffffff", "rounded", raycast=False)],
               kids, id=name.lower())


def kit_ui():
    s = "showcase"
    gradient = {"colorKeys": [{"color": "#ef5350", "time": 0}, {"color": "#ffca28", "time": 0.5},
                              {"color": "#66bb6a", "time": 1}], "alphaKeys": [{"alpha": 1, "time": 0}]}
    widgets = [
        obj("Backdrop", None, None, None, [rect(stretch=True), image("#f3f0fa", raycast=False)]),
        label("Heading", "Kit widgets", (0, 870), (900, 100), 72, INK, True),
        obj("Status", None, None, None, [rect((0, 790), (1000, 70)), text("", 40, "#6b6290")], id="status"),

        # countdown and timer
        obj("Countdown", None, None, None, [rect((-270, 650), (400, 200)), text("3", 150, "#7e57c2", True),
                                           {"type": "CountdownText", "_startNumber": 3}], id="countdown"),
        button("CountdownButton", "Countdown", (-270, 500), [call("countdown", "CountdownText", "StartCountdown")],
               (380, 100)),
        obj("DialBack", None, None, None, [rect((270, 650), (220, 220)), image("#e3ddf3", "circle", raycast=False)]),
        obj("Dial", None, None, None, [rect((270, 650), (220, 220)),
                                       image("#26a69a", "circle", fill=1, method="radial", raycast=False)], id="dial"),
        obj("Seconds", None, None, None, [rect((270, 650), (200, 120)), text("10", 80, INK, True)], id="seconds"),
        obj("Timer", None, None, None, [{"type": "TimerUI", "_timerText": ref("seconds"),
                                         "_timerFillImage": ref("dial")}], id="timer"),
        button("TimerButton", "Timer 10 s", (270, 500), [call(s, "KitUIShowcase", "StartTimer", 10.0)], (380, 100)),

        # the bar: its frame is the image on the bar's own object; hidden while empty
        label("BarCaption", "Bar (hidden while empty)", (0, 390), (900, 60), 38, "#6b6290"),
        obj("Bar", None, None, None, [rect((0, 320), (760, 64)), image("#4a4466", "rounded", raycast=False),
                                      {"type": "BarUI", "_barImage": ref("barFill"), "_gradient": gradient,
                                       "_hideWhileEmpty": True, "_isWorldCanvas": False}], [
            obj("Fill", None, None, None, [rect(stretch=True), image("#ef5350", "rounded", fill=0, raycast=False)],
                id="barFill")], id="bar"),
        button("BarEmpty", "Bar 0", (-340, 220), [call("bar", "BarUI", "SetRatio", 0.0)], (300, 100)),
        button("BarSixty", "Bar 60%", (0, 220), [call("bar", "BarUI", "SetRatio", 0.6)], (300, 100)),
        button("BarRun", "Run to full", (340, 220), [call(s, "KitUIShowcase", "BarRun", 1.0)], (300, 100)),

        # the vertical meter with its percentage and a marker riding at the fill height
        obj("MeterBack", None, None, None, [rect((-330, -100), (90, 340)), image("#e3ddf3", "rounded", raycast=False)]),
        obj("Meter", None, None, None, [rect((-330, -100), (90, 340)),
                                        image("#42a5f5", "rounded", fill=0.25, method="vertical", raycast=False),
                                        {"type": "RatioBarVertical", "_percentText": ref("percent")}], id="meter"),
        obj("Percent", None, None, None, [rect((-330, 110), (240, 70)), text("%25", 50, INK, True)], id="percent"),
        obj("Marker", None, None, None, [rect((-250, 0), (50, 50)), image("#ff7043", "heart", raycast=False),
                                         {"type": "RatioPlacerUI", "_targetImage": ref("meter"), "_offsetY": -270,
                                          "_maxHeight": 340}]),
        button("MeterButton", "Meter +25%", (-330, -325), [call(s, "KitUIShowcase", "MeterUp")], (340, 90)),

        # the counting score
        label("ScoreCaption", "Score", (250, 80), (400, 70), 44, "#6b6290"),
        obj("Score", None, None, None, [rect((250, -10), (500, 130)), text("0", 110, "#7e57c2", True),
                                        {"type": "SmoothNumberText", "_speed": 400}], id="score"),
        button("ScoreButton", "+250", (250, -150), [call(s, "KitUIShowcase", "AddScore", 250)], (300, 100)),

        # the sliding switch
        label("SwitchCaption", "Sound", (130, -290), (240, 70), 44, INK, True),
        obj("Switch", None, None, None, [rect((330, -290), (160, 80)), {"type": "Toggle"},
                                         {"type": "SwitchToggle", "uiHandleRectTransform": ref("handle"),
                                          "backgroundActiveColor": "#66bb6a", "handleActiveColor": "#ffffff"},
                                         {"type": "SettingToggle", "key": "sound"}], [
            obj("Back", None, None, None, [rect(stretch=True), image("#bdbdbd", "rounded", raycast=False)], [
                obj("Handle", None, None, None, [rect((-40, 0), (70, 70)), image("#f5f5f5", "circle", raycast=False)],
                    id="handle")])]),

        # the leaderboard: a header, then the rows built from the row template; the showcase
        # stacks the board's children in child order
        obj("Board", None, None, None, [rect((0, -560), (880, 384)), {"type": "LeaderboardUI", "_instanceCount": 3,
                                                                      "_instancePrefab": "KitLeaderRow"}], [
            obj("Header", None, None, None, [rect((0, 0), (860, 70))], [
                obj("Caption", None, None, None, [rect((-130, 0), (480, 60)), text("Leaderboard", 40, "#6b6290", True,
                                                                                   "left")]),
                obj("PointsCaption", None, None, None, [rect((300, 0), (220, 60)), text("Points", 40, "#6b6290", True,
                                                                                        "right")])])], id="board"),
        button("MoveRow1", "Row 1 to place 1", (-230, -800), [call(s, "KitUIShowcase", "MoveRowUp", 1)], (420, 96),
               "#8d6e63", 38),
        button("MoveRow2", "Row 2 to place 2", (230, -800), [call(s, "KitUIShowcase", "MoveRowUp", 2)], (420, 96),
               "#8d6e63", 38),

        # the win/lose panel
        button("WinThree", "Win 3 stars", (-340, -905), [call(s, "KitUIShowcase", "Win", 3)], (320, 100), "#43a047", 40),
        button("WinOne", "Win 1 star", (0, -905), [call(s, "KitUIShowcase", "Win", 1)], (320, 100), "#43a047", 40),
        button("Lose", "Lose", (340, -905), [call(s, "KitUIShowcase", "Lose")], (320, 100), "#e53935", 40),

        obj("Fade", None, None, None, [rect(stretch=True), image([0, 0, 0, 0], raycast=False)], id="fade"),
        result_panel("WinPanel", "LEVEL COMPLETE", "#43a047", "OnNextButtonClick", "Next", True),
        result_panel("LosePanel", "LEVEL FAILED", "#e53935", "OnTryAgainButtonClick", "Try again", False),
        obj("Panel", None, None, None, [{"type": "GameOverWinLoseUI", "_winPanel": ref("winpanel"),
                                         "_losePanel": ref("losepanel"), "_fadeImage": ref("fade"),
                                         "_panelShowDuration": 0.6,
                                         "_starImages": [ref("winpanel/Star0"), ref("winpanel/Star1"),
                                                         ref("winpanel/Star2")],
                                         "_starPunchVector": [0.6, 0.6, 0.6], "_starPunchDuration": 0.5}],
            id="panel"),
    ]
    driver = obj("Showcase", None, None, None, [{
        "type": "KitUIShowcase", "rowTop": 150, "rowSpacing": 96, "bar": ref("bar"), "meter": ref("meter"), "score": ref("score"), "board": ref("board"),
        "panel": ref("panel"), "countdown": ref("countdown"), "timer": ref("timer"), "status": ref("status")}],
        id="showcase")
    return {"objects": [camera("Camera", (0, 0, -10), (0, 0, 0), bg="#f3f0fa"), screen_canvas(widgets), driver]}


# ---------------------------------------------------------------- KitThirdPerson

def tps_hero():
    shirt, pants = "#5c6bc0", "#37474f"
    limb = lambda name, pos, color, length: obj(name, pos, None, None, None, [  # noqa: E731
        part("Mesh", "capsule", (0.16, length / 2, 0.16), color, pos=(0, -length / 2, 0))])
    body = obj("Body", (0, 0.9, 0), None, None, None, [
        part("Torso", "capsule", (0.5, 0.36, 0.32), shirt, pos=(0, 0.38, 0)),
        part("Head", "sphere", (0.38, 0.38, 0.38), SKIN, pos=(0, 0.98, 0)),
        part("Cap", "sphere", (0.4, 0.2, 0.4), "#ef5350", pos=(0, 1.1, 0.0)),
        part("Visor", "box", (0.26, 0.03, 0.18), "#ef5350", pos=(0, 1.06, 0.2)),
        part("Backpack", "roundedBox", (0.34, 0.4, 0.16), "#ffb300", pos=(0, 0.45, -0.2)),
        limb("ArmL", (-0.3, 0.68, 0), shirt, 0.55),
        limb("ArmR", (0.3, 0.68, 0), shirt, 0.55),
    ])
    visual = obj("Visual", (0, -0.9, 0), None, None, [
        {"type": "ClipPlayer"},
        {"type": "Animator", "bools": ["walk"], "defaultClip": "kit_tps_stand", "defaultFade": 0.2,
         "states": [{"param": "walk", "value": True, "clip": "kit_tps_walk", "fade": 0.15}]},
        {"type": "TPSCharacterAnimator", "_animator": ref("visual"), "_walkAnimStateName": "walk"}], [
        body, limb("LegL", (-0.12, 0.9, 0), pants, 0.8), limb("LegR", (0.12, 0.9, 0), pants, 0.8)], id="visual")
    return obj("Hero", (-2.4, 0.9, -2), None, None, [
        {"type": "Rigidbody", "mass": 1, "freezeRotation": True},
        {"type": "CapsuleCollider", "radius": 0.35, "height": 1.8},
        {"type": "TPSCharacter", "_animator": ref("visual"), "_moveSpeed": 250, "_mapLimited": True,
         "_minMapLimit": [-8.6, -2, -8.6], "_maxMapLimit": [8.6, 6, 8.6]}],
        [visual, obj("BarAnchor", (0, 1.45, 0), id="barAnchor")], id="hero")


def pickup(i, pos):
    return obj(f"Pickup{i}", pos, None, None, [box_collider((1.0, 2.0, 1.0), True, (0, 1, 0))], [
        part("Gem", "sphere", (0.45, 0.45, 0.45), "#ffca28", pos=(0, 0.6, 0), comps=[{"type": "BounceAnimation"}]),
        mesh_text("Label", "", (0, 0.03, -0.75), size=0.45, color="#7e57c2", extra=[]),
        obj("Points", None, None, None, [{"type": "TextPoint", "Point": 100 + 50 * i, "Text": ref(f"pickup{i}/Label")}]),
    ], id=f"pickup{i}")


def kit_third_person():
    ground = [
        part("Ground", "box", (18.4, 0.2, 18.4), "#c5e1a5", pos=(0, -0.1, 0), comps=[box_collider((18.4, 0.2, 18.4))]),
    ]
    for k in range(-4, 5):
        ground.append(part(f"StripeX{k + 4}", "box", (18.4, 0.01, 0.06), "#aed581", pos=(0, 0.005, k * 2)))
        ground.append(part(f"StripeZ{k + 4}", "box", (0.06, 0.01, 18.4), "#aed581", pos=(k * 2, 0.005, 0)))
    for name, pos, size in (("WallN", (0, 0.3, 9.35), (19, 0.6, 0.3)), ("WallS", (0, 0.3, -9.35), (19, 0.6, 0.3)),
                            ("WallE", (9.35, 0.3, 0), (0.3, 0.6, 19)), ("WallW", (-9.35, 0.3, 0), (0.3, 0.6, 19))):
        ground.append(part(name, "box", size, "#8d6e63", pos=pos, comps=[box_collider(size)]))
    props = [
        part("Crystal1", "roundedBox", (0.7, 1.6, 0.7), "#4dd0e1", pos=(-6, 0.8, 6),
             comps=[{"type": "ScaleAnimationLoop"}]),
        part("Crystal2", "roundedBox", (0.7, 1.6, 0.7), "#f06292", pos=(6, 0.8, 6),
             comps=[{"type": "ScaleAnimationLoop", "_scaleMultiplier": 1.25, "_duration": 0.5}]),
        part("Fountain", "cylinder", (1.6, 0.4, 1.6), "#90caf9", pos=(0, 0.4, 4), id="fountain",
             comps=[box_collider((1.6, 0.8, 1.6))]),
        part("Spout", "sphere", (0.6, 0.6, 0.6), "#e3f2fd", pos=(0, 1.1, 4), comps=[{"type": "ScaleAnimationLoop"}]),
        obj("Sign", (-5, 1.6, -1), (0, 0, 8), None, [mesh("roundedBox", (2.4, 0.9, 0.08), "#fff8e1"),
                                                      {"type": "LookAtEuler"}], [
            mesh_text("SignText", "Hallway kit", (0, 0.05, 0.06), size=0.32),
            part("Post", "cylinder", (0.08, 0.8, 0.08), "#8d6e63", pos=(0, -1.2, 0))]),
    ]
    # three pickups lie on the circle the untouched showcase walks (from (-2.4, -2), radius ~4.8)
    pickups = [pickup(i, p) for i, p in enumerate([(0, 0, 2.2), (6.6, 0, 0.4), (4.8, 0, -6.2), (-6, 0, 5),
                                                   (-6.5, 0, -5.5), (6.5, 0, 6.8)])]
    gradient = {"colorKeys": [{"color": "#ffca28", "time": 0}, {"color": "#66bb6a", "time": 1}],
                "alphaKeys": [{"alpha": 1, "time": 0}]}
    world_canvas = obj("WorldCanvas", None, None, None, [{"type": "Canvas", "renderMode": "world"}], [
        obj("HeroBar", None, None, None, [rect((0, 0), (1.2, 0.16)), image("#4a4466", "rounded"),
                                          {"type": "BarUI", "_barImage": ref("heroBarFill"), "_gradient": gradient}], [
            obj("Fill", None, None, None, [rect(stretch=True), image("#ffca28", "rounded", fill=0)], id="heroBarFill")],
            id="heroBar")])
    hud = screen_canvas([
        label("Hint", "Drag a finger to walk; gather the points", (0, 860), (1000, 80), 44, INK, True),
        button("Follow", "Follow view", (-230, -840), [call("showcase", "KitThirdPersonShowcase", "GlideView", False)],
               (400, 110)),
        button("Glide", "Glide view", (230, -840), [call("showcase", "KitThirdPersonShowcase", "GlideView", True)],
               (400, 110)),
    ])
    follow = camera("FollowCam", (-2.4, 8.9, -8), (52, 0, 0), [
        {"type": "TPSCamera", "_smooth": True, "_smoothSpeed": 4, "_followAxes": [1, 1, 1]},
        {"type": "AutomaticCamField"}], bg="#d7ecff")
    follow["id"] = "followCam"
    glide = camera("GlideCam", (-9, 6, -8), None, [
        {"type": "CameraLookAtMove", "_target": ref("fountain"), "_endPos": [9, 7, -8], "_travelDuration": 5}],
        bg="#d7ecff", enabled=False)
    glide["id"] = "glideCam"
    driver = obj("Showcase", None, None, None, [{
        "type": "KitThirdPersonShowcase", "character": ref("hero"), "barAnchor": ref("barAnchor"), "bar": ref("heroBar"),
        "followCamera": ref("followCam"), "glideCamera": ref("glideCam"), "cameraOffset": [0, 8.0, -6.0], "demoTurnSpeed": 60}],
        id="showcase")
    inputs = obj("Input", None, None, None, [{"type": "TPSInputManager", "_tpsCharacter": ref("hero")}])
    return {"objects": [follow, glide, light(), obj("Map", None, None, None, None, ground + props)] + pickups +
            [tps_hero(), world_canvas, inputs, driver, hud]}


# ---------------------------------------------------------------- KitLevels

def level_template(n):
    blocks = []
    if n == 1:
        for i in range(8):
            a = i * math.pi / 4
            blocks.append(part(f"Block{i}", "roundedBox", (0.8, 0.8, 0.8), "#64b5f6",
                               pos=(math.sin(a) * 2, 0.4, 1.5 + math.cos(a) * 2), rot=(0, i * 45, 0)))
        color = "#1e88e5"
    elif n == 2:
        k = 0
        for row in range(3):
            for col in range(3 - row):
                blocks.append(part(f"Block{k}", "box", (1, 1, 1), "#e57373",
                                   pos=(col - (2 - row) / 2, 0.5 + row, 1.5)))
                k += 1
        color = "#e53935"
    else:
        for i in range(5):
            h = 0.8 + 0.6 * i
            blocks.append(part(f"Column{i}", "cylinder", (0.6, h / 2, 0.6), "#81c784", pos=(-2 + i, h / 2, 1.5 + 0.4 * (i % 2))))
        color = "#43a047"
    blocks.append(mesh_text("Title", f"Template {n}", (0, 0.02, -1.4), rot=(90, 0, 0), size=0.6, color=color))
    return obj(f"KitLevel{n}", (0, 0, 0), None, None, None, blocks)


def prop_templates():
    return {
        "KitPropCone": obj("KitPropCone", None, None, None, None, [
            part("Base", "cylinder", (0.7, 0.1, 0.7), "#ffb74d", pos=(0, 0.1, 0)),
            part("Top", "capsule", (0.35, 0.6, 0.35), "#ff9800", pos=(0, 0.8, 0))]),
        "KitPropCube": obj("KitPropCube", None, None, None, None, [
            part("Cube", "roundedBox", (0.8, 0.8, 0.8), "#ba68c8", pos=(0, 0.4, 0), rot=(0, 30, 0))]),
        "KitPropBall": obj("KitPropBall", None, None, None, None, [
            part("Ball", "sphere", (0.9, 0.9, 0.9), "#4db6ac", pos=(0, 0.45, 0))]),
    }


def kit_levels():
    hud = screen_canvas([
        obj("LevelLabel", None, None, None, [rect((0, 820), (1000, 100)), text("Level", 64, INK, True)], id="label"),
        label("Hint", "Levels are templates; past the last one a random one comes back", (0, 740), (1040, 70), 34,
              "#6b6290"),
        button("LevelUp", "Level up", (-230, -820), [call("showcase", "KitLevelsShowcase", "LevelUp")], (400, 120)),
        button("Again", "Generate again", (230, -820), [call("showcase", "KitLevelsShowcase", "Regenerate")],
               (400, 120), "#8d6e63"),
    ])
    return {"objects": [
        camera("Camera", (0, 9, -7), (52, 0, 0), bg="#eef3e8"), light(),
        part("Ground", "plane", (30, 1, 30), "#c5e1a5", pos=(0, 0, 2)),
        obj("Levels", None, None, None, [{"type": "HCLevelManager",
                                          "_levelPrefabs": ["KitLevel1", "KitLevel2", "KitLevel3"]}]),
        obj("Groups", None, None, None, [{"type": "PrefabReferencer", "_prefabGroups": [
            {"prefabGroupName": "Props", "prefabs": ["KitPropCone", "KitPropCube", "KitPropBall"]}]}]),
        obj("Showcase", None, None, None, [{"type": "KitLevelsShowcase", "label": ref("label"), "propGroup": "Props",
                                            "propSpots": [[-2.6, 0, 4.5], [2.6, 0, 4.5], [-2.6, 0, -1.6], [2.6, 0, -1.6]]}],
            id="showcase"),
        hud]}


# ---------------------------------------------------------------- output

def write_json(rel, doc):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=1, ensure_ascii=False)
        f.write("\n")


def main():
    for name, c in clips().items():
        write_json(f"assets/clips/{name}.json", c)
    templates = {"KitLeaderRow": leader_row()}
    for n in (1, 2, 3):
        templates[f"KitLevel{n}"] = level_template(n)
    templates.update(prop_templates())
    for name, t in templates.items():
        write_json(f"assets/templates/{name}.json", t)
    scenes = {"ReachRig": reach_rig(), "KitUI": kit_ui(), "KitThirdPerson": kit_third_person(), "KitLevels": kit_levels()}
    for name, doc in scenes.items():
        write_json(f"assets/scenes/{name}.json", doc)
    print(f"{len(clips())} clips, {len(templates)} templates, {len(scenes)} scenes")


if __name__ == "__main__":
    main()
