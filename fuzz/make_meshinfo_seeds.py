#!/usr/bin/env python3
"""usage: make_meshinfo_seeds.py [DIR]

Writes the meshinfo target's seed inputs to DIR (default fuzz/corpus/meshinfo): small .3ds
files built with the converter target's chunk builders, the whole input being the file: a
tetrahedron, a mesh between a light and a camera, two objects, a single point, a first object
far from its origin, and a file that is not a 3DS file."""
import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left beside the scripts
from make_converter_seeds import chunk, face_list, main_file, object_block, vertex_list  # noqa: E402
from seed_dir import seed_dir  # noqa: E402


def mesh(vertices, faces):
    return chunk(0x4100, vertex_list(vertices) + face_list(faces))


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    tetra = mesh([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])
    (out / 'tetrahedron').write_bytes(main_file(object_block('tetra', tetra)))
    light = object_block('lamp', chunk(0x4600, struct.pack('<3f', 1, 2, 3)))
    camera = object_block('cam', chunk(0x4700, struct.pack('<8f', *range(8))))
    (out / 'light_camera_mesh').write_bytes(main_file(light, object_block('t', tetra), camera))
    (out / 'two_objects').write_bytes(main_file(object_block('a', tetra), object_block('b', tetra)))
    point = mesh([(5, 5, 5)] * 3, [(0, 1, 2)])
    (out / 'single_point').write_bytes(main_file(object_block('p', point)))
    far = mesh([(9000, 9000, 9000), (9001, 9000, 9000), (9000, 9001, 9000)], [(0, 1, 2)])
    (out / 'far_from_origin').write_bytes(main_file(object_block('far', far)))
    (out / 'not_3ds').write_bytes(b'PK\x03\x04 not a 3ds file')


if __name__ == '__main__':
    main(seed_dir(__doc__, 'meshinfo'))
