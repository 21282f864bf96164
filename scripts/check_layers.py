#!/usr/bin/env python3
"""Checks the includes of src/ against the layer table of src/CMakeLists.txt.

Usage: check_layers.py SRC_DIR --layer "folder:lower1,lower2" ... [--exception "folder>lower" ...]

Every file in a folder of SRC_DIR may include, by a path "x/...", only files of its own
folder and of the folders its table entry names. Exits 1 naming each include that goes
against the table, each folder that has no entry and each entry naming a folder that is
not below it (an exception allows one such name)."""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('src')
    ap.add_argument('--layer', action='append', default=[])
    ap.add_argument('--exception', action='append', default=[])
    a = ap.parse_args()

    problems = []
    allowed = {}
    for entry in a.layer:
        folder, _, lower = entry.partition(':')
        names = [n for n in lower.split(',') if n]
        for n in names:
            if n not in allowed and f'{folder}>{n}' not in a.exception:
                problems.append(f'table: {folder} names {n}, which is not below it')
        allowed[folder] = set(names)

    folders = sorted(d for d in os.listdir(a.src) if os.path.isdir(os.path.join(a.src, d)))
    for folder in folders:
        if folder not in allowed:
            problems.append(f'table: src/{folder} has no entry')
            continue
        for dirpath, _, files in os.walk(os.path.join(a.src, folder)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target == folder or target not in folders or target in allowed[folder]:
                            continue
                        rel = os.path.relpath(path, a.src)
                        problems.append(f'src/{rel}:{number}: {folder} may not include {target}/ ({line.strip()})')

    for p in problems:
        print(p)
    print(f'{"FAIL" if problems else "ok"}: {len(folders)} folders, {len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
