#pragma once
// Shared pieces of the asset generators: writing pictures and archives of
// frames with the same bytes for the same input, a seeded random source and
// a fatal-error exit.
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace asset_gen {

// Prints "<tool>: <message>" to stderr and exits with status 1.
[[noreturn]] void fail(const QString& message);

// Creates the folder (and its parents) or fails.
void make_dir(const QString& path);

// Writes `image` as a PNG (straight alpha); fails on error.
void save_png(const QImage& image, const QString& path);

// Writes an archive of frames: entries "0.png", "1.png", ... stored
// uncompressed with a fixed time stamp, so equal frames give equal bytes.
void save_frame_archive(const std::vector<QImage>& frames, const QString& path);

// The tool's name in error messages.
void set_tool_name(const char* name);

// splitmix64: small, fast and the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, 1).
    double real();
    // Uniform in [lo, hi).
    double range(double lo, double hi) { return lo + (hi - lo) * real(); }
    // Uniform in [0, n).
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t state_;
};

}  // namespace asset_gen
