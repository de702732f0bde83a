# The scenes: splash, main, and the level scenes with their HUD and screens.
from characters import Look, look_overrides
from clips import catalogue
from common import LAYER_IGNORE, box_collider, obj, ref, yaw_vec

PALETTE_SHIRTS = ["#ff9aa2", "#ffdac1", "#b5ead7", "#c7ceea", "#e2f0cb", "#ffb7b2", "#a0c4ff", "#bdb2ff",
                  "#ffc6ff", "#fdffb6", "#9bf6ff", "#f7c59f", "#cdb4db", "#a8dadc"]
PALETTE_HAIR = ["#2b1d14", "#6b4226", "#d9a441", "#1f1f1f", "#a0522d", "#8c5a3c", "#e0c07a", "#3b2f2f"]
PALETTE_BOTTOM = ["#3f4a7a", "#4f5d75", "#6d597a", "#2f4858", "#5a4e7c", "#355c7d"]
PALETTE_SKIN = ["#f2c9a9", "#e8b48f", "#c98e6a", "#f6d5bd", "#a8734f"]


# ---------------------------------------------------------------- UI

def rect(anchor_min, anchor_max=None, pos=(0, 0), size=(100, 100), pivot=None):
    c = {"type": "RectNode", "anchorMin": list(anchor_min), "anchorMax": list(anchor_max or anchor_min),
         "anchoredPosition": list(pos), "sizeDelta": list(size)}
    if pivot:
        c["pivot"] = list(pivot)
    return c


def image(color, sprite=None, raycast=False, **kw):
    c = {"type": "Image", "color": color, "raycastTarget": raycast}
    if sprite:
        c["sprite"] = sprite
    c.update(kw)
    return c


def text(t, size, color="#ffffff", bold=True):
    return {"type": "Text", "text": t, "fontSize": size, "color": color, "bold": bold}


def label(name, t, size, color, anchor=(0.5, 0.5), pos=(0, 0), box=(900, 140)):
    return obj(name, None, None, None, [rect(anchor, anchor, pos, box), text(t, size, color)])


def button(name, caption, color, pos, size=(480, 160), anchor=(0.5, 0.5), scale=None):
    return obj(name, None, None, scale, [rect(anchor, anchor, pos, size), image(color, "rounded", raycast=True),
                                        {"type": "Button"}],
               [obj("Shadow", None, None, None, [rect((0, 0), (1, 0), (0, -10), (0, 20)),
                                                  image("#00000033", "rounded")]),
                obj("Caption", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), text(caption, 84)])])


def play_button(bell=None):
    b = button("PlayButton", "PLAY", "#58c98b", (0, 380), (520, 170), anchor=(0.5, 0), scale=0)
    if bell:
        # Play also starts the bell: the level's own authored wiring beside the screens' listener
        target = ref("BellTimer")
        b["components"][2]["onClick"] = [
            {"target": target, "component": "TimerUI", "call": "SetTimer", "arg": float(bell["seconds"])},
            {"target": target, "component": "TimerUI", "call": "StartTimer"}]
    # the hint rides on the button, so it leaves with it when the run starts
    b["children"].append(obj("Hint", None, None, None, [rect((0.5, 1), (0.5, 1), (0, 130), (960, 120)),
                                                         text("Tap the raised hands!", 54, "#5b4a7a")]))
    return b


def panel(name, title, title_color, button_name, caption, button_color, icon, icon_color, ending=False, reason=False):
    kids = [
        obj("Ribbon", None, None, None, [rect((0.5, 1), (0.5, 1), (0, -20), (760, 150)),
                                         image(title_color, "rounded")],
            [obj("Title", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), text(title, 72)])]),
        obj("Icon", None, None, None, [rect((0.5, 0.5), (0.5, 0.5), (0, 60), (210, 210)), image(icon_color, icon)]),
        button(button_name, caption, button_color, (0, -220), (460, 150)),
    ]
    if ending:
        # one to three stars from the points the bar held at the end (docs/levels.md), lit
        # when the panel shows; unlit they are a pale grey
        kids[1] = obj("Stars", None, None, None, [rect((0.5, 0.5), (0.5, 0.5), (0, 60), (600, 220))], [
            obj(f"Star{i + 1}", None, None, None, [rect((0.5, 0.5), (0.5, 0.5), (x, y), (d, d)),
                                                   image("#e4dfee", "star")])
            for i, (x, y, d) in enumerate(((-190, -10, 160), (0, 10, 210), (190, -10, 160)))])
    if ending:
        # which ending it was ("He kissed you!" / "Not popular enough..."), written when the boy reacts
        kids.insert(2, obj("EndingLine", None, None, None, [rect((0.5, 0.5), (0.5, 0.5), (0, -95), (820, 70)),
                                                            text("", 52, "#5b4a7a")]))
    if reason:
        # why the run ended ("Late for class!"), written by the fail sequence that ran
        kids.insert(2, obj("FailReason", None, None, None, [rect((0.5, 0.5), (0.5, 0.5), (0, -95), (820, 70)),
                                                            text("", 52, "#5b4a7a")]))
    return obj(name, None, None, 0, [rect((0.5, 0.5), (0.5, 0.5), (0, 40), (880, 700)),
                                     image("#fff7ec", "rounded", raycast=True)], kids)


# the HUD's backings: opaque, so the ceiling lamps behind never show through them
HUD_BACKING = "#fffaf6"


def bell_timer(bell):
    """A school bell counting down under the bar. When it rings, a classmate comes to end the
    run (authored wiring); the bar's container goes at the level end, and the bell with it."""
    return obj("BellTimer", None, None, None, [
        rect((0.5, 0), (0.5, 0), (0, -170), (300, 70)),
        {"type": "TimerUI", "_timerText": ref("BellText"), "_timerFillImage": ref("BellFill")},
        {"type": "TimerWiring", "timer": ref("BellTimer"),
         "onTimerReached": [{"target": ref(bell["student"]), "component": "Student", "call": "PlayFail"}]}], [
        obj("BellBack", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), image(HUD_BACKING, "rounded")]),
        obj("BellFill", None, None, None, [rect((0, 0), (1, 1), (6, 6), (-12, -12)),
                                           image("#ffc36b", "rounded", fillAmount=1.0, fillMethod="horizontal")]),
        obj("BellText", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), text("BELL", 44, "#7a4a1c")]),
    ])


def hud(level_no, bell=None):
    bar = obj("PopularBar", None, None, None, [rect((0.5, 1), (0.5, 1), (0, -120), (820, 96)),
                                               image(HUD_BACKING, "rounded")], ([bell_timer(bell)] if bell else []) + [
        obj("Track", None, None, None, [rect((0, 0), (1, 1), (40, 0), (-120, -34)), image("#f7d6e2", "rounded")],
            [obj("BarFill", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)),
                                               image("#ff6fa0", "rounded", fillAmount=0.0,
                                                     fillMethod="horizontal")]),
             # the kiss threshold: a mark across the track with a small heart over it
             obj("Mark60", None, None, None, [rect((0.6, 0), (0.6, 1), (0, 0), (8, 22)), image("#5b4a7a")]),
             obj("Mark60Heart", None, None, None, [rect((0.6, 1), (0.6, 1), (0, 22), (34, 34)),
                                                   image("#5b4a7a", "heart")]),
             # the word stays left of the mark, clear of it
             obj("Label", None, None, None, [rect((0, 0), (0.6, 1), (-4, 0), (-32, 0)),
                                             text("POPULARITY", 40, "#8a3a5c")])]),
        obj("Heart", None, None, None, [rect((0, 0.5), (0, 0.5), (40, 4), (120, 120)), image("#ff4f87", "heart")]),
    ])
    return [
        # a backing, so the ceiling signs behind do not get in the way of reading it
        obj("LevelLabel", None, None, None, [rect((0.5, 1), (0.5, 1), (0, -240), (330, 84)),
                                             image(HUD_BACKING, "rounded")],
            [obj("LevelText", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)),
                                                 text(f"LEVEL {level_no}", 56, "#5b4a7a")])]),
        bar,
        play_button(bell),
        setting_button("SoundButton", "sound", "\u266a", (-82, -262)),
        setting_button("HapticsButton", "haptics", "\u223f", (-82, -400), haptics=True),
        obj("BlackPanel", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), image("#1d1530a6", raycast=True)],
            active=False),
        panel("LevelCompletedPanel", "LEVEL COMPLETE!", "#ff6f9f", "NextButton", "NEXT", "#5cb8ff", "star",
              "#ffd166", ending=True),
        panel("LevelFailedPanel", "LEVEL FAILED", "#8e7cc3", "ReplayButton", "REPLAY", "#ff8a65", "heart",
              "#c9c3d9", reason=True),
    ]


def setting_button(name, key, glyph, pos, haptics=False):
    """A round on/off control in the HUD's top-right corner, stored as a setting (`key`):
    124 units wide (a phone's 7 mm touch target); when off its coloured disc goes and a
    slash crosses the glyph. A press on it changes the setting and never reaches the game."""
    setting = {"type": "SettingToggle", "key": key}
    if haptics:
        setting["needsHaptics"] = True  # only where the platform can vibrate
    return obj(name, None, None, None, [rect((1, 1), (1, 1), pos, (124, 124)),
                                        image("#ffffff", "circle", raycast=True),
                                        {"type": "Toggle", "isOn": True, "graphic": ref(name + "On")}, setting], [
        obj(name + "Slash", None, (0, 0, 45), None, [rect((0.5, 0.5), (0.5, 0.5), (0, 0), (92, 10)),
                                                     image("#8a819c", "rounded")]),
        obj(name + "On", None, None, None, [rect((0.5, 0.5), (0.5, 0.5), (0, 0), (108, 108)),
                                            image("#ffd6e4", "circle")]),
        obj(name + "Glyph", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), text(glyph, 64, "#5b4a7a")]),
    ])


def level_systems(level_no, canvas_extra=None, bell=None):
    """Everything a level needs besides the corridor and the characters."""
    canvas = obj("Canvas", None, None, None, [{"type": "Canvas", "renderMode": "screen", "sortingOrder": 1},
                                              {"type": "UIManager",
                                               "levelFailPanel": ref("LevelFailedPanel"),
                                               "levelCompletedPanel": ref("LevelCompletedPanel"),
                                               "blackPanel": ref("BlackPanel"),
                                               "buttonReplay": ref("ReplayButton"),
                                               "buttonNextLevel": ref("NextButton"),
                                               "buttonPlay": ref("PlayButton")}],
                 hud(level_no, bell) + (canvas_extra or []))
    slap = obj("SlapFX", (0, 1, 0), None, None, [{
        "type": "ParticleEffect", "looping": False, "duration": 0.15, "rate": 0, "burst": 30, "lifetime": 0.6,
        "speed": 1.8, "direction": [0, 1, 0], "spread": 180, "radius": 0.08, "gravity": 1.5, "size": 0.12,
        "endSize": 0.01, "spin": 180, "sprite": "star",
        "colorOverLife": {"colorKeys": [{"color": "#fff27a", "time": 0}, {"color": "#ff6b6b", "time": 1}],
                          "alphaKeys": [{"alpha": 1, "time": 0}, {"alpha": 0, "time": 1}]}}])
    return [
        # a low sun, so that the ceiling and the undersides catch some of it
        obj("Light", (0, 6, 0), (26, 25, 0), None, [{"type": "Light", "color": "#fff8ea", "intensity": 1.0,
                                                     "ambient": [0.62, 0.61, 0.645, 1]}]),
        obj("GameManager", None, None, None, [catalogue()]),
        obj("PopularBarController", None, None, None, [{"type": "PopularBarController",
                                                        "barParent": ref("PopularBar"), "barFill": ref("BarFill"),
                                                        "barFx": ref("player/Camera/BarFx")}]),
        obj("ParticleManager", None, None, None, [{"type": "ParticleManager", "slapFX": ref("SlapFX")}]),
        obj("ChangeColor", None, None, None, [{"type": "ChangeColor", "color": "#ff5a5a",
                                               "defaultColor": "#f2c9a9"}]),
        slap,
        canvas,
    ]


def world_canvas(pos, yaw, lines):
    kids = [obj("Banner", None, None, None, [rect((0, 0), (1, 1), (0, 0), (0, 0)), image("#ffd6e4", "rounded")])]
    for i, (t, size, color) in enumerate(lines):
        kids.append(obj(f"Line{i}", None, None, None, [rect((0, 1), (1, 1), (0, -0.08 - 0.3 * i), (0, 0.3),
                                                            pivot=(0.5, 1)),
                                                       text(t, size, color)]))
    return obj("WorldCanvas", pos, (0, yaw, 0), None, [{"type": "Canvas", "renderMode": "world"},
                                                       {"type": "RectNode", "sizeDelta": [2.6, 0.7]}], kids)


# ---------------------------------------------------------------- characters in a level

class Kid:
    """One classmate of a level: where it is, how it rests, whether it offers a high five."""
    count = 0

    def __init__(self, z, side, pose="stand", gender="boy", variant=1, deactive=False, x=None):
        self.z, self.side, self.pose, self.gender = z, side, pose, gender
        self.variant, self.deactive = variant, deactive
        self.x = x


def student_instance(level_tag, k, i, roles, frame=lambda p, yaw: (p, yaw)):
    side = "R" if k.side > 0 else "L"
    tpl = f"Student{'Girl' if k.gender == 'girl' else 'Boy'}{k.pose.capitalize()}{side}"
    default_x = {"stand": 1.02, "bench": 1.3, "floor": 1.2}[k.pose]
    x = (k.x if k.x is not None else default_x) * k.side
    pos, yaw = frame((x, 0, k.z), -90 if k.side > 0 else 90)
    look = Look(PALETTE_SHIRTS[(i * 5 + level_tag) % len(PALETTE_SHIRTS)],
                PALETTE_BOTTOM[(i * 3 + level_tag) % len(PALETTE_BOTTOM)],
                PALETTE_HAIR[(i * 7 + level_tag) % len(PALETTE_HAIR)],
                skin=PALETTE_SKIN[(i * 2 + level_tag) % len(PALETTE_SKIN)],
                accent=["#d94f5c", "#3d7dd8", "#f2a541", "#6a4c93"][i % 4],
                shoes=["#4a3b35", "#2d3142", "#7a5c48"][i % 3])
    name = f"L{level_tag}{'Girl' if k.gender == 'girl' else 'Boy'}{i:02d}"
    kind = "Right" if side == "L" else "Left"   # the raised arm faces the player
    s = {"Student.highFiveType": f"Pentad{(i % 9) + 1}{kind}", "Student.isDeActive": k.deactive}
    s.update(look_overrides(roles[tpl], name, look, skip=("shoes",) if i % 2 else ()))
    offer = "L" if side == "R" else "R"
    if k.deactive:
        s[f"Body/Torso/Arm{offer}/ForeArm{offer}/Hand{offer}/HandTarget/Hand:BoxCollider.enabled"] = False
    e = {"template": tpl, "name": name, "position": [round(v, 4) for v in pos], "rotation": [0, round(yaw, 3), 0],
         "scale": [0.94, 0.97, 1.0, 1.03][i % 4], "set": s}
    return e


def segment_frame(origin, yaw0):
    """Places a point given in a segment's own frame into the platform's frame."""
    def f(p, yaw):
        q = yaw_vec(yaw0, p)
        return (origin[0] + q[0], origin[1] + q[1], origin[2] + q[2]), yaw + yaw0
    return f


def boy_instance(pos, yaw):
    return {"template": "Boy", "name": "Boy", "id": "boy", "position": [round(v, 4) for v in pos],
            "rotation": [0, round(yaw, 3), 0]}


def player_instance(z=0.6):
    return {"template": "Player", "name": "Player", "id": "player", "position": [0, 0, z],
            "set": {"Player.cameraEndPos": ref("boy/CameraEndPos")}}


def teacher_walker(name, points, speed, start=0.0, frame=lambda p, yaw: (p, yaw)):
    pts = [list(frame(p, 0)[0]) for p in points]
    origin = pts[0]
    local = [[round(p[i] - origin[i], 4) for i in range(3)] for p in pts]
    return obj(f"{name}Path", origin, None, None, [{"type": "Path", "points": local, "closed": False}], [
        {"template": "Teacher", "name": name, "components": [
            {"type": "PathFollower", "speed": speed, "loop": "pingPong", "faceAlong": True, "distance": start}]}
    ])


def teacher_reader(name, pos, yaw):
    return {"template": "TeacherReading", "name": name, "position": [round(v, 4) for v in pos],
            "rotation": [0, yaw, 0]}


def book_girl(pos, yaw):
    return {"template": "BookGirl", "name": "BookGirl", "position": [round(v, 4) for v in pos],
            "rotation": [0, yaw, 0]}


def corner(name, z, direction, platform_id="platform"):
    return obj(name, (0, 0, z), None, None, [{"type": "Corner", "cornerDirection": direction,
                                              "levelPlatform": ref(platform_id)},
                                             # the player's contact box reaches 4.6 ahead of her: the
                                             # level turns when she is 1.4 short of the bend, still on
                                             # the junction's floor, with the new corridor in view
                                             box_collider((1.6, 2.0, 0.2), (0, 1.0, 3.3), trigger=True)],
               layer=LAYER_IGNORE)
