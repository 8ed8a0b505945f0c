#!/usr/bin/env python3
"""usage: make_converter_seeds.py [DIR]

Writes the converter target's seed inputs to DIR (default fuzz/corpus/converter): small .3ds
files built chunk by chunk (byte 0 of each input picks the scale argument, so it comes first)."""
import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing left beside the scripts
from seed_dir import seed_dir  # noqa: E402


def chunk(cid, payload=b''):
    return struct.pack('<HI', cid, 6 + len(payload)) + payload


def vertex_list(vertices):
    return chunk(0x4110, struct.pack('<H', len(vertices)) + b''.join(struct.pack('<3f', *v) for v in vertices))


def face_list(faces, tail=b''):
    return chunk(0x4120, struct.pack('<H', len(faces)) + b''.join(struct.pack('<4H', *f, 0) for f in faces) + tail)


def object_block(name, *subchunks):
    return chunk(0x4000, name.encode() + b'\0' + b''.join(subchunks))


def main_file(*blocks):
    return chunk(0x4D4D, chunk(0x0002, struct.pack('<I', 3)) + chunk(0x3D3D, b''.join(blocks)))


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    tetra_v = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
    tetra_f = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
    mesh = chunk(0x4100, vertex_list(tetra_v) + face_list(tetra_f, chunk(0x4130, b'mat\0' + struct.pack('<H', 0))))
    (out / 'tetrahedron').write_bytes(b'\x00' + main_file(object_block('tetra', mesh)))
    light = object_block('lamp', chunk(0x4600, struct.pack('<3f', 1, 2, 3)))
    camera = object_block('cam', chunk(0x4700, struct.pack('<8f', *range(8))))
    (out / 'light_camera_mesh').write_bytes(b'\x01' + main_file(light, object_block('t', mesh), camera))
    (out / 'two_objects').write_bytes(b'\x02' + main_file(object_block('a', mesh), object_block('b', mesh)))
    (out / 'not_3ds').write_bytes(b'\x00' + b'PK\x03\x04 not a 3ds file')


if __name__ == '__main__':
    main(seed_dir(__doc__, 'converter'))
