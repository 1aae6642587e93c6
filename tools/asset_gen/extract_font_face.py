"""Copies one face out of an OpenType font collection into a font file of its own.

    extract_font_face.py COLLECTION "FAMILY NAME" OUTPUT

The face is the one whose family name (name ID 1) is FAMILY NAME. Its tables
are copied unchanged and the time stamps are kept, so the same collection
gives the same bytes.
"""
import os
import sys

from fontTools.ttLib import TTCollection, TTFont


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    collection, family, output = argv[1:]
    names = []
    with TTCollection(collection, lazy=True) as fonts:
        for number, font in enumerate(fonts):
            name = font["name"].getDebugName(1)
            names.append(name)
            if name == family:
                break
        else:
            sys.stderr.write("extract_font_face: no face %r in %s (found: %s)\n"
                             % (family, collection, ", ".join(names)))
            return 1
    face = TTFont(collection, fontNumber=number, lazy=True,
                  recalcTimestamp=False, recalcBBoxes=False)
    partial = output + ".part"
    face.save(partial, reorderTables=False)
    face.close()
    os.replace(partial, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
