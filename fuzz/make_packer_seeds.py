#!/usr/bin/env python3
"""usage: make_packer_seeds.py [DIR]

Writes the packer target's seed inputs to DIR (default fuzz/corpus/packer): small mesh files
("zarvok.dcc" contents)."""
import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left beside the scripts
from seed_dir import seed_dir  # noqa: E402


def mesh_object(faces, vertices):
    out = struct.pack('<HH', len(faces), len(vertices))
    for a, b, c in faces:
        out += struct.pack('<3H3h', a, b, c, 0, 0, 256)
    for v in vertices:
        out += struct.pack('<6h', *v)
    return out


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    one = mesh_object([(2, 1, 0)], [(200, 0, 300, -200, 0, 300), (0, 256, 0, 0, 256, 0), (256, 0, 0, 256, 0, 0)])
    (out / 'one_face').write_bytes(one)
    (out / 'two_objects').write_bytes(one + mesh_object([(0, 1, 2), (1, 2, 3)], [(1, 2, 3, 4, 5, 6)] * 4))
    (out / 'empty_object').write_bytes(mesh_object([], []))


if __name__ == '__main__':
    main(seed_dir(__doc__, 'packer'))
