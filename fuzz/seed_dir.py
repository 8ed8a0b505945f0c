"""The command line the seed scripts share: `NAME [DIR]`, DIR being the target's committed
corpus unless given. --help or -h alone prints the script's usage, its docstring."""
import sys
from pathlib import Path


def seed_dir(doc, target):
    args = sys.argv[1:]
    if args in (['--help'], ['-h']):
        print(doc.strip())
        sys.exit(0)
    if len(args) > 1:
        print(doc.strip(), file=sys.stderr)
        sys.exit(2)
    return Path(args[0]) if args else Path(__file__).parent / 'corpus' / target
