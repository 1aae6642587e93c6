// pixel_probe SCREEN.xwd X Y W H [X Y W H ...]: the mean brightness (0 to
// 255) of each rectangle of the virtual X server's frame buffer, one a line.
// A kit button's body is half as bright when it is disabled, and a suit
// button nearly transparent, so the mean over the button tells whether it is
// lit.
//
// pixel_probe --span SCREEN.xwd X Y W: the first and the last x of the row
// from X to X + W at Y whose pixels are nearly white (the faces of the hand's
// cards), or nothing when there is none.
//
// pixel_probe --png SCREEN.xwd OUT.png X Y W H: the rectangle as a PNG file
// (the tests' screenshots; xwd_to_png.py does the same by hand).
//
// pixel_probe --serve SCREEN.xwd: the same three, one request a line on
// standard input (see serve()).
//
// A pixel's brightness is (red + green + blue) / 3, a rectangle's the sum of
// its pixels' over their count (integer division both; an empty rectangle's
// is 0). The file is a ZPixmap XWD file of 24 or 32 bits per pixel, as
// xwd_to_png.py reads it; compiled because the tests take thousands of
// readings and an interpreter's start costs far more than a reading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

struct Screen {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint32_t width = 0, height = 0, bytes_per_line = 0, step = 0;
    bool little = true;
    std::uint32_t masks[3] = {0, 0, 0};
    int shifts[3] = {0, 0, 0};
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() {
        if (fd >= 0) close(fd);
    }
};

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask != 0 && ((mask >> s) & 1u) == 0) ++s;
    return s;
}

// Reads the header only: the rows a probe looks at are read as it needs them.
bool open_screen(const char* path, Screen& s) {
    s.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) return false;
    unsigned char header[100];
    if (pread(s.fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    std::uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = be32(header + 4 * i);
    s.width = h[4];
    s.height = h[5];
    s.little = h[7] == 0;
    s.bytes_per_line = h[12];
    s.step = h[11] / 8;
    if (s.step < 1 || s.step > 4 || s.bytes_per_line < std::uint64_t{s.width} * s.step) return false;
    for (int c = 0; c < 3; ++c) {
        s.masks[c] = h[14 + c];
        s.shifts[c] = shift_of(s.masks[c]);
    }
    s.offset = std::uint64_t{h[0]} + std::uint64_t{h[19]} * 12;
    return true;
}

// The red, green and blue of the pixels x0 <= x < x1 of row y, in `out`
// (fewer where the file ends early).
void row_rgb(const Screen& s, std::uint32_t y, std::uint32_t x0, std::uint32_t x1, std::vector<unsigned char>& out) {
    out.clear();
    if (x1 <= x0) return;
    std::vector<unsigned char> bytes(std::size_t{x1 - x0} * s.step);
    const std::uint64_t at = s.offset + std::uint64_t{y} * s.bytes_per_line + std::uint64_t{x0} * s.step;
    const ssize_t got = pread(s.fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (got <= 0) return;
    const std::size_t pixels = static_cast<std::size_t>(got) / s.step;
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < s.step; ++i) {
            const std::uint32_t byte = bytes[p * s.step + i];
            v |= s.little ? byte << (8 * i) : byte << (8 * (s.step - 1 - i));
        }
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<unsigned char>((v & s.masks[c]) >> s.shifts[c]));
    }
}

// The brightness of the pixels x0 <= x < x1 of row y, in `out`.
void row_brightness(const Screen& s, std::uint32_t y, std::uint32_t x0, std::uint32_t x1, std::vector<unsigned>& out) {
    std::vector<unsigned char> rgb;
    row_rgb(s, y, x0, x1, rgb);
    out.clear();
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back((unsigned{rgb[i]} + rgb[i + 1] + rgb[i + 2]) / 3);
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xffu));
}

void chunk(std::string& out, const char* kind, const std::string& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(kind, 4) + body;
    out += typed;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// Writes the rectangle r as an 8-bit RGB PNG.
bool write_png(const Screen& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, const char* path) {
    const std::uint32_t w = x1 - x0, h = y1 - y0;
    std::string raw;
    raw.reserve((std::size_t{w} * 3 + 1) * h);
    std::vector<unsigned char> rgb;
    for (std::uint32_t y = y0; y < y1; ++y) {
        row_rgb(s, y, x0, x1, rgb);
        rgb.resize(std::size_t{w} * 3, 0);
        raw.push_back('\0');
        raw.append(rgb.begin(), rgb.end());
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(packed_size);
    std::string header;
    put32(header, w);
    put32(header, h);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

// A rectangle clipped to the screen (negative corners to 0).
struct Span {
    std::uint32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};
Span clip(const Screen& s, long x, long y, long w, long h) {
    const long x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    auto end = [](long from, long len, long limit) {
        const long e = from + len;
        return e > limit ? limit : (e < from ? from : e);
    };
    const long x1 = end(x0, w, s.width), y1 = end(y0, h, s.height);
    return {static_cast<std::uint32_t>(x0 > x1 ? x1 : x0), static_cast<std::uint32_t>(y0 > y1 ? y1 : y0),
            static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)};
}

bool number(const char* text, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

int usage() {
    std::fputs("usage: pixel_probe SCREEN.xwd X Y W H [X Y W H ...]\n"
               "       pixel_probe --span SCREEN.xwd X Y W\n"
               "       pixel_probe --png SCREEN.xwd OUT.png X Y W H\n"
               "       pixel_probe --serve SCREEN.xwd\n",
               stderr);
    return 2;
}

bool numbers_of(const std::vector<std::string>& words, std::size_t from, std::vector<long>& out) {
    out.clear();
    for (std::size_t i = from; i < words.size(); ++i) {
        long n;
        if (!number(words[i].c_str(), n)) return false;
        out.push_back(n);
    }
    return true;
}

// The mean brightness of each rectangle (X Y W H in `v`), separated by `sep`.
std::string means(const Screen& screen, const std::vector<long>& v, char sep) {
    std::string out;
    std::vector<unsigned> row;
    for (std::size_t k = 0; k + 3 < v.size(); k += 4) {
        const Span r = clip(screen, v[k], v[k + 1], v[k + 2], v[k + 3]);
        std::uint64_t sum = 0, count = 0;
        for (std::uint32_t y = r.y0; y < r.y1; ++y) {
            row_brightness(screen, y, r.x0, r.x1, row);
            for (const unsigned b : row) sum += b;
            count += row.size();
        }
        if (!out.empty()) out += sep;
        out += std::to_string(count ? sum / count : 0);
    }
    return out;
}

// "FIRST LAST" of the nearly white pixels of the row X Y W (`v`), or "".
std::string white_span(const Screen& screen, const std::vector<long>& v) {
    const Span r = clip(screen, v[0], v[1], v[2], 1);
    long first = -1, last = -1;
    std::vector<unsigned> row;
    for (std::uint32_t y = r.y0; y < r.y1; ++y) {
        row_brightness(screen, y, r.x0, r.x1, row);
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] > 235) {
                if (first < 0) first = static_cast<long>(r.x0 + i);
                last = static_cast<long>(r.x0 + i);
            }
    }
    return first >= 0 ? std::to_string(first) + " " + std::to_string(last) : std::string{};
}

// --serve: one request a line on standard input, one answer a line on
// standard output, so that a script takes thousands of readings from one
// process: "mean X Y W H [X Y W H ...]" (the means, separated by spaces),
// "span X Y W" (FIRST LAST, or an empty line) and "png OUT.png X Y W H"
// ("ok"); a request it cannot answer gets "error ...". The screen file is
// opened afresh for each request. The server ends at the end of its input
// or with the process that started it.
int serve(const char* path) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        std::vector<std::string> words;
        for (char* w = std::strtok(line, " \t\r\n"); w; w = std::strtok(nullptr, " \t\r\n")) words.emplace_back(w);
        std::string answer;
        std::vector<long> v;
        Screen screen;
        if (words.empty()) {
            answer = "error: empty request";
        } else if (!open_screen(path, screen)) {
            answer = "error: cannot read the screen";
        } else if (words[0] == "mean" && words.size() >= 5 && (words.size() - 1) % 4 == 0 && numbers_of(words, 1, v)) {
            answer = means(screen, v, ' ');
        } else if (words[0] == "span" && words.size() == 4 && numbers_of(words, 1, v)) {
            answer = white_span(screen, v);
        } else if (words[0] == "png" && words.size() == 6 && numbers_of(words, 2, v)) {
            const Span r = clip(screen, v[0], v[1], v[2], v[3]);
            answer = write_png(screen, r.x0, r.y0, r.x1, r.y1, words[1].c_str()) ? "ok" : "error: cannot write";
        } else {
            answer = "error: unknown request";
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--serve") {
        if (argc != 3) return usage();
        return serve(argv[2]);
    }
    if (argc >= 2 && std::string(argv[1]) == "--png") {
        long v[4];
        if (argc != 8 || !number(argv[4], v[0]) || !number(argv[5], v[1]) || !number(argv[6], v[2]) ||
            !number(argv[7], v[3]))
            return usage();
        Screen screen;
        if (!open_screen(argv[2], screen)) {
            std::fprintf(stderr, "pixel_probe: cannot read %s\n", argv[2]);
            return 1;
        }
        const Span r = clip(screen, v[0], v[1], v[2], v[3]);
        if (!write_png(screen, r.x0, r.y0, r.x1, r.y1, argv[3])) {
            std::fprintf(stderr, "pixel_probe: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<long> v;
    if (argc >= 2 && words[0] == "--span") {
        if (argc != 6 || !numbers_of(words, 2, v)) return usage();
        Screen screen;
        if (!open_screen(argv[2], screen)) {
            std::fprintf(stderr, "pixel_probe: cannot read %s\n", argv[2]);
            return 1;
        }
        const std::string span = white_span(screen, v);
        if (!span.empty()) std::printf("%s\n", span.c_str());
        return 0;
    }
    if (argc < 6 || (argc - 2) % 4 != 0 || !numbers_of(words, 1, v)) return usage();
    Screen screen;
    if (!open_screen(argv[1], screen)) {
        std::fprintf(stderr, "pixel_probe: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", means(screen, v, '\n').c_str());
    return 0;
}
