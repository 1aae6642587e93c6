#!/usr/bin/python3
"""pixel_probe.py SCREEN.xwd X Y W H: the median brightness (0 to 255) of a
rectangle of the virtual X server's frame buffer. A kit button's body is
half as bright when it is disabled, and a suit button nearly transparent, so
the median of a strip of its body tells whether it is lit."""
import statistics
import sys

from xwd_to_png import read_xwd


def main():
    x, y, w, h = (int(v) for v in sys.argv[2:6])
    width, height, rows = read_xwd(sys.argv[1], (x, y, w, h))
    values = []
    for row in rows:
        for i in range(0, len(row), 3):
            values.append((row[i] + row[i + 1] + row[i + 2]) // 3)
    print(int(statistics.median(values)) if values else 0)


if __name__ == "__main__":
    main()
