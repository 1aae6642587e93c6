// Synthesizes the sound effects and the background music as Ogg Vorbis:
//   make_sounds SOUND_DIR BGMUSIC_DIR
// SOUND_DIR gets "deal.ogg", "call.ogg", "anti_call.ogg", "won.ogg",
// "lost.ogg", "level_up.ogg", "tractor.ogg", "flush.ogg" and "play_card.ogg";
// BGMUSIC_DIR gets "bg_music.ogg", a calm 48 s piece that loops seamlessly.
// Every random source is seeded and the stream serial numbers are fixed, so
// the same build gives the same bytes.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Seconds become samples, filter cut-offs become coefficients and the encoder is set up all from
// this one rate. The delay lengths in reverb() are plain sample counts, so a new rate would change
// the sound of the room.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Exits at once, so callers need no error path after it. A file that was being written stays
// behind incomplete.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_sounds: %s\n", message.c_str());
    std::exit(1);
}

// splitmix64, as the picture generators use.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    double noise() {  // uniform in [-1, 1)
        // The state moves by an odd constant, so it runs through all 2^64 values before repeating;
        // the lines below only scramble a copy of it.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly and 9007199254740992 is 2^53, so z = 0 gives -1 and
        // the largest z stays just below 1.
        return double(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state_;
};

// Note 69 is 440 Hz and 12 steps double it, so 81 gives 880 Hz.
double midi(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }
// Rounds to the nearest sample: 0.002 s is 88.2 and becomes 88. Times must not be negative,
// because the result is unsigned.
std::size_t at(double seconds) { return std::size_t(std::lround(seconds * kRate)); }

// A mono track. Writes past the end grow it, or with `wrap` fold back to the
// start, for pieces that loop.
struct Track {
    std::vector<double> s;
    std::size_t loop = 0;  // loop length in samples, 0 for none

    // `s` is declared before `loop`, so it already has its size when `loop` reads it; swapping the
    // two fields would break this.
    explicit Track(double seconds, bool wrap = false) : s(at(seconds), 0.0), loop(wrap ? s.size() : 0) {}
    // Adds to what is there rather than replacing it, so voices mix in whatever order they are
    // called.
    void add(std::size_t i, double v) {
        if (loop) {
            // With a loop of 35280 samples (0.8 s), a write to 35300 lands on sample 20, so a
            // note's end sounds under the start of the next turn.
            s[i % loop] += v;
            return;
        }
        // The length given to the constructor is therefore a minimum, and a voice that rings
        // longer extends the sound.
        if (i >= s.size()) s.resize(i + 1, 0.0);
        s[i] += v;
    }
};

// ----- voices ----------------------------------------------------------------

struct Partial {
    // `ratio` multiplies the note's frequency and `gain` is relative to the strike's amplitude.
    // `decay` must not be zero, as strike() divides by it.
    double ratio, gain, decay;  // decay: seconds to fall by 1/e
};

// A struck tone: partials with their own exponential decays and a short attack.
void strike(Track& t, double start, double freq, double amp, const std::vector<Partial>& partials,
            double length, double attack = 0.004) {
    const std::size_t first = at(start), n = at(length);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = double(i) / kRate;
        // A straight rise from zero over `attack` seconds, so the tone doesn't start with a jump.
        const double env = std::min(1.0, time / attack);
        double v = 0;
        for (const Partial& p : partials)
            v += p.gain * std::exp(-time / p.decay) * std::sin(2 * kPi * freq * p.ratio * time);
        // Fade the last 10 ms so a cut tail never clicks.
        const double tail = std::min(1.0, double(n - i) / (0.01 * kRate));
        t.add(first + i, amp * env * tail * v);
    }
}

// The upper partials are not whole multiples of the note and die sooner, so a bright, metallic
// start settles into the plain note. After the default 1.2 s the lowest partial is still at about
// 11% (e^(-1.2/0.55)), which is why strike() has to fade the tail.
void bell(Track& t, double start, double note, double amp, double length = 1.2) {
    strike(t, start, midi(note), amp,
           {{1, 1.0, 0.55}, {2.0, 0.45, 0.3}, {3.01, 0.22, 0.18}, {4.2, 0.12, 0.1}, {5.43, 0.06, 0.07}}, length);
}

// The highest partial lasts only about 20 ms, so the attack is halved to 2 ms to leave more of it
// audible.
void marimba(Track& t, double start, double note, double amp, double length = 0.6) {
    strike(t, start, midi(note), amp, {{1, 1.0, 0.22}, {3.93, 0.28, 0.05}, {9.8, 0.06, 0.02}}, length, 0.002);
}

// Whole-number partials give a smooth harmonic tone. The lowest one decays over 1.1 s, so `length`
// mostly decides where the note stops.
void soft_piano(Track& t, double start, double note, double amp, double length) {
    strike(t, start, midi(note), amp, {{1, 1.0, 1.1}, {2, 0.3, 0.5}, {3, 0.1, 0.3}, {4, 0.04, 0.2}}, length, 0.008);
}

// Plucked string (Karplus-Strong) with a seeded excitation.
void pluck(Track& t, double start, double note, double amp, double length, std::uint64_t seed,
           double brightness = 0.5) {
    const double freq = midi(note);
    // The delay line holds one period of the wave, so its length sets the pitch: note 69 needs
    // 100.2 samples and gets 100. At least two are needed so that a sample and its neighbour are
    // different cells.
    const std::size_t period = std::max<std::size_t>(2, std::size_t(std::lround(kRate / freq)));
    std::vector<double> line(period);
    Rng rng(seed);
    double smooth = 0;
    for (double& v : line) {
        // One-pole low-pass over the noise: a `brightness` of 1 keeps the raw noise, and smaller
        // values lean on the previous value and give a duller pluck.
        smooth = smooth * (1 - brightness) + rng.noise() * brightness;
        v = smooth;
    }
    const std::size_t first = at(start), n = at(length);
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = (k + 1) % period;
        // The sample is read before its cell is overwritten with the average of itself and its
        // neighbour. Averaging wears down the high frequencies on each turn, and the factor 0.996
        // makes the whole string fade, to about 67% after 100 turns.
        const double out = line[k];
        line[k] = 0.996 * 0.5 * (line[k] + line[next]);
        k = next;
        // A 2 ms rise and a 20 ms fall, since the string may still be ringing when `length` runs
        // out.
        const double env = std::min(1.0, double(i) / (0.002 * kRate)) * std::min(1.0, double(n - i) / (0.02 * kRate));
        t.add(first + i, amp * env * out);
    }
}

// A soft sustained chord voice: two detuned triangles with slow edges.
void pad(Track& t, double start, double note, double amp, double length, double attack = 0.8,
         double release = 1.2) {
    const double f = midi(note);
    // The release comes on top of `length`, so a pad sounds longer than asked and overlaps the
    // chord that follows.
    const std::size_t first = at(start), n = at(length + release);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = double(i) / kRate;
        double env = std::min(1.0, time / attack);
        // Falls in a straight line from the end of `length` to zero at the last sample; the max()
        // keeps rounding from taking it below zero.
        if (time > length) env *= std::max(0.0, 1 - (time - length) / release);
        // Flattens both ends of the ramps so that level changes have no corners: 0.25 becomes
        // 0.156, while 0, 0.5 and 1 stay put.
        env = env * env * (3 - 2 * env);  // smooth step
        // asin(sin(x)) folds a growing phase into straight ramps between -pi/2 and pi/2, and 2/pi
        // scales these to -1..1.
        auto tri = [](double phase) { return 2 / kPi * std::asin(std::sin(phase)); };
        // The two triangles lie 0.3% below and above the note, so they drift in and out of step:
        // at 200 Hz they beat 1.2 times a second.
        const double v = 0.5 * tri(2 * kPi * f * 0.997 * time) + 0.5 * tri(2 * kPi * f * 1.003 * time) +
                         0.15 * std::sin(2 * kPi * f * 2 * time);
        t.add(first + i, amp * env * v);
    }
}

void bass(Track& t, double start, double note, double amp, double length) {
    const double f = midi(note);
    const std::size_t first = at(start), n = at(length);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = double(i) / kRate;
        // 20 ms rise, slow decay and a 50 ms closing fade. A 1.5 s note is still at about 34% when
        // it ends, so without the fade it would click.
        const double env = std::min(1.0, time / 0.02) * std::exp(-time / 1.4) * std::min(1.0, double(n - i) / (0.05 * kRate));
        const double v = std::sin(2 * kPi * f * time) + 0.25 * std::sin(4 * kPi * f * time);
        t.add(first + i, amp * env * v);
    }
}

// Filtered noise: a band between two one-pole filters, shaped by an
// attack/decay envelope.
void noise_burst(Track& t, double start, double length, double amp, double low_cut, double high_cut, double attack,
                 double decay, std::uint64_t seed) {
    Rng rng(seed);
    // Per-sample memory of each filter; the nearer to 1, the lower its cut-off. 1400 Hz gives
    // about 0.82.
    const double a_hp = std::exp(-2 * kPi * low_cut / kRate);
    const double a_lp = std::exp(-2 * kPi * high_cut / kRate);
    double lp = 0, hp_prev_in = 0, hp = 0;
    const std::size_t first = at(start), n = at(length);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = double(i) / kRate;
        const double x = rng.noise();
        // The high-pass reacts to the change since the previous input, so `hp_prev_in` may be
        // updated only after this line. Its output then feeds the low-pass.
        hp = a_hp * (hp + x - hp_prev_in);
        hp_prev_in = x;
        lp = (1 - a_lp) * hp + a_lp * lp;
        // There is no closing fade, so `length` should span several decays: 0.09 s with a decay of
        // 0.018 s ends at e^-5, below 1%.
        const double env = std::min(1.0, time / attack) * std::exp(-time / decay);
        t.add(first + i, amp * env * lp);
    }
}

void thump(Track& t, double start, double freq, double amp, double decay) {
    // Six decays bring the level down to about 0.25%, so the end needs no fade.
    const std::size_t first = at(start), n = at(decay * 6);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = double(i) / kRate;
        const double f = freq * (1 + 0.6 * std::exp(-time / 0.01));  // a little pitch drop
        t.add(first + i, amp * std::min(1.0, time / 0.001) * std::exp(-time / decay) * std::sin(2 * kPi * f * time));
    }
}

// Noise through a resonant band-pass whose centre sweeps from f0 to f1.
void whoosh(Track& t, double start, double length, double amp, double f0, double f1, std::uint64_t seed) {
    Rng rng(seed);
    double low = 0, band = 0;
    const std::size_t first = at(start), n = at(length);
    for (std::size_t i = 0; i < n; ++i) {
        const double u = double(i) / double(n);
        // Moves by equal ratios rather than equal steps, as pitch is heard: from 500 to 6000 Hz
        // the halfway point is about 1732 Hz. Both ends must be above zero.
        const double fc = f0 * std::pow(f1 / f0, u);
        // Tuning coefficient of a state-variable filter, about 0.83 at 6000 Hz. This kind of
        // filter becomes unstable when the centre gets too high for the sample rate, so sweeps
        // should not go much further up.
        const double f = 2 * std::sin(kPi * fc / kRate);
        // Used as damping: a smaller value narrows the band and makes it ring more.
        const double q = 0.35;
        const double x = rng.noise();
        // The order matters: `low` takes the previous `band`, `high` the new `low`, and `band` is
        // updated last.
        low += f * band;
        const double high = x - low - q * band;
        band += f * high;
        // A single hump that peaks at about 43% of the length and reaches zero at 87%, leaving the
        // rest silent.
        const double env = std::sin(kPi * std::min(1.0, u * 1.15));
        t.add(first + i, amp * std::max(0.0, env) * band);
    }
}

// ----- effects on whole tracks -----------------------------------------------

// Schroeder reverberator; `passes` > 1 runs a looped track through it again
// so its tail continues across the loop point.
std::vector<double> reverb(const std::vector<double>& in, double wet, double room, int spread, int passes = 1) {
    // Unequal lengths keep the echoes of the four combs from falling together. `spread` shifts
    // them all, so two channels with different values get different tails and the room sounds
    // wide.
    const std::array<int, 4> comb_len = {1557 + spread, 1617 + spread, 1491 + spread, 1422 + spread};
    const std::array<int, 2> ap_len = {225 + spread / 2, 556 + spread / 2};
    std::array<std::vector<double>, 4> combs;
    std::array<double, 4> damp_state{};
    std::array<std::size_t, 4> ci{};
    for (std::size_t c = 0; c < 4; ++c) combs[c].assign(std::size_t(comb_len[c]), 0.0);
    std::array<std::vector<double>, 2> aps;
    std::array<std::size_t, 2> ai{};
    for (std::size_t a = 0; a < 2; ++a) aps[a].assign(std::size_t(ap_len[a]), 0.0);
    std::vector<double> out(in.size());
    const double damp = 0.3;
    // The delay lines and their positions are not reset between passes. The second pass starts
    // with the ringing of the track's end and overwrites `out`, so the end's tail is heard under
    // the beginning. With one pass, whatever rings beyond the input's length is cut off.
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double x = in[i] * 0.2;
            double sum = 0;
            for (std::size_t c = 0; c < 4; ++c) {
                // The oldest sample is read before its cell is refilled. What goes back is
                // low-passed by `damp`, so high notes die away first, and scaled by `room`, which
                // must stay below 1 or the echoes would never fade.
                const double y = combs[c][ci[c]];
                damp_state[c] = y * (1 - damp) + damp_state[c] * damp;
                combs[c][ci[c]] = x + damp_state[c] * room;
                ci[c] = (ci[c] + 1) % combs[c].size();
                sum += y;
            }
            for (std::size_t a = 0; a < 2; ++a) {
                // Two short delays in series, each feeding back half of its output, break the
                // combs' regular echoes into a denser tail.
                const double b = aps[a][ai[a]];
                aps[a][ai[a]] = sum + b * 0.5;
                sum = b - sum;
                ai[a] = (ai[a] + 1) % aps[a].size();
            }
            out[i] = in[i] + wet * sum;
        }
    }
    return out;
}

double peak(const std::vector<double>& s) {
    double p = 0;
    for (double v : s) p = std::max(p, std::abs(v));
    return p;
}

// Loudest 50 ms stretch, as RMS.
double loudness(const std::vector<double>& s) {
    const std::size_t w = at(0.05);
    double sum = 0, best = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        sum += s[i] * s[i];
        // Drops the sample that has just left the window of 2205, so the sum is updated in one
        // step instead of being added up again at each position.
        if (i >= w) sum -= s[i - w] * s[i - w];
        best = std::max(best, sum);
    }
    // A track shorter than the window is averaged over its own length, and the inner max() avoids
    // dividing by zero for an empty one, which yields 0.
    return std::sqrt(best / double(std::min(w, std::max<std::size_t>(s.size(), 1))));
}

// Scales to the target loudness, keeping the peak at most 0.84 (-1.5 dBFS).
void normalise(std::vector<std::vector<double>*> channels, double target) {
    // The loudest channel decides and all channels share one gain, so the stereo balance is kept.
    double loud = 0, top = 0;
    for (auto* c : channels) {
        loud = std::max(loud, loudness(*c));
        top = std::max(top, peak(*c));
    }
    if (loud <= 0) fail("silent track");
    // The smaller gain wins. With a target of 0.16, a loudness of 0.08 asks for 2.0, but a peak of
    // 0.5 allows only 1.68, so the track ends up quieter than the target.
    const double gain = std::min(target / loud, 0.84 / top);
    for (auto* c : channels)
        for (double& v : *c) v *= gain;
}

void fade_edges(std::vector<double>& s, double in_s, double out_s) {
    // Limited to the track's length so that short tracks are not indexed out of range. The
    // outermost sample on each side becomes exactly zero.
    const std::size_t a = std::min(s.size(), at(in_s)), b = std::min(s.size(), at(out_s));
    for (std::size_t i = 0; i < a; ++i) s[i] *= double(i) / double(a);
    for (std::size_t i = 0; i < b; ++i) s[s.size() - 1 - i] *= double(i) / double(b);
}

// ----- Ogg Vorbis ------------------------------------------------------------

void write_ogg(const std::filesystem::path& path, const std::vector<std::vector<double>>& channels, float quality,
               int serial, const char* title) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Must come before vorbis_analysis_init(), which builds the encoder state from `vi`.
    if (vorbis_encode_init_vbr(&vi, long(channels.size()), kRate, quality) != 0) fail("encoder set-up failed");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) fail("cannot write " + path.string());
    auto write_page = [&](const ogg_page& page) {
        if (std::fwrite(page.header, 1, std::size_t(page.header_len), out) != std::size_t(page.header_len) ||
            std::fwrite(page.body, 1, std::size_t(page.body_len), out) != std::size_t(page.body_len))
            fail("cannot write " + path.string());
    };
    ogg_packet header, header_comm, header_code;
    // A decoder needs these three headers, in this order, before any audio.
    vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &header_comm);
    ogg_stream_packetin(&os, &header_code);
    // Flushing forces the headers out even though they don't fill a page, so that the audio starts
    // on a fresh one, as the format requires.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) write_page(page);

    // The first channel sets the length for all, so there must be at least one channel and none
    // may be shorter.
    const std::size_t frames = channels[0].size();
    const std::size_t chunk = 4096;
    ogg_packet packet;
    bool end = false;
    for (std::size_t pos = 0; !end;) {
        const std::size_t n = std::min(chunk, frames - pos);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input is over; it then releases what
            // it still holds and marks the last packet. The loop ends on the page carrying that
            // mark, not when the samples run out.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (std::size_t c = 0; c < channels.size(); ++c)
                for (std::size_t i = 0; i < n; ++i) buffer[c][i] = float(channels[c][pos + i]);
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        // One chunk may complete no block, one or several, so blocks are drained until the encoder
        // wants more input.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here because the bitrate manager collects the block and hands out
            // packets below.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (!end && ogg_stream_pageout(&os, &page) != 0) {
                    write_page(page);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
    }
    // Torn down in reverse order of set-up, since the block and the encoder state refer to `vi`.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // Closing writes out buffered data, so a full disk may show up only here.
    if (std::fclose(out) != 0) fail("cannot write " + path.string());
}

// ----- the effects -----------------------------------------------------------

constexpr double kEffectLoudness = 0.16;  // about -16 dBFS over the loudest 50 ms

// Uses both `seed` and `seed + 1`, so callers should space their seeds by at least two; deal()
// steps by seven.
void card_flick(Track& t, double start, std::uint64_t seed, double gain = 1.0) {
    noise_burst(t, start, 0.09, 0.9 * gain, 1400, 7000, 0.001, 0.018, seed);
    noise_burst(t, start + 0.004, 0.12, 0.35 * gain, 300, 2200, 0.004, 0.035, seed + 1);
    thump(t, start, 190, 0.25 * gain, 0.015);
}

std::vector<double> deal() {
    // Four cards dealt one after another; the file loops while dealing.
    Track t(0.8, true);
    const double gains[] = {1.0, 0.85, 0.95, 0.8};
    // Flicks start at 0.005, 0.205, 0.405 and 0.605 s, and the next turn's first falls at 0.805 s,
    // so the rhythm runs on evenly across the loop point.
    for (int i = 0; i < 4; ++i) card_flick(t, 0.2 * i + 0.005, 100 + std::uint64_t(i) * 7, gains[i]);
    return t.s;
}

std::vector<double> play_card() {
    Track t(0.35);
    noise_burst(t, 0.005, 0.12, 1.0, 900, 8000, 0.0008, 0.022, 31);
    noise_burst(t, 0.006, 0.2, 0.4, 150, 1500, 0.002, 0.05, 32);
    thump(t, 0.005, 120, 0.55, 0.035);
    return reverb(t.s, 0.25, 0.6, 0);
}

std::vector<double> call() {
    Track t(1.0);
    bell(t, 0.0, 81, 0.5, 0.95);   // A5
    bell(t, 0.12, 88, 0.45, 0.85);  // E6
    return reverb(t.s, 0.3, 0.72, 0);
}

std::vector<double> anti_call() {
    Track t(1.1);
    marimba(t, 0.0, 74, 0.5);   // D5
    marimba(t, 0.08, 78, 0.5);  // F#5
    marimba(t, 0.16, 81, 0.5);  // A5
    bell(t, 0.28, 86, 0.4, 0.8);  // D6
    bell(t, 0.28, 81, 0.3, 0.8);
    return reverb(t.s, 0.3, 0.7, 0);
}

std::vector<double> won() {
    Track t(1.8);
    const double notes[] = {72, 76, 79, 84};  // C5 E5 G5 C6
    for (int i = 0; i < 4; ++i) {
        marimba(t, 0.1 * i, notes[i], 0.4);
        bell(t, 0.1 * i, notes[i], 0.25, 0.6);
    }
    for (double n : {84.0, 88.0, 91.0}) bell(t, 0.42, n, 0.25, 1.3);
    bell(t, 0.7, 96, 0.12, 0.8);
    bell(t, 0.85, 100, 0.1, 0.7);
    return reverb(t.s, 0.35, 0.75, 0);
}

// The last notes stop at 1.66 s, just inside the 1.7 s track. Since reverb() doesn't lengthen its
// input, a longer ending needs a longer Track.
std::vector<double> lost() {
    Track t(1.7);
    soft_piano(t, 0.0, 67, 0.45, 0.8);   // G4
    soft_piano(t, 0.28, 63, 0.45, 0.8);  // Eb4
    soft_piano(t, 0.56, 60, 0.5, 1.1);   // C4
    soft_piano(t, 0.56, 55, 0.3, 1.1);   // G3
    return reverb(t.s, 0.35, 0.75, 0);
}

std::vector<double> level_up() {
    Track t(1.8);
    const double notes[] = {72, 76, 79, 84, 88, 91};
    for (int i = 0; i < 6; ++i) bell(t, 0.06 * i, notes[i], 0.3, 0.7);
    for (double n : {84.0, 88.0, 91.0, 96.0}) bell(t, 0.4, n, 0.2, 1.3);
    // Alternates between notes 96 and 100 for a light shimmer over the chord.
    for (int i = 0; i < 5; ++i) bell(t, 0.55 + 0.09 * i, 96 + (i % 2) * 4, 0.08, 0.4);
    return reverb(t.s, 0.35, 0.78, 0);
}

std::vector<double> tractor() {
    Track t(1.0);
    // Pairs climbing in a row, like the cards of the pattern.
    const double notes[] = {67, 69, 71, 74};
    // Each note is struck twice, 55 ms apart. The last repeat starts at 0.445 s and rings for 0.6
    // s, which stretches the track to about 1.045 s.
    for (int i = 0; i < 4; ++i) {
        marimba(t, 0.13 * i, notes[i], 0.45);
        marimba(t, 0.13 * i + 0.055, notes[i], 0.4);
    }
    marimba(t, 0.54, 79, 0.5, 0.45);
    bell(t, 0.54, 79, 0.2, 0.45);
    return reverb(t.s, 0.25, 0.65, 0);
}

std::vector<double> flush() {
    Track t(1.1);
    // The sweep has faded out by about 0.31 s, just as the chord strikes at 0.3 s.
    whoosh(t, 0.0, 0.36, 1.2, 500, 6000, 77);
    for (double n : {74.0, 78.0, 81.0, 86.0}) {
        marimba(t, 0.3, n, 0.3);
        bell(t, 0.3, n, 0.15, 0.75);
    }
    return reverb(t.s, 0.3, 0.7, 0);
}

// ----- the music -------------------------------------------------------------

struct Note {
    // `bar` and `beat` count from zero, `beats` is the written duration, and `pitch` is a note
    // number for midi().
    double bar, beat, beats, pitch;
};

std::array<std::vector<double>, 2> music() {
    constexpr double kBeat = 60.0 / 80.0;  // 80 beats a minute
    constexpr int kBars = 16;
    constexpr double kLength = kBars * 4 * kBeat;  // 48 s
    // One chord a bar, in D major: D Bm G A | D Bm G A | Bm G D A | G A D A.
    const std::array<int, kBars> roots = {50, 47, 43, 45, 50, 47, 43, 45, 47, 43, 50, 45, 43, 45, 50, 45};
    const std::array<bool, kBars> minor = {false, true, false, false, false, true, false, false,
                                           true,  false, false, false, false, false, false, false};
    const std::vector<Note> melody = {
        {0, 0, 1.5, 74}, {0, 1.5, 0.5, 71}, {0, 2, 1, 69},   {0, 3, 1, 66},
        {1, 0, 1.5, 69}, {1, 1.5, 0.5, 71}, {1, 2, 2, 74},
        {2, 0, 1, 76},   {2, 1, 1, 74},     {2, 2, 1, 71},   {2, 3, 1, 69},
        {3, 0, 2, 71},   {3, 2, 1, 69},     {3, 3, 1, 64},
        {4, 0, 1.5, 74}, {4, 1.5, 0.5, 71}, {4, 2, 1, 69},   {4, 3, 1, 66},
        {5, 0, 1, 69},   {5, 1, 1, 71},     {5, 2, 1, 74},   {5, 3, 1, 76},
        {6, 0, 1.5, 78}, {6, 1.5, 0.5, 76}, {6, 2, 1, 74},   {6, 3, 1, 71},
        {7, 0, 3, 76},
        {8, 0, 1, 71},   {8, 1, 1, 74},     {8, 2, 2, 78},
        {9, 0, 1, 76},   {9, 1, 1, 74},     {9, 2, 2, 71},
        {10, 0, 1, 69},  {10, 1, 0.5, 71},  {10, 1.5, 0.5, 74}, {10, 2, 1, 78}, {10, 3, 1, 76},
        {11, 0, 2, 76},  {11, 2, 2, 69},
        {12, 0, 1.5, 71}, {12, 1.5, 0.5, 69}, {12, 2, 1, 66}, {12, 3, 1, 64},
        {13, 0, 1, 66},  {13, 1, 1, 69},    {13, 2, 1, 71},  {13, 3, 1, 69},
        {14, 0, 1.5, 66}, {14, 1.5, 0.5, 64}, {14, 2, 2, 62},
        {15, 0, 2, 64},  {15, 2, 2, 69},
    };

    Track left(kLength, true), right(kLength, true);
    // Runs the voice once per side with its gain. Seeds don't depend on the side, so both get the
    // same wave at different levels; a pan of -0.25 gives about 0.83 left and 0.56 right, whose
    // squares add up to 1.
    auto both = [&](const std::function<void(Track&, double)>& voice, double pan) {
        // pan: -1 left … 1 right, constant power.
        const double a = (pan + 1) * kPi / 4;
        voice(left, std::cos(a));
        voice(right, std::sin(a));
    };
    for (int bar = 0; bar < kBars; ++bar) {
        const double t0 = bar * 4 * kBeat;
        const int r = roots[std::size_t(bar)];
        const int third = minor[std::size_t(bar)] ? 3 : 4;
        // Root, third and fifth an octave up; bar 0 gives 62, 66 and 69. The pads play them
        // another octave higher, odd notes to the left and even ones to the right.
        const std::array<int, 3> chord = {r + 12, r + 12 + third, r + 19};
        for (int n : chord)
            both([&](Track& t, double g) { pad(t, t0, n + 12, 0.05 * g, 4 * kBeat, 0.9, 1.6); }, n % 2 ? -0.5 : 0.5);
        both([&](Track& t, double g) { bass(t, t0, r - 12 + 12, 0.16 * g, 2 * kBeat); }, 0);
        both([&](Track& t, double g) { bass(t, t0 + 2 * kBeat, r - 12 + 19, 0.11 * g, 2 * kBeat); }, 0);
        // A plucked arpeggio in eighths.
        const std::array<int, 8> arp = {r + 12, r + 19, r + 24, r + 24 + third, r + 24, r + 19, r + 24, r + 19};
        for (int i = 0; i < 8; ++i)
            both([&](Track& t, double g) {
                // A seed for each of the 128 plucks, 1000 to 1127, so repeated notes don't sound
                // identical.
                pluck(t, t0 + i * kBeat / 2, arp[std::size_t(i)], (i % 2 ? 0.07 : 0.09) * g, 1.6,
                      std::uint64_t(bar * 8 + i + 1000), 0.35);
            }, 0.45);
    }
    for (const Note& n : melody) {
        // Bar 5, beat 2 starts at (20 + 2) * 0.75 = 16.5 s.
        const double start = (n.bar * 4 + n.beat) * kBeat;
        both([&](Track& t, double g) { soft_piano(t, start, n.pitch, 0.2 * g, n.beats * kBeat + 1.2); }, -0.25);
        both([&](Track& t, double g) {
            pluck(t, start, n.pitch + 12, 0.05 * g, n.beats * kBeat + 0.6, std::uint64_t(n.bar * 100 + n.beat * 10), 0.6);
        }, -0.25);
    }
    // Reverb over two turns of the loop, so its tail wraps round too.
    std::array<std::vector<double>, 2> out = {reverb(left.s, 0.5, 0.84, 0, 2), reverb(right.s, 0.5, 0.84, 23, 2)};
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_sounds SOUND_DIR BGMUSIC_DIR\n");
        return 2;
    }
    const std::filesystem::path sound_dir = argv[1], music_dir = argv[2];
    std::error_code ec;
    // Errors are not reported here; a directory that can't be used makes write_ogg() fail when it
    // opens the file.
    std::filesystem::create_directories(sound_dir, ec);
    std::filesystem::create_directories(music_dir, ec);

    struct Effect {
        const char* name;
        std::vector<double> (*make)();
        bool loops;
    };
    const Effect effects[] = {{"deal", deal, true},          {"call", call, false},   {"anti_call", anti_call, false},
                              {"won", won, false},           {"lost", lost, false},   {"level_up", level_up, false},
                              {"tractor", tractor, false},   {"flush", flush, false}, {"play_card", play_card, false}};
    // Counts up with each file, so reordering or inserting effects changes the serials, and thus
    // the bytes, of later files, the music included.
    int serial = 0x7e55a001;
    for (const Effect& e : effects) {
        std::vector<double> s = e.make();
        normalise({&s}, kEffectLoudness);
        // Fading comes after scaling and only lowers samples, so the peak limit still holds. It
        // also hides the point where reverb() cuts the tail. A looping sound is left alone, as
        // fades would put a gap at each turn.
        if (!e.loops) fade_edges(s, 0.002, 0.03);
        write_ogg(sound_dir / (std::string(e.name) + ".ogg"), {s}, 0.5f, serial++, e.name);
    }
    auto [left, right] = music();
    // Both channels go in together to share one gain, with a lower target than the effects so that
    // the music stays behind them.
    normalise({&left, &right}, 0.09);
    write_ogg(music_dir / "bg_music.ogg", {left, right}, 0.3f, serial, "bg_music");
    return 0;
}
