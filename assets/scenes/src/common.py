# Shared helpers for the content generator: scene-object entries, shapes, materials,
# rotations (the engine's Euler order: q = Ry * Rx * Rz, degrees) and JSON output.
import json
import math
import os

# where assets/ is written: the repository, or HALLWAY_CONTENT_ROOT (scripts/check-content
# regenerates into a temporary folder and compares)
ROOT = os.environ.get("HALLWAY_CONTENT_ROOT") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))

# Layers: 0 scenery, 2 ignore-raycast (contact volumes), 8 what a tap may hit.
LAYER_IGNORE = 2
LAYER_TAP = 8


def r(v, n=4):
    if isinstance(v, (list, tuple)):
        return [r(x, n) for x in v]
    f = round(float(v), n)
    return 0.0 if f == 0 else f


def obj(name, pos=None, rot=None, scale=None, comps=None, children=None, **kw):
    e = {"name": name}
    for k in ("id", "tag", "layer", "active", "comment"):
        if k in kw and kw[k] is not None:
            e[k] = kw[k]
    if pos is not None:
        e["position"] = r(pos)
    if rot is not None and any(abs(a) > 1e-9 for a in rot):
        e["rotation"] = r(rot, 3)
    if scale is not None:
        e["scale"] = r(scale) if isinstance(scale, (list, tuple)) else r(scale)
    if comps:
        e["components"] = comps
    if children:
        e["children"] = children
    return e


def mat(color, name=None):
    if name:
        return {"name": name, "color": color}
    return {"color": color}


def mesh(shape, size, color=None, center=None, material=None, **extra):
    c = {"type": "MeshRenderer", "shape": shape, "size": r(size)}
    if center is not None:
        c["center"] = r(center)
    c["materials"] = [material if material is not None else mat(color)]
    c.update(extra)
    return c


def part(name, shape, size, color, pos=(0, 0, 0), rot=None, center=None, material=None, children=None, **kw):
    """A node carrying one shape."""
    return obj(name, pos, rot, None, [mesh(shape, size, color, center, material)], children, **kw)


def ref(path):
    return {"ref": path}


def box_collider(size, center=(0, 0, 0), trigger=False, enabled=True):
    c = {"type": "BoxCollider", "size": r(size), "center": r(center)}
    if trigger:
        c["isTrigger"] = True
    if not enabled:
        c["enabled"] = False
    return c


# ---------------------------------------------------------------- rotations

def _rx(a):
    c, s = math.cos(a), math.sin(a)
    return [[1, 0, 0], [0, c, -s], [0, s, c]]


def _ry(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, 0, s], [0, 1, 0], [-s, 0, c]]


def _rz(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def transpose(m):
    return [[m[j][i] for j in range(3)] for i in range(3)]


def euler_matrix(e):
    x, y, z = (math.radians(v) for v in e)
    return mul(_ry(y), mul(_rx(x), _rz(z)))


def matrix_euler(m):
    sx = max(-1.0, min(1.0, -m[1][2]))
    x = math.asin(sx)
    y = math.atan2(m[0][2], m[2][2])
    z = math.atan2(m[1][0], m[1][1])
    return [math.degrees(x), math.degrees(y), math.degrees(z)]


def apply(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


def yaw_vec(yaw, v):
    """Rotates a vector by a yaw in degrees."""
    return apply(euler_matrix((0, yaw, 0)), v)


# ---------------------------------------------------------------- output

def write_json(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = json.dumps(data, indent=1, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")
