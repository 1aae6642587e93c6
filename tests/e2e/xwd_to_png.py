#!/usr/bin/python3
"""xwd_to_png.py SCREEN.xwd OUT.png [X Y W H]: one frame of the virtual X
server's frame buffer (a ZPixmap XWD file, 24 or 32 bits per pixel) as a PNG,
optionally cropped to a rectangle."""
import struct
import sys
import zlib


def read_xwd(path, crop=None):
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, _version, _fmt, _depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14], header[15], header[16]
    ncolors = header[19]
    offset = header_size + ncolors * 12
    pixels = data[offset:offset + bytes_per_line * height]
    step = bits_per_pixel // 8
    endian = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    fmt = endian + ("I" if step == 4 else "")
    x0, y0, w, h = crop or (0, 0, width, height)
    x0, y0 = max(0, x0), max(0, y0)
    w, h = min(w, width - x0), min(h, height - y0)
    rows = []
    for y in range(y0, y0 + h):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        out = bytearray()
        for x in range(x0, x0 + w):
            chunk = line[x * step:(x + 1) * step]
            if step == 4:
                (v,) = struct.unpack(fmt, chunk)
            else:
                v = int.from_bytes(chunk, "little" if byte_order == 0 else "big")
            out += bytes(((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs))
        rows.append(bytes(out))
    return w, h, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def main():
    crop = tuple(int(v) for v in sys.argv[3:7]) if len(sys.argv) == 7 else None
    width, height, rows = read_xwd(sys.argv[1], crop)
    write_png(sys.argv[2], width, height, rows)


if __name__ == "__main__":
    main()
