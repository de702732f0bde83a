#!/usr/bin/env python3
# Writes the game's authored content: assets/clips/*.json, assets/templates/*.json and
# assets/scenes/{Splash,Main,Level1,Level2,Level3,build}.json.
#   python3 assets/scenes/src/build.py
# Edit the level tables below and run it again; the files it writes are checked in.
import json
import os

import clips
import props as P
from characters import (boy_template, book_girl_template, player_template, student_template, teacher_template)
from common import ROOT, obj, write_json
from scenes import (Kid, book_girl, boy_instance, corner, level_systems, player_instance, segment_frame,
                    student_instance, teacher_reader, teacher_walker, world_canvas)

HALF = P.HALF


def templates():
    roles = {}
    out = {}
    for gender in ("boy", "girl"):
        for pose in ("stand", "bench", "floor"):
            for side in ("R", "L"):
                root, rl = student_template(gender, pose, side)
                name = f"Student{gender.capitalize()}{pose.capitalize()}{side}"
                root["name"] = "Student"
                out[name] = root
                roles[name] = rl
    out["Player"] = player_template()
    out["Boy"] = boy_template()
    out["Teacher"] = teacher_template(False)
    out["TeacherReading"] = teacher_template(True)
    out["BookGirl"] = book_girl_template()
    return out, roles


def kids_of(level_tag, kids, roles, frame=None, start=0):
    out = []
    for i, k in enumerate(kids):
        if frame:
            out.append(student_instance(level_tag, k, start + i, roles, frame))
        else:
            out.append(student_instance(level_tag, k, start + i, roles))
    return out


def benches_for(kids, name):
    out = []
    for i, k in enumerate(kids):
        if k.pose == "bench":
            out.append(P.bench(f"{name}Bench{i}", k.side, k.z))
    return out


# ---------------------------------------------------------------- Level 1: one long corridor

def level1(roles):
    P.use_palette(1)
    kids = [
        Kid(8.0, 1, "stand", "girl"), Kid(10.2, -1, "stand", "boy"), Kid(12.8, 1, "bench", "boy"),
        Kid(15.2, -1, "stand", "girl", deactive=True), Kid(17.6, -1, "floor", "girl"),
        Kid(25.0, 1, "stand", "boy"), Kid(27.6, -1, "bench", "girl"), Kid(30.2, 1, "stand", "girl"),
        Kid(32.8, -1, "stand", "boy"), Kid(35.8, 1, "floor", "boy"), Kid(38.4, -1, "stand", "girl"),
    ]
    length = 44.0
    deco = [
        P.windows("WindowsA", -1, 3.0, 3), P.lockers("LockersA", 1, 2.0, 9, "#8fb8de"),
        P.class_door("DoorA", 1, 10.6, "1-A"), P.fountain("Fountain", -1, 12.6),
        P.lockers("LockersB", 1, 15.5, 6, "#f2a38f"), P.notice_board("NoticeA", -1, 19.2),
        P.blackboard("Blackboard", -1, 23.5, ("Welcome back!", "Be kind :)")),
        P.lockers("LockersC", 1, 22.0, 5, "#9fd8c3"), P.clock("Clock", 1, 20.5),
        P.class_door("DoorB", -1, 30.0, "1-B", "#a7c4a0"), P.trophy_case("Trophies", 1, 33.2),
        P.windows("WindowsB", -1, 34.5, 3), P.lockers("LockersD", 1, 37.4, 6, "#c3b4e6"),
        P.plant("PlantA", (1.35, 0, 42.6)), P.plant("PlantB", (-1.35, 0, 42.6)), P.bin_("Bin", (-1.45, 0, 6.2)),
        P.poster("PosterA", -1, 9.4, "#ffe08a", ("Art Club", "Fri 3pm")),
        P.poster("PosterB", 1, 13.6, "#b8e0ff", ("Science", "Fair!")),
        P.poster("PosterC", -1, 27.0, "#ffc6d9", ("Dance", "Party")),
    ] + benches_for(kids, "L1")
    corridor = P.segment("Corridor", length, start_cap=True, end_cap=True, props=deco)
    level = obj("Level", None, None, None, None, [
        corridor,
        P.double_door("MainDoor", 20.0),
        world_canvas((0, 2.3, length - 0.02), 0, [("Welcome to Hallway High!", 0.2, "#8a3a5c"),
                                                  ("Be popular!", 0.16, "#5b4a7a")]),
        teacher_walker("Teacher", [(-0.55, 0, 23.0), (-0.55, 0, 31.5)], 0.75),
        book_girl((1.02, 0, 22.6), -90),
        boy_instance((0, 0, 42.0), 180),
    ] + kids_of(1, kids, roles))
    return {"objects": level_systems(1) + [player_instance(), level]}


# ---------------------------------------------------------------- Level 2: a right-hand corner

def level2(roles):
    P.use_palette(2)
    zc = 17.0              # the bend, on the player's line
    lb = 24.0              # length of the second corridor
    kids_a = [
        Kid(7.5, 1, "stand", "boy"), Kid(9.8, -1, "bench", "girl"), Kid(12.0, 1, "stand", "girl"),
        Kid(14.2, -1, "stand", "boy", deactive=True),
    ]
    kids_b = [
        Kid(3.0, -1, "stand", "girl"), Kid(5.4, 1, "floor", "boy"), Kid(7.8, -1, "stand", "boy"),
        Kid(10.6, 1, "stand", "girl"), Kid(13.2, -1, "bench", "boy"), Kid(15.8, 1, "stand", "girl"),
        Kid(18.4, -1, "stand", "girl"),
    ]
    a = P.segment("CorridorA", zc + HALF, start_cap=True, end_cap=True, right_open=[(zc - HALF, zc + HALF)], props=[
        P.windows("WindowsA", -1, 2.5, 3), P.lockers("LockersA", 1, 2.0, 7, "#f2a38f"),
        P.blackboard("Blackboard", -1, 8.4, ("Quiet please", "Reading time")),
        P.lockers("LockersB", 1, 9.0, 6, "#8fb8de"), P.notice_board("NoticeA", -1, 13.6),
        P.clock("Clock", -1, 16.0), P.plant("Plant", (-1.35, 0, zc + 1.2)),
        P.poster("PosterA", -1, 11.4, "#c9f2c7", ("Book", "Club")),
        # the bend: its end wall and the wall across from the turn are dressed
        P.bend_dressing("BendA", zc + HALF, "Right", "#ffb3c6", ("Library",)),
        P.notice_board("NoticeBend", -1, zc + 0.6),
    ] + benches_for(kids_a, "A"))
    b_origin, b_yaw = (HALF, 0, zc), 90
    fb = segment_frame(b_origin, b_yaw)
    b = P.segment("CorridorB", lb, b_origin, b_yaw, end_cap=True, props=[
        P.lockers("LockersC", 1, 1.0, 6, "#9fd8c3"), P.class_door("DoorC", -1, 1.6, "2-A"),
        P.windows("WindowsB", -1, 5.5, 3), P.lockers("LockersD", 1, 8.0, 5, "#c3b4e6"),
        P.trophy_case("Trophies", 1, 13.0), P.class_door("DoorD", -1, 12.0, "2-B", "#a7c4a0"),
        P.lockers("LockersE", 1, 16.8, 5, "#f2a38f"), P.fountain("Fountain", -1, 16.0),
        P.plant("PlantA", (1.35, 0, lb - 0.6)), P.plant("PlantB", (-1.35, 0, lb - 0.6)),
        P.double_door("MainDoor", 6.6), P.poster("PosterB", -1, 19.5, "#ffe08a", ("Quiet", "please")),
    ] + benches_for(kids_b, "B"))
    boy_pos, boy_yaw = fb((0, 0, lb - 2.2), 180)
    platform = obj("LevelPlatform", None, None, None, None, [
        a, b,
        world_canvas(fb((0, 2.3, lb - 0.02), 0)[0], fb((0, 0, 0), 0)[1],
                     [("Library this way", 0.2, "#8a3a5c"), ("Shh!", 0.16, "#5b4a7a")]),
        teacher_reader("Teacher", (-1.05, 0, 6.2), 90),
        book_girl(fb((1.02, 0, 9.2), -90)[0], fb((0, 0, 0), -90)[1]),
        boy_instance(boy_pos, boy_yaw),
    ] + kids_of(2, kids_a, roles) + kids_of(2, kids_b, roles, fb, start=len(kids_a)), id="platform")
    # the bell: high fives alone reach the boy 18 s after Play; a slap after the door (which
    # costs her its 3.5 speed) makes her late, and
    # the last classmate of the corridor comes to end the run
    bell = {"seconds": 18.8, "student": "L2Girl10"}
    return {"objects": level_systems(2, bell=bell) + [player_instance(), platform, corner("Corner", zc, "Right")]}


# ---------------------------------------------------------------- Level 3: right, then left

def level3(roles):
    P.use_palette(3)
    zc = 13.0
    lb = 14.0
    lc = 20.0
    kids_a = [Kid(6.0, -1, "stand", "girl"), Kid(10.0, 1, "bench", "boy"), Kid(11.8, -1, "stand", "boy")]
    kids_b = [Kid(2.6, 1, "stand", "girl"), Kid(5.0, -1, "floor", "boy"), Kid(7.6, 1, "stand", "boy",
                                                                              deactive=True),
              Kid(10.2, -1, "stand", "girl")]
    kids_c = [Kid(3.5, 1, "stand", "boy"), Kid(6.0, -1, "bench", "girl"), Kid(8.5, 1, "stand", "girl"),
              Kid(11.0, -1, "stand", "boy"), Kid(14.0, 1, "floor", "girl")]
    a = P.segment("CorridorA", zc + HALF, start_cap=True, end_cap=True, right_open=[(zc - HALF, zc + HALF)], props=[
        P.windows("WindowsA", -1, 2.5, 2), P.lockers("LockersA", 1, 2.0, 5, "#c3b4e6"),
        P.double_door("MainDoor", 8.0), P.notice_board("NoticeA", -1, 9.8),
        P.poster("PosterA", -1, 5.6, "#ffc6d9", ("School", "Play")),
        P.plant("Plant", (-1.35, 0, zc + 1.2)),
        P.bend_dressing("BendA", zc + HALF, "Right", "#9fd8c3", ("Gym",)),
        P.poster("PosterBend", -1, zc + 0.4, "#ffe08a", ("Art", "Club")),
    ] + benches_for(kids_a, "A"))
    b_origin, b_yaw = (HALF, 0, zc), 90
    fb = segment_frame(b_origin, b_yaw)
    # B runs on past the second bend so that its floor covers the junction
    b = P.segment("CorridorB", lb + 2 * HALF, b_origin, b_yaw, end_cap=True, left_open=[(lb, lb + 2 * HALF)], props=[
        P.lockers("LockersC", 1, 1.0, 5, "#f2a38f"), P.blackboard("Blackboard", 1, 5.5, ("Math test", "Friday!")),
        P.windows("WindowsB", -1, 2.0, 2), P.class_door("DoorC", -1, 7.0, "3-A"),
        P.lockers("LockersD", 1, 9.0, 4, "#9fd8c3"), P.clock("Clock", -1, 10.5),
        P.plant("PlantB", (1.35, 0, lb + 2 * HALF - 0.6)),
        P.bend_dressing("BendB", lb + 2 * HALF, "Left", "#8fb8de", ("Exams",)),
        P.notice_board("NoticeBend", 1, lb + HALF - 0.2),
    ] + benches_for(kids_b, "B"))
    # C turns left off B: its frame in B's frame, then in the platform's
    c_in_b = (-HALF, 0, lb + HALF)
    c_origin, _ = fb(c_in_b, 0)
    c_yaw = b_yaw - 90
    fc = segment_frame(c_origin, c_yaw)
    c = P.segment("CorridorC", lc, c_origin, c_yaw, end_cap=True, props=[
        P.windows("WindowsC", -1, 1.5, 3), P.lockers("LockersE", 1, 1.0, 6, "#8fb8de"),
        P.class_door("DoorE", 1, 4.4, "3-B", "#a7c4a0"), P.trophy_case("Trophies", -1, 9.5),
        P.lockers("LockersF", 1, 9.0, 6, "#f2a38f"), P.notice_board("NoticeC", -1, 12.8),
        P.plant("PlantC", (1.35, 0, lc - 0.6)), P.plant("PlantD", (-1.35, 0, lc - 0.6)),
        P.poster("PosterC", 1, 15.5, "#b8e0ff", ("Prom", "Night")),
    ] + benches_for(kids_c, "C"))
    boy_pos, boy_yaw = fc((0, 0, lc - 2.2), 180)
    teacher_pts = [fc((0.55, 0, 2.0), 0)[0], fc((0.55, 0, 12.0), 0)[0]]
    n_a, n_b = len(kids_a), len(kids_b)
    platform = obj("LevelPlatform", None, None, None, None, [
        a, b, c,
        world_canvas(fc((0, 2.3, lc - 0.02), 0)[0], fc((0, 0, 0), 0)[1],
                     [("Exams soon!", 0.2, "#8a3a5c"), ("Stay cool", 0.16, "#5b4a7a")]),
        teacher_walker("Teacher", teacher_pts, 0.7, start=3.0),
        book_girl(fb((1.02, 0, 12.0), -90)[0], fb((0, 0, 0), -90)[1]),
        boy_instance(boy_pos, boy_yaw),
    ] + kids_of(3, kids_a, roles) + kids_of(3, kids_b, roles, fb, start=n_a)
      + kids_of(3, kids_c, roles, fc, start=n_a + n_b), id="platform")
    z2 = zc + lb + 2 * HALF      # the second bend, along the player's line after the first turn
    return {"objects": level_systems(3) + [player_instance(), platform, corner("CornerA", zc, "Right"),
                                           corner("CornerB", z2, "Left")]}


# ---------------------------------------------------------------- splash and main

def splash():
    return {"objects": [
        obj("Camera", (0, 1, -5), None, None, [{"type": "Camera", "backgroundColor": "#ffd6e4"}], tag="MainCamera"),
        obj("SplashScreen", None, None, None, [{"type": "SplashScreen"}]),
        obj("Canvas", None, None, None, [{"type": "Canvas", "renderMode": "screen"}], [
            obj("Back", None, None, None, [{"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [1, 1],
                                            "sizeDelta": [0, 0]},
                                           {"type": "Image", "color": "#ffd6e4", "raycastTarget": False}]),
            obj("Heart", None, None, None, [{"type": "RectNode", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
                                             "anchoredPosition": [0, 260], "sizeDelta": [300, 300]},
                                            {"type": "Image", "color": "#ff5c8a", "sprite": "heart",
                                             "raycastTarget": False}]),
            obj("Title", None, None, None, [{"type": "RectNode", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
                                             "anchoredPosition": [0, 0], "sizeDelta": [1000, 200]},
                                            {"type": "Text", "text": "HALLWAY", "fontSize": 150, "bold": True,
                                             "color": "#8a3a5c"}]),
        ]),
    ]}


def main_scene():
    return {"objects": [
        obj("Camera", (0, 1, -5), None, None, [{"type": "Camera", "backgroundColor": "#ffd6e4"}], tag="MainCamera"),
        obj("SdkManager", None, None, None, [{"type": "SdkManager",
                                              "keys": ["level_01_Start", "level_01_Complete"],
                                              "values": ["h4l1st", "h4l1cm"]}]),
        obj("Canvas", None, None, None, [{"type": "Canvas", "renderMode": "screen"}], [
            obj("Loading", None, None, None, [{"type": "RectNode", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
                                               "sizeDelta": [900, 150]},
                                              {"type": "Text", "text": "Loading...", "fontSize": 70,
                                               "color": "#8a3a5c"}])]),
    ]}


def main():
    names = clips.write_all()
    tpls, roles = templates()
    for name, root in tpls.items():
        write_json(f"assets/templates/{name}.json", root)
    scenes = {"Splash": splash(), "Main": main_scene(), "Level1": level1(roles), "Level2": level2(roles),
              "Level3": level3(roles)}
    for name, doc in scenes.items():
        write_json(f"assets/scenes/{name}.json", doc)
    build_path = os.path.join(ROOT, "assets/scenes/build.json")
    listed = ["Splash", "Main", "Level1", "Level2", "Level3"]
    if os.path.exists(build_path):   # keep scenes that others appended
        with open(build_path, encoding="utf-8") as f:
            old = json.load(f).get("scenes", [])
        listed += [s for s in old if s not in listed]
    write_json("assets/scenes/build.json", {"scenes": listed})
    print(f"{len(names)} clips, {len(tpls)} templates, {len(scenes)} scenes")


if __name__ == "__main__":
    main()
