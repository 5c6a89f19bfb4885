#!/usr/bin/env python3
"""PSS of one or two /proc/PID/smaps files, by what is mapped.

  smaps_summary.py home-0.smaps [floor-0.smaps]

Groups mappings by file (anonymous memory by its kind: heap, stack, other),
sums their Pss, and prints the largest first; with a second file it prints
both columns and the difference.
"""
import collections
import os
import re
import sys

HEADER = re.compile(r'^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$')


def summarise(path):
    totals = collections.Counter()
    name = None
    with open(path) as smaps:
        for line in smaps:
            header = HEADER.match(line)
            if header:
                name = header.group(1).strip() or '[anonymous]'
                name = os.path.basename(name) if name.startswith('/') else name
                continue
            if line.startswith('Pss:') and name is not None:
                totals[name] += int(line.split()[1])
    return totals


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    first = summarise(sys.argv[1])
    second = summarise(sys.argv[2]) if len(sys.argv) == 3 else collections.Counter()
    names = sorted(set(first) | set(second), key=lambda n: first[n] - second[n], reverse=True)
    for name in names:
        if len(sys.argv) == 3:
            print(f'{first[name]:8d} {second[name]:8d} {first[name] - second[name]:+8d}  {name}')
        else:
            print(f'{first[name]:8d}  {name}')
    print(f'{sum(first.values()):8d} {sum(second.values()) if len(sys.argv) == 3 else "":>8}  total KiB')


if __name__ == '__main__':
    main()
