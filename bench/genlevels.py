#!/usr/bin/env python3
"""Writes the benchmark scene folders: grid, objects and lights, each with
antialiasing off and on, into OUT/<level>-aa<0|4>/.

Every folder is a complete working folder of the viewer (ini.txt,
levels\\map_new.txt, meshes\\*.x in the text format, textures\\tex.bmp) and
also holds bench.bin, the same scene as raw arrays for glref (the reference
program reads no .x). The output is the same bytes on every run.

    genlevels.py OUT [--tiny]

--tiny writes one small level (tiny-aa0) for the smoke test.
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 800, 600
TEXTURE_SIZE = 256
MATERIAL = dict(diffuse=(0.17, 0.17, 0.17, 1.0), power=8.0, specular=(0.2, 0.2, 0.2), emissive=(0.0, 0.0, 0.0))


class Mesh:
    def __init__(self, name):
        self.name = name
        self.positions = []  # (x, y, z)
        self.normals = []
        self.uvs = []
        self.triangles = []  # (a, b, c), clockwise seen from the front (Direct3D)


def height_field(name, columns, rows, size_x, size_z, height):
    """columns x rows quads over size_x x size_z, heights from height(x, z);
    normals from the field's slope, two triangles per quad."""
    m = Mesh(name)
    eps = 1e-3
    for r in range(rows + 1):
        for c in range(columns + 1):
            x = (c / columns - 0.5) * size_x
            z = (r / rows - 0.5) * size_z
            y = height(x, z)
            dx = (height(x + eps, z) - height(x - eps, z)) / (2 * eps)
            dz = (height(x, z + eps) - height(x, z - eps)) / (2 * eps)
            n = (-dx, 1.0, -dz)
            length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
            m.positions.append((x, y, z))
            m.normals.append((n[0] / length, n[1] / length, n[2] / length))
            m.uvs.append((c / columns * 8.0, r / rows * 8.0))
    stride = columns + 1
    for r in range(rows):
        for c in range(columns):
            v = r * stride + c
            # Seen from above (+y), z away from the viewer: clockwise on the screen.
            m.triangles.append((v, v + stride, v + 1))
            m.triangles.append((v + 1, v + stride, v + stride + 1))
    return m


def grid_mesh(columns, rows):
    return height_field("grid", columns, rows, 500.0, 200.0,
                        lambda x, z: 3.0 * math.sin(x * 0.06) * math.cos(z * 0.09))


def dome_mesh(index):
    # 10 x 10 quads: 200 triangles.
    top = 2.0 + index
    return height_field("dome%d" % index, 10, 10, 8.0, 8.0,
                        lambda x, z: top * max(0.0, 1.0 - (x * x + z * z) / 32.0))


def fmt(v):
    return "%.6f" % v


def x_text(mesh):
    """The mesh as a DirectX .x file in the text format: one material, one texture."""
    out = ["xof 0303txt 0032\n", "Mesh %s {\n" % mesh.name, " %d;\n" % len(mesh.positions)]
    n = len(mesh.positions)
    out.extend(" %s;%s;%s;%s\n" % (fmt(p[0]), fmt(p[1]), fmt(p[2]), "," if i + 1 < n else ";")
               for i, p in enumerate(mesh.positions))
    t = len(mesh.triangles)
    out.append(" %d;\n" % t)
    faces = ["3;%d,%d,%d;%s\n" % (a, b, c, "," if i + 1 < t else ";") for i, (a, b, c) in enumerate(mesh.triangles)]
    out.extend(" " + f for f in faces)
    out.append(" MeshNormals {\n  %d;\n" % n)
    out.extend("  %s;%s;%s;%s\n" % (fmt(p[0]), fmt(p[1]), fmt(p[2]), "," if i + 1 < n else ";")
               for i, p in enumerate(mesh.normals))
    out.append("  %d;\n" % t)
    out.extend("  " + f for f in faces)
    out.append(" }\n MeshTextureCoords {\n  %d;\n" % n)
    out.extend("  %s;%s;%s\n" % (fmt(u), fmt(v), "," if i + 1 < n else ";") for i, (u, v) in enumerate(mesh.uvs))
    d, s, e = MATERIAL["diffuse"], MATERIAL["specular"], MATERIAL["emissive"]
    out.append(" }\n MeshMaterialList {\n  1;\n  %d;\n" % t)
    out.extend("  0%s\n" % ("," if i + 1 < t else ";") for i in range(t))
    out.append("  Material {\n   %s;%s;%s;%s;;\n   %s;\n   %s;%s;%s;;\n   %s;%s;%s;;\n"
               "   TextureFilename { \"tex.bmp\"; }\n  }\n }\n}\n"
               % (fmt(d[0]), fmt(d[1]), fmt(d[2]), fmt(d[3]), fmt(MATERIAL["power"]),
                  fmt(s[0]), fmt(s[1]), fmt(s[2]), fmt(e[0]), fmt(e[1]), fmt(e[2])))
    return "".join(out)


def texture_rgb():
    """A checker of two warm greys with a darker grid line: something to see lit."""
    pixels = bytearray()
    for y in range(TEXTURE_SIZE):
        for x in range(TEXTURE_SIZE):
            light = ((x // 32) + (y // 32)) % 2 == 0
            line = x % 32 == 0 or y % 32 == 0
            v = 90 if line else (230 if light else 170)
            pixels += bytes((v, (v * 9) // 10, (v * 8) // 10))
    return bytes(pixels)


def bmp(rgb):
    size = TEXTURE_SIZE
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(size):
            r, g, b = rgb[(y * size + x) * 3:(y * size + x) * 3 + 3]
            row += bytes((b, g, r))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


class Level:
    def __init__(self, camera, look):
        self.camera = camera
        self.look = look
        self.meshes = []  # Mesh
        self.objects = []  # (mesh index, (x, y, z))
        self.lights = []  # dict(type, pos, dir, diffuse_gb, ambient_gb, range)


def grid_level(tiny):
    level = Level((0.0, 95.0, -125.0), (0.0, -0.55, 1.0))
    level.meshes.append(grid_mesh(20, 10) if tiny else grid_mesh(500, 200))
    level.objects.append((0, (0.0, 0.0, 0.0)))
    level.lights.append(dict(type="POINT", pos=(-60.0, 120.0, -40.0), dir=(0.0, 0.0, 0.0), range=1000.0))
    return level


def objects_level():
    level = Level((0.0, 260.0, -230.0), (0.0, -1.0, 1.0))
    level.meshes = [dome_mesh(i) for i in range(4)]
    for i in range(1000):
        col, row = i % 40, i // 40
        level.objects.append((i % 4, (col * 10.0 - 195.0, 0.0, row * 10.0 - 120.0)))
    level.lights.append(dict(type="POINT", pos=(-100.0, 150.0, -150.0), dir=(0.0, 0.0, 0.0), range=2000.0))
    return level


def lights_level():
    level = Level((0.0, 95.0, -105.0), (0.0, -1.0, 1.0))
    level.meshes = [dome_mesh(i) for i in range(4)]
    for i in range(100):
        col, row = i % 10, i // 10
        level.objects.append((i % 4, (col * 12.0 - 54.0, 0.0, row * 12.0 - 54.0)))
    # Four points over the corners, four spots over the middle of each side,
    # each pool reaching only its part of the field.
    for k, (x, z) in enumerate(((-36, -36), (36, -36), (-36, 36), (36, 36))):
        level.lights.append(dict(type="POINT", pos=(float(x), 25.0, float(z)), dir=(0.0, 0.0, 0.0), range=45.0,
                                 diffuse_gb=(0.6 + 0.3 * (k % 2), 0.5), ambient_gb=(0.2, 0.2)))
    for k, (x, z) in enumerate(((0, -45), (45, 0), (0, 45), (-45, 0))):
        level.lights.append(dict(type="SPOT", pos=(float(x), 40.0, float(z)), dir=(-x / 200.0, -1.0, -z / 200.0),
                                 range=80.0, diffuse_gb=(1.5, 1.8), ambient_gb=(0.1, 0.1)))
    return level


def level_text(level, mesh_files):
    lines = ["// Generated benchmark level.", "[CameraPosX]=%g" % level.camera[0], "[CameraPosY]=%g" % level.camera[1],
             "[CameraPosZ]=%g" % level.camera[2], "[CameraLookX]=%g" % level.look[0],
             "[CameraLookY]=%g" % level.look[1], "[CameraLookZ]=%g" % level.look[2], ""]
    for light in level.lights:
        lines += ["[object]", "[type]=point_light", "[light_type]=%s" % light["type"]]
        lines += ["[x]=%g" % light["pos"][0], "[y]=%g" % light["pos"][1], "[z]=%g" % light["pos"][2]]
        if light["type"] == "SPOT":
            lines += ["[light_Direction_%s]=%g" % (a, v) for a, v in zip("xyz", light["dir"])]
        if "diffuse_gb" in light:
            lines += ["[light_Diffuse_g]=%g" % light["diffuse_gb"][0], "[light_Diffuse_b]=%g" % light["diffuse_gb"][1]]
        if "ambient_gb" in light:
            lines += ["[light_Ambient_g]=%g" % light["ambient_gb"][0], "[light_Ambient_b]=%g" % light["ambient_gb"][1]]
        lines += ["[light_Range]=%g" % light["range"], "[/object]", ""]
    for mesh, pos in level.objects:
        lines += ["[object]", "[type]=static_mesh", "[name]=meshes\\%s" % mesh_files[mesh],
                  "[x]=%g" % pos[0], "[y]=%g" % pos[1], "[z]=%g" % pos[2], "[/object]"]
    return "\r\n".join(lines) + "\r\n"


def bench_bin(level, aa, rgb):
    """The scene for glref: little-endian, see bench/glref/scene_dump.h."""
    out = bytearray(b"VKB1")
    out += struct.pack("<III", WIDTH, HEIGHT, aa)
    out += struct.pack("<6f", *level.camera, *level.look)
    d, s, e = MATERIAL["diffuse"], MATERIAL["specular"], MATERIAL["emissive"]
    out += struct.pack("<I", len(level.meshes))
    for m in level.meshes:
        out += struct.pack("<II", len(m.positions), len(m.triangles) * 3)
        out += struct.pack("<4f3f3ff", *d, *s, *e, MATERIAL["power"])
        for p, n, uv in zip(m.positions, m.normals, m.uvs):
            out += struct.pack("<8f", *p, *n, *uv)
        for t in m.triangles:
            out += struct.pack("<3I", *t)
    out += struct.pack("<I", len(level.objects))
    for mesh, pos in level.objects:
        out += struct.pack("<I3f", mesh, *pos)
    out += struct.pack("<I", len(level.lights))
    for light in level.lights:
        dg, db = light.get("diffuse_gb", (2.0, 2.0))
        ag, ab = light.get("ambient_gb", (2.0, 2.0))
        # Red stays 2.0 whatever the level says (the level format's own rule).
        out += struct.pack("<I3f3f4f4ff", 1 if light["type"] == "POINT" else 2, *light["pos"], *light["dir"],
                           2.0, dg, db, 2.0, 2.0, ag, ab, 2.0, light["range"])
    out += struct.pack("<II", TEXTURE_SIZE, TEXTURE_SIZE)
    for i in range(TEXTURE_SIZE * TEXTURE_SIZE):
        out += rgb[i * 3:i * 3 + 3] + b"\xff"
    return bytes(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode, **({} if mode == "wb" else {"newline": ""})) as f:
        f.write(data)


def write_level(out, name, level, aa, rgb, texture, mesh_texts):
    folder = os.path.join(out, "%s-aa%d" % (name, aa))
    files = ["%s.x" % m.name for m in level.meshes]
    for f, text in zip(files, mesh_texts):
        write(os.path.join(folder, "meshes", f), text)
    write(os.path.join(folder, "textures", "tex.bmp"), texture)
    write(os.path.join(folder, "ini.txt"),
          "Benchmark level.\r\n[rezolution]=%dx%d\r\n[AAliasing]=%s\r\n" % (WIDTH, HEIGHT, "true" if aa else "false"))
    write(os.path.join(folder, "levels", "map_new.txt"), level_text(level, files))
    write(os.path.join(folder, "bench.bin"), bench_bin(level, aa, rgb))


def main(argv):
    if len(argv) < 2 or len(argv) > 3 or (len(argv) == 3 and argv[2] != "--tiny"):
        sys.stderr.write("usage: genlevels.py OUT [--tiny]\n")
        return 2
    out = argv[1]
    rgb = texture_rgb()
    texture = bmp(rgb)
    if len(argv) == 3:
        level = grid_level(True)
        write_level(out, "tiny", level, 0, rgb, texture, [x_text(m) for m in level.meshes])
        return 0
    for name, make in (("grid", lambda: grid_level(False)), ("objects", objects_level), ("lights", lights_level)):
        level = make()
        texts = [x_text(m) for m in level.meshes]
        for aa in (0, 4):
            write_level(out, name, level, aa, rgb, texture, texts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
