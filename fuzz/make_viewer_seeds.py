#!/usr/bin/env python3
"""usage: make_viewer_seeds.py [DIR]

Writes the viewer target's seed inputs to DIR (default fuzz/corpus/viewer): a one-face object
and a small cube over a patterned picture, in the target's layout (angle byte, u32 length of
test.kvx, test.kvx, my1.scx)."""
import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left beside the scripts
from seed_dir import seed_dir  # noqa: E402


def fixed_mul(p, q):
    v = (p * q) >> 8
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def object_image(faces, vertices):
    out = struct.pack('<HH', len(faces), len(vertices))
    for a, b, c in faces:
        out += struct.pack('<IIII', a, b, c, 0)
    for x, y, z, nx, ny, nz in vertices:
        out += struct.pack('<8h', x, y, z, fixed_mul(x, z), nx, ny, nz, fixed_mul(nx, nz))
        out += bytes(8)
    return out


def picture():
    palette = bytes(v for c in range(256) for v in (c & 63, (c >> 1) & 63, 63 - (c & 63)))
    pixels = bytes((x * 3 + y * 7) & 255 for y in range(256) for x in range(256))
    return b'PREAMBLE..' + palette + pixels


def cube(half):
    vertices = []
    for x in (-half, half):
        for y in (-half, half):
            for z in (-half, half):
                n = 147
                vertices.append((x, y, z, n if x > 0 else -n, n if y > 0 else -n, n if z > 0 else -n))
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    faces = []
    for a, b, c, d in quads:
        faces += [(a, b, c), (a, c, d)]
    return faces, vertices


def seed(angle, kvx, scx):
    return bytes([angle]) + struct.pack('<I', len(kvx)) + kvx + scx


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    one = object_image([(0, 1, 2)], [(0, 0, 0, 0, 0, 256), (256, 0, 0, 0, 0, 256), (0, 256, 0, 0, 0, 256)])
    (out / 'one_face').write_bytes(seed(0, one, picture()))
    faces, vertices = cube(12000)
    (out / 'cube').write_bytes(seed(0x35, object_image(faces, vertices), picture()))
    faces, vertices = cube(30000)  # beyond the projection limits at some angles
    (out / 'big_cube').write_bytes(seed(0x81, object_image(faces, vertices), picture()[:900]))


if __name__ == '__main__':
    main(seed_dir(__doc__, 'viewer'))
