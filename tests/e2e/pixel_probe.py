#!/usr/bin/python3
"""pixel_probe.py SCREEN.xwd X Y W H [X Y W H ...]: the mean brightness (0 to
255) of each rectangle of the virtual X server's frame buffer, one a line. A
kit button's body is half as bright when it is disabled, and a suit button
nearly transparent, so the mean over the button tells whether it is lit.

pixel_probe.py --span SCREEN.xwd X Y W: the first and the last x of the row
from X to X + W at Y whose pixels are nearly white (the faces of the hand's
cards), or nothing when there is none."""
import sys

from xwd_to_png import read_xwd


def brightness(row, i):
    return (row[i] + row[i + 1] + row[i + 2]) // 3


def main():
    if sys.argv[1] == "--span":
        x, y, w = (int(v) for v in sys.argv[3:6])
        _width, _height, rows = read_xwd(sys.argv[2], (x, y, w, 1))
        xs = [x + i // 3 for i in range(0, len(rows[0]), 3) if brightness(rows[0], i) > 235] if rows else []
        if xs:
            print(xs[0], xs[-1])
        return
    numbers = [int(v) for v in sys.argv[2:]]
    for k in range(0, len(numbers) - 3, 4):
        _width, _height, rows = read_xwd(sys.argv[1], tuple(numbers[k:k + 4]))
        values = [brightness(row, i) for row in rows for i in range(0, len(row), 3)]
        print(sum(values) // len(values) if values else 0)


if __name__ == "__main__":
    main()
