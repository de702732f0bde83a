# The characters, built from simple shapes on one shared skeleton so that every clip of
# the catalogue drives every classmate (and the teacher's talk clips too):
#   root (clip player) -> 0 Body (hips) -> Torso -> ArmL/ArmR -> ForeArm -> Hand
#                                      -> LegL/LegR -> Shin -> Shoe
#                      -> 1 Head (the face: a skinned mesh with blend shapes)
# Child 1 is the face because the reactions find it there; child 2 is the point the
# player turns to when she slaps; child 3 carries the tap volume.
from common import (LAYER_IGNORE, LAYER_TAP, apply, box_collider, euler_matrix, mat, matrix_euler, mul, obj, part, r, ref,
                    transpose, mesh)

HIP_Y = 0.85
HEAD_Y = 1.49
SKIN = "#f2c9a9"
BLEND_SHAPES = ["U", "A", "Eyebrow-Left", "Eyebrow-Right", "Eyebrow-Left-2", "Eyebrow-Right-2"]

# Seated poses are the rest placement of the seated templates; the sit clips only move
# the upper body on top of them (a high five then keeps the legs where they are).
POSES = {
    "stand": {"hip": (0, HIP_Y, 0), "legs": (0, 0), "shins": 0, "arms": (0, 0)},
    "bench": {"hip": (0, 0.47, 0.02), "legs": (-88, 0), "shins": 88, "arms": (-25, -55)},
    "floor": {"hip": (0, 0.15, -0.05), "legs": (-125, 6), "shins": 92, "arms": (-70, -30)},
}
# The raised arm of a high five (shoulder X + elbow X); the hand target's holder
# cancels it so that the palm faces the approaching player.
RAISE_TOTAL_X = -150.0


class Look:
    """Colours of one character, by role."""

    def __init__(self, shirt, bottom, hair, skin=SKIN, shoes="#4a3b35", accent="#d94f5c", socks="#ffffff"):
        self.shirt, self.bottom, self.hair, self.skin = shirt, bottom, hair, skin
        self.shoes, self.accent, self.socks = shoes, accent, socks


class Rig:
    """Collects the node paths of each colour role while a character is built."""

    def __init__(self, prefix, look, girl):
        self.prefix, self.look, self.girl = prefix, look, girl
        self.roles = {}

    def m(self, role):
        color = getattr(self.look, role)
        return mat(color, f"{self.prefix}{role.capitalize()}")

    def note(self, role, path, comp="MeshRenderer"):
        self.roles.setdefault(role, []).append((path, comp))

    def part(self, path, name, shape, size, role, pos=(0, 0, 0), rot=None, center=None, children=None, **kw):
        self.note(role, f"{path}/{name}".lstrip("/"))
        return part(name, shape, size, None, pos, rot, center, self.m(role), children, **kw)


# The hand target's own placement and box are fixed by its behaviour at creation.
HAND_POS = (0.00064, 0.0833, 0.061)
HAND_SCALE = [0.142, 0.1798, 0.142]
HAND_CENTER = (0.0077, 0.1592, -0.304)
HAND_BOX = (0.9962, 1.1386, 0.3905)
HOLDER_SCALE = 2.3
PALM_AT = (0, -0.06, 0)    # where the palm sits in the hand's frame, just past the wrist


def palm_local(world_size):
    """A size in world units as the hand target's local units (it is scaled oddly)."""
    return [world_size[i] / (HOLDER_SCALE * HAND_SCALE[i]) for i in range(3)]


def open_fingers(rig, thumb_side, path):
    """Fingers spread above the target's palm, in the target's own (scaled) frame."""
    out = []
    for i in range(4):
        p = [HAND_CENTER[0] + (-0.03 + 0.02 * i) / (HOLDER_SCALE * HAND_SCALE[0]),
             HAND_CENTER[1] + 0.07 / (HOLDER_SCALE * HAND_SCALE[1]), HAND_CENTER[2]]
        out.append(rig.part(path, f"Finger{i}", "capsule", palm_local((0.019, 0.028, 0.019)), "skin",
                            pos=p, rot=(0, 0, (i - 1.5) * -6)))
    p = [HAND_CENTER[0] + thumb_side * 0.05 / (HOLDER_SCALE * HAND_SCALE[0]),
         HAND_CENTER[1] + 0.005 / (HOLDER_SCALE * HAND_SCALE[1]), HAND_CENTER[2]]
    out.append(rig.part(path, "Thumb", "capsule", palm_local((0.022, 0.022, 0.022)), "skin", pos=p,
                        rot=(0, 0, -40 * thumb_side)))
    return out


def holder_position(rot):
    """Places the holder so that the target's box (and palm) lands on the hand."""
    palm = [HOLDER_SCALE * (HAND_POS[i] + HAND_SCALE[i] * HAND_CENTER[i]) for i in range(3)]
    off = apply(euler_matrix(rot), palm)
    return [round(PALM_AT[i] - off[i], 4) for i in range(3)]


def holder_rotation(side):
    """Local rotation of the hand target's holder under the raised hand."""
    hand_in_student = euler_matrix((RAISE_TOTAL_X, 0, 0))
    want = euler_matrix((0, -90 if side == "R" else 90, 0))
    return [round(a, 3) for a in matrix_euler(mul(transpose(hand_in_student), want))]


def arm(rig, side, pose, hand_children=None, hand_mesh=True):
    s = -1 if side == "L" else 1
    a_x, f_x = POSES[pose]["arms"]
    base = f"Body/Torso/Arm{side}"
    hand_parts = []
    if hand_mesh:
        hand_parts = [rig.part(f"{base}/ForeArm{side}/Hand{side}", "Palm", "roundedBox", (0.07, 0.1, 0.04), "skin",
                               center=(0, -0.045, 0))]
    hand = obj(f"Hand{side}", (0, -0.25, 0), None, None, None, hand_parts + (hand_children or []))
    fore = obj(f"ForeArm{side}", (0, -0.27, 0), (f_x, 0, 0), None,
               [mesh("capsule", (0.074, 0.13, 0.074), center=(0, -0.12, 0), material=rig.m("skin"))], [hand])
    rig.note("skin", f"{base}/ForeArm{side}")
    node = obj(f"Arm{side}", (0.21 * s, 0.40, 0), (a_x, 0, 0), None,
               [mesh("capsule", (0.092, 0.15, 0.092), center=(0, -0.12, 0), material=rig.m("shirt"))], [fore])
    rig.note("shirt", base)
    return node


def leg(rig, side, pose):
    s = -1 if side == "L" else 1
    l_x, splay = POSES[pose]["legs"]
    shin_x = POSES[pose]["shins"]
    base = f"Body/Leg{side}"
    thigh_role = "skin" if rig.girl else "bottom"
    shin_role = "socks" if rig.girl else "bottom"
    shoe = rig.part(f"{base}/Shin{side}", f"Shoe{side}", "roundedBox", (0.11, 0.075, 0.21), "shoes",
                    pos=(0, -0.37, 0.035))
    shin = obj(f"Shin{side}", (0, -0.39, 0), (shin_x, 0, 0), None,
               [mesh("capsule", (0.1, 0.19, 0.1), center=(0, -0.17, 0), material=rig.m(shin_role))], [shoe])
    rig.note(shin_role, f"{base}/Shin{side}")
    node = obj(f"Leg{side}", (0.085 * s, -0.06, 0), (l_x, 0, splay * s), None,
               [mesh("capsule", (0.118, 0.21, 0.118), center=(0, -0.19, 0), material=rig.m(thigh_role))], [shin])
    rig.note(thigh_role, base)
    return node


def body(rig, pose, extra_torso=None, hand_children=None, hand_mesh=None):
    hand_children = hand_children or {}
    hand_mesh = hand_mesh or {}
    torso_children = [
        rig.part("Body/Torso", "Neck", "cylinder", (0.09, 0.05, 0.09), "skin", pos=(0, 0.46, 0)),
        arm(rig, "L", pose, hand_children.get("L"), hand_mesh.get("L", True)),
        arm(rig, "R", pose, hand_children.get("R"), hand_mesh.get("R", True)),
    ]
    if rig.girl:
        torso_children.append(rig.part("Body/Torso", "Bow", "roundedBox", (0.11, 0.05, 0.03), "accent",
                                       pos=(0, 0.38, 0.105)))
    else:
        torso_children.append(rig.part("Body/Torso", "Tie", "box", (0.05, 0.2, 0.015), "accent",
                                       pos=(0, 0.3, 0.104), rot=(0, 0, 0)))
    torso_children += extra_torso or []
    torso = obj("Torso", (0, 0.08, 0), None, None,
                [mesh("roundedBox", (0.34, 0.42, 0.2), center=(0, 0.22, 0), material=rig.m("shirt"))],
                torso_children)
    rig.note("shirt", "Body/Torso")
    kids = [torso, leg(rig, "L", pose), leg(rig, "R", pose)]
    if rig.girl:
        kids.append(rig.part("Body", "Skirt", "cylinder", (0.39, 0.12, 0.27), "bottom", pos=(0, -0.07, 0)))
    node = obj("Body", POSES[pose]["hip"], None, None,
               [mesh("roundedBox", (0.3, 0.16, 0.19), material=rig.m("bottom"))], kids)
    rig.note("bottom", "Body")
    return node


def hair(rig, style):
    p = "Head"
    if style == "long":
        return [
            rig.part(p, "HairTop", "sphere", (0.3, 0.18, 0.29), "hair", pos=(0, 0.085, -0.03)),
            rig.part(p, "HairBack", "roundedBox", (0.29, 0.36, 0.12), "hair", pos=(0, -0.07, -0.09)),
            rig.part(p, "Fringe", "roundedBox", (0.24, 0.06, 0.06), "hair", pos=(0, 0.115, 0.095), rot=(-20, 0, 0)),
        ]
    if style == "ponytail":
        return [
            rig.part(p, "HairTop", "sphere", (0.3, 0.18, 0.29), "hair", pos=(0, 0.085, -0.03)),
            rig.part(p, "HairBack", "sphere", (0.28, 0.22, 0.16), "hair", pos=(0, 0.01, -0.07)),
            rig.part(p, "Ponytail", "capsule", (0.09, 0.13, 0.09), "hair", pos=(0, -0.06, -0.19), rot=(-25, 0, 0)),
            rig.part(p, "HairBow", "roundedBox", (0.12, 0.06, 0.04), "accent", pos=(0, 0.06, -0.17)),
            rig.part(p, "Fringe", "roundedBox", (0.24, 0.06, 0.06), "hair", pos=(0, 0.115, 0.095), rot=(-20, 0, 0)),
        ]
    if style == "bun":
        return [
            rig.part(p, "HairTop", "sphere", (0.3, 0.18, 0.29), "hair", pos=(0, 0.085, -0.03)),
            rig.part(p, "HairBack", "sphere", (0.28, 0.22, 0.15), "hair", pos=(0, 0.0, -0.07)),
            rig.part(p, "Bun", "sphere", (0.13, 0.13, 0.13), "hair", pos=(0, 0.14, -0.1)),
        ]
    if style == "cap":
        return [
            rig.part(p, "HairTop", "sphere", (0.29, 0.15, 0.285), "hair", pos=(0, 0.075, -0.02)),
            rig.part(p, "CapTop", "sphere", (0.3, 0.14, 0.3), "accent", pos=(0, 0.11, -0.01)),
            rig.part(p, "CapBrim", "roundedBox", (0.2, 0.02, 0.13), "accent", pos=(0, 0.1, 0.16)),
        ]
    return [  # short
        rig.part(p, "HairTop", "sphere", (0.295, 0.17, 0.29), "hair", pos=(0, 0.08, -0.025)),
        rig.part(p, "HairBack", "roundedBox", (0.27, 0.16, 0.09), "hair", pos=(0, 0.0, -0.1)),
    ]


def head(rig, pose, style, mesh_name, materials=None, color_slot=0, shapes=None, weights=None, enabled=True,
         extra=None):
    hip = POSES[pose]["hip"]
    y = HEAD_Y - HIP_Y + hip[1]
    comp = {"type": "SkinnedMesh", "shape": "sphere", "size": [0.27, 0.3, 0.27],
            "mesh": {"name": mesh_name, "blendShapes": shapes if shapes is not None else BLEND_SHAPES},
            "materials": materials or [rig.m("skin")], "colorSlot": color_slot, "face": True,
            "faceColor": "#3a2a25"}
    if weights:
        comp["blendShapeWeights"] = weights
    if not enabled:
        comp["enabled"] = False
    if not materials:
        rig.note("skin", "Head", "SkinnedMesh")
    return obj("Head", (0, y, hip[2]), None, None, [comp], hair(rig, style) + (extra or []))


# ---------------------------------------------------------------- balloon

def balloon():
    # big enough to read from where it shows
    canvas = [{"type": "Canvas", "renderMode": "world"}, {"type": "RectNode", "sizeDelta": [2.3, 1.0]}]
    kids = [
        obj("Bubble", None, None, None, [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                          "sizeDelta": [0, 0]},
                                         {"type": "Image", "sprite": "rounded", "color": "#fffaf3",
                                          "raycastTarget": False}]),
        obj("Heart", None, None, None, [{"type": "RectNode", "anchorMin": [0.16, 0.5], "anchorMax": [0.16, 0.5],
                                         "sizeDelta": [0.62, 0.62]},
                                        {"type": "Image", "sprite": "heart", "color": "#ff5c8a",
                                         "raycastTarget": False}]),
        # the text inside the bubble's outline, the "!" too
        obj("Label", None, None, None, [{"type": "RectNode", "anchorMin": [0.3, 0], "anchorMax": [0.95, 1],
                                         "sizeDelta": [0, 0]},
                                        {"type": "Text", "text": "HIGH 5!", "fontSize": 0.4, "bold": True,
                                         "color": "#ff4f87"}]),
    ]
    # the pictures sit on a face of their own, which turns to the camera while the balloon shows
    face = obj("Face", None, None, None, [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                           "sizeDelta": [0, 0]}], kids)
    return obj("Balloon", (0, 1.4, 0), None, 0.01, canvas, [face], active=False)


# ---------------------------------------------------------------- classmates

def student_template(gender, pose, side):
    """side R: stands on the right of the corridor (x > 0), faces -X and offers its left
    hand; side L mirrors it."""
    girl = gender == "girl"
    look = Look("#a0c4ff", "#3f4a7a", "#4a3020")
    rig = Rig("Student", look, girl)
    offer = "L" if side == "R" else "R"
    rot = holder_rotation(side)
    holder = obj("HandTarget", holder_position(rot), rot, HOLDER_SCALE, None, [
        obj("Hand", HAND_POS, None, HAND_SCALE, [
            {"type": "StudentHand", "isUseRightHand": side == "R"},
            box_collider(HAND_BOX, HAND_CENTER),
            mesh("roundedBox", palm_local((0.085, 0.085, 0.035)), center=HAND_CENTER, material=rig.m("skin")),
        ], open_fingers(rig, 1 if side == "R" else -1,
                        f"Body/Torso/Arm{offer}/ForeArm{offer}/Hand{offer}/HandTarget/Hand"), layer=LAYER_TAP),
    ])
    rig.note("skin", f"Body/Torso/Arm{offer}/ForeArm{offer}/Hand{offer}/HandTarget/Hand")
    b = body(rig, pose, hand_children={offer: [holder]}, hand_mesh={offer: False})
    style = "ponytail" if girl else "short"
    h = head(rig, pose, style, "StudentFace")
    head_y = h["position"][1]
    seated = pose != "stand"
    hit_h = head_y + 0.17
    hit = obj("Hitbox", (0, head_y - 0.6, 0.12), None, None,
              [box_collider((0.5, hit_h, 0.75 if seated else 0.42),
                            (0, hit_h / 2 - (head_y - 0.6), 0.05 if seated else -0.12))],
              tag="Student", layer=LAYER_TAP)
    comps = [
        {"type": "Student", "isMale": not girl, "isSit": seated, "sitBank": pose == "bench",
         "highFiveType": "Pentad1Left" if side == "R" else "Pentad1Right", "balloon": ref("Balloon")},
        {"type": "ClipPlayer"},
        box_collider((1.0, 1.8, 1.6), (0, 0.9, 0.6), trigger=True),
    ]
    root = obj("Student", None, None, None, comps,
               [b, h, obj("LookPoint", (0, head_y - 0.15, 0)), hit, balloon()], layer=LAYER_IGNORE)
    return root, rig.roles


def look_overrides(roles, prefix, look, skip=()):
    """"set" entries giving an instance its own colours."""
    out = {}
    for role, paths in roles.items():
        if role in skip:
            continue
        color = getattr(look, role)
        for path, comp in paths:
            out[f"{path}:{comp}.materials"] = [mat(color, f"{prefix}{role.capitalize()}")]
    return out


# ---------------------------------------------------------------- the player

EYE_Y = 1.45


def player_hand(side):
    s = 1 if side == "R" else -1
    label = "R" if side == "R" else "L"
    skin = mat(SKIN, "GirlSkin")
    pink = mat("#f48fb1", "GirlTop")
    particle = {"type": "ParticleEffect", "looping": False, "duration": 0.3, "burst": 12, "rate": 0,
                "lifetime": 0.5, "speed": 0.6, "spread": 70, "size": 0.03, "endSize": 0.0, "sprite": "star",
                "colorOverLife": {"colorKeys": [{"color": "#fff6a8", "time": 0}, {"color": "#ff8fc7", "time": 1}],
                                  "alphaKeys": [{"alpha": 1, "time": 0}, {"alpha": 0, "time": 1}]}}
    fingers = [part(f"Finger{i}", "capsule", (0.019, 0.03, 0.019), None, pos=(-0.03 + 0.02 * i, 0.085, 0.002),
                    rot=(0, 0, (i - 1.5) * -4), material=skin) for i in range(4)]
    wrist = obj("Wrist", (0, 0.6, 0.7), None, None, None, [
        part("Palm", "roundedBox", (0.08, 0.085, 0.034), None, center=(0, 0.025, 0), material=skin),
        part("Thumb", "capsule", (0.022, 0.032, 0.022), None, pos=(-0.047 * s, 0.03, 0.006), rot=(0, 0, 45 * s),
             material=skin),
    ] + fingers + [
        part("Cuff", "cylinder", (0.075, 0.014, 0.05), None, pos=(0, -0.03, 0), material=pink),
        obj(f"Ref{label}", (0, -0.03, -0.005)),
        obj(f"Sparkle{label}", (0, 0.06, 0.03), None, None, [particle]),
    ])
    return obj(f"Hand{label}", (0.16 * s, 0.62 - EYE_Y, 0.22), None, None, [{"type": "ClipPlayer"}], [wrist])


def player_arm(side):
    s = 1 if side == "R" else -1
    label = "R" if side == "R" else "L"
    # 83.5 units long along +Z at Z scale 1; 0.0053 X/Y scale makes it ~8 cm thick
    return obj(f"Shoulder{label}", (0.19 * s, 1.3 - EYE_Y, 0.08), None, [0.0053, 0.0053, 0.0095], None, [
        part("ArmMesh", "cylinder", (15, 41.75, 15), None, pos=(0, 0, 41.75), rot=(90, 0, 0),
             material=mat(SKIN, "GirlSkin")),
        part("Sleeve", "cylinder", (19, 9, 19), None, pos=(0, 0, 9), rot=(90, 0, 0),
             material=mat("#f48fb1", "GirlTop")),
    ])


def player_template():
    look = Look("#f48fb1", "#3f4a7a", "#5a3825", accent="#ff5fa2")
    rig = Rig("Girl", look, True)
    girl_body = body(rig, "stand")
    girl_head = head(rig, "stand", "ponytail", "GirlFace", shapes=["smile", "blink"], weights=[70, 0],
                     enabled=False)
    # the rig turns about the eyes when she looks at someone she slapped
    hands = obj("Hands", (0, EYE_Y, 0), None, None, None, [
        player_arm("R"), player_arm("L"), player_hand("R"), player_hand("L"),
    ])
    girl = obj("Girl", None, None, None, [{"type": "ClipPlayer"}], [girl_body, girl_head])
    camera = obj("Camera", (0, 1.5, 0.22), (10, 0, 0), None,
                 [{"type": "Camera", "fieldOfView": 75, "nearClipPlane": 0.12, "farClipPlane": 120,
                   "backgroundColor": "#bfe3f7"}],
                 [obj("BarFx", (0, 0.43, 0.7), None, None, [{
                     "type": "ParticleEffect", "looping": True, "duration": 1.0, "rate": 14, "burst": 4,
                     "lifetime": 0.45, "speed": 0.12, "spread": 180, "radius": 0.06, "size": 0.018,
                     "endSize": 0.0, "sprite": "star",
                     "colorOverLife": {"colorKeys": [{"color": "#fff3a0", "time": 0},
                                                     {"color": "#ff86c2", "time": 1}],
                                       "alphaKeys": [{"alpha": 1, "time": 0}, {"alpha": 0, "time": 1}]}}])],
                 tag="MainCamera")
    player = {
        "type": "Player",
        "camera": ref("Camera"), "playerGirl": ref("Girl"), "walkSpeed": 1.45,
        "rightPenad": "hand_reach_right", "leftPenad": "hand_reach_left", "afraid": "hand_afraid",
        "fall": "hand_fall", "ıdle": "hand_idle", "openDoor": "hand_open_door", "walk": "girl_walk",
        "muck": "girl_kiss", "slap": "hand_slap", "sad": "girl_sad", "walks": ["hand_walk_1", "hand_walk_2"],
        "leftHand": ref("HandL"), "rightHand": ref("HandR"),
        "rightArm": ref("ShoulderR"), "leftArm": ref("ShoulderL"),
        "rightArmReference": ref("RefR"), "leftArmReference": ref("RefL"),
        "layerMask": [LAYER_TAP],
        "leftHandParticle": ref("SparkleL"), "rigtHandParticle": ref("SparkleR"),
    }
    comps = [player,
             box_collider((0.7, 2.0, 4.5), (0, 1.0, 2.35), trigger=True),
             {"type": "Rigidbody", "isKinematic": True, "useGravity": False}]
    return obj("Player", None, None, None, comps, [hands, girl, camera], tag="Player", layer=LAYER_IGNORE)


# ---------------------------------------------------------------- the boy

def fx(name, pos, sprite, colors, gravity, speed=0.9, rate=16, burst=10, size=0.09, looping=True, duration=2.0,
       spread=35, lifetime=1.4):
    return obj(name, pos, None, None, [{
        "type": "ParticleEffect", "looping": looping, "duration": duration, "rate": rate, "burst": burst,
        "lifetime": lifetime, "speed": speed, "direction": [0, 1, 0], "spread": spread, "radius": 0.15,
        "gravity": gravity, "size": size, "endSize": size * 0.6, "sprite": sprite,
        "colorOverLife": {"colorKeys": [{"color": colors[0], "time": 0}, {"color": colors[1], "time": 1}],
                          "alphaKeys": [{"alpha": 1, "time": 0}, {"alpha": 1, "time": 0.7},
                                        {"alpha": 0, "time": 1}]}}])


def boy_template():
    look = Look("#8ec5ff", "#6f6457", "#2b2220", accent="#e4584b")
    rig = Rig("Boy", look, False)
    b = body(rig, "stand")
    h = head(rig, "stand", "cap", "BoyFace", shapes=["smile", "blink", "A"], weights=[40, 0, 0])
    comps = [
        {"type": "PlayBoy", "heartFx": ref("HeartFx"), "sadFx": ref("SadFx"), "muck": "boy_kiss",
         "ıdle": "boy_idle", "sad": "boy_sad", "winPos": ref("WinPos"), "failPos": ref("FailPos")},
        {"type": "ClipPlayer"},
        box_collider((1.6, 2.0, 0.8), (0, 1.0, 0.2), trigger=True),
    ]
    # The boy faces -Z once placed (yaw 180); these are in his own frame.
    kids = [b, h,
            obj("WinPos", (0, 0, 0.72)),
            obj("FailPos", (0, 0, 1.3)),
            obj("CameraEndPos", (-1.095, 1.619, 2.762), (13.6, 152.4, 0)),
            fx("HeartFx", (0, 1.75, 0.35), "heart", ("#ff6f9f", "#ffb3cf"), -0.4),
            fx("SadFx", (0, 1.85, 0.2), "tear", ("#7fb2ff", "#cfe3ff"), 2.5, speed=0.4, rate=10, size=0.07,
               spread=60)]
    return obj("Boy", None, None, 1.05, comps, kids, tag="PlayBoy", layer=LAYER_IGNORE)


# ---------------------------------------------------------------- the teacher and the book classmate

def hand_frame(side, arm_rot, fore_rot, torso_rot=(0, 0, 0)):
    """The hand's rotation and position in the character's frame for a pose."""
    sx = -1 if side == "L" else 1
    chain = [((0, HIP_Y, 0), (0, 0, 0)), ((0, 0.08, 0), torso_rot), ((0.21 * sx, 0.40, 0), arm_rot),
             ((0, -0.27, 0), fore_rot), ((0, -0.25, 0), (0, 0, 0))]
    rot = euler_matrix((0, 0, 0))
    pos = [0.0, 0.0, 0.0]
    for offset, e in chain:
        step = apply(rot, offset)
        pos = [pos[i] + step[i] for i in range(3)]
        rot = mul(rot, euler_matrix(e))
    return rot, pos


def book_prop(color, pose):
    """A book held open in the right hand, placed for the reading pose `pose`
    (right arm and forearm rotations, torso)."""
    rot_r, pos_r = hand_frame("R", *pose)
    rot_l, pos_l = hand_frame("L", (pose[0][0], -pose[0][1], -pose[0][2]), pose[1], pose[2])
    mid = [(pos_r[i] + pos_l[i]) / 2 for i in range(3)]
    want_pos = [mid[0], mid[1] + 0.07, mid[2] + 0.02]
    want_rot = euler_matrix((-125, 0, 0))   # pages tilted up towards the reader's face
    inv = transpose(rot_r)
    local_pos = apply(inv, [want_pos[i] - pos_r[i] for i in range(3)])
    local_rot = matrix_euler(mul(inv, want_rot))
    return obj("Book", [round(v, 4) for v in local_pos], [round(a, 2) for a in local_rot], None, None, [
        part("CoverL", "box", (0.13, 0.19, 0.015), color, pos=(-0.065, 0, -0.01), rot=(0, -18, 0)),
        part("CoverR", "box", (0.13, 0.19, 0.015), color, pos=(0.065, 0, -0.01), rot=(0, 18, 0)),
        part("Pages", "box", (0.23, 0.17, 0.02), "#fbf7ea", pos=(0, 0, 0.006)),
    ])


# the reading poses of the clips (right arm, right forearm, torso)
TEACHER_READ = ((-45, 0, -18), (-72, 0, 0), (4, 0, 0))
BOOK_READ = ((-50, 0, -20), (-75, 0, 0), (0, 0, 0))


def teacher_template(reading):
    look = Look("#7e6aa8", "#5c4d80", "#9a9aa6", skin=SKIN, accent="#f5f0ff", socks="#5c4d80")
    rig = Rig("Teacher", look, True)
    hands = {"R": [book_prop("#3f7f6a", TEACHER_READ)]} if reading else {}
    b = body(rig, "stand", hand_children=hands)
    # six slots: the face shows slot 5, the one the colour flash turns red
    materials = [mat("#7e6aa8", "TeacherSuit"), mat("#f5f0ff", "TeacherBlouse"), mat("#9a9aa6", "TeacherHair"),
                 mat("#4a3b35", "TeacherShoes"), mat("#2b2b33", "TeacherGlasses"), mat(SKIN, "TeacherSkin")]
    # half-rim glasses under the eyes, so the face's eyes stay visible
    glasses = [
        part("RimL", "roundedBox", (0.068, 0.014, 0.014), None, pos=(-0.056, -0.004, 0.128), rot=(0, -12, 0),
             material=mat("#2b2b33", "TeacherGlasses")),
        part("RimR", "roundedBox", (0.068, 0.014, 0.014), None, pos=(0.056, -0.004, 0.128), rot=(0, 12, 0),
             material=mat("#2b2b33", "TeacherGlasses")),
        part("Bridge", "box", (0.04, 0.01, 0.01), None, pos=(0, 0.012, 0.136), material=mat("#2b2b33", "TeacherGlasses")),
    ]
    h = head(rig, "stand", "bun", "TeacherFace", materials=materials, color_slot=5,
             shapes=["A", "Blink"], extra=glasses)
    # a tap on her lands the player's hand on her back (the tap offset is -0.1, -1.2, -0.1)
    hit = obj("Hitbox", (0.1, 1.5, -0.72), None, None,
              [box_collider((0.55, 1.75, 0.5), (-0.1, -0.6, 0.72))], tag="Teacher", layer=LAYER_TAP)
    comps = [{"type": "Teacher", "walk": "teacher_walk", "angry": "teacher_angry", "idle": "teacher_idle",
              "readBook": "teacher_read" if reading else None, "slap": "teacher_slap", "speed": 1.0,
              "isReadBook": reading, "isMale": False},
             {"type": "ClipPlayer"}]
    name = "TeacherReading" if reading else "Teacher"
    return obj(name, None, None, 1.08, comps, [b, h, obj("LookPoint", (0, 1.3, 0)), hit], layer=LAYER_IGNORE)


def book_girl_template():
    look = Look("#f7d774", "#c0504d", "#a0522d", accent="#6aa2d8")
    rig = Rig("BookGirl", look, True)
    b = body(rig, "stand", hand_children={"R": [book_prop("#5b7fd1", BOOK_READ)]})
    materials = [mat("#a0522d", "BookGirlHair"), mat(SKIN, "BookGirlSkin")]
    h = head(rig, "stand", "long", "BookGirlFace", materials=materials, color_slot=1, shapes=["smile", "blink"])
    # stands on the right wall facing -X; a tap puts the player's hand on her side
    hit = obj("Hitbox", (0.45, 0.55, -0.1), None, None,
              [box_collider((0.5, 1.6, 0.45), (-0.1, 0.25, -0.45))], tag="Sexy", layer=LAYER_TAP)
    comps = [{"type": "StudentBook", "idle": "book_idle", "book": "book_book", "slap": "book_slap",
              "angry": "book_angry", "bookIdle": "book_reading"},
             {"type": "ClipPlayer"}]
    return obj("BookGirl", None, None, None, comps, [b, h, obj("LookPoint", (0, 1.3, 0)), hit], layer=LAYER_IGNORE)
