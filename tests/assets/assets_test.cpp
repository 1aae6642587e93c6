// The shipped assets in the staged package folder: every name the program
// asks for resolves through must_find and decodes, the pictures, sounds and
// fonts are what the table needs, and the language files agree.
#include <QFontDatabase>
#include <QImage>
#include <QRawFont>
#include <QString>

#include <SDL.h>
#include <SDL_mixer.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "asset_finder/asset_finder.h"

namespace fs = std::filesystem;
namespace af = asset_finder;
using nlohmann::ordered_json;

namespace {

// must_find below the staged package, with no toolkit search path in play.
const af::Finder& finder() {
    // Built on the first call and then shared by the tests. The base is passed in, so no folder
    // search takes place and a result can only concern the staged package.
    static const af::Finder f = [] {
        af::Platform platform;
        platform.host.platform = "linux";
        return af::Finder(platform, fs::path(TESSARO_PACKAGE_DIR));
    }();
    return f;
}

// Turns a missing asset into a failure that does not stop the test, so a loop over many names
// reports each missing one. The empty path returned then fails to load in the caller.
std::string found(const std::string& relpath) {
    try {
        return finder().must_find(relpath);
    } catch (const af::AssetNotFound& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

// A file name is the rank followed by a digit from 1 to 4, without a separator: cards/21.png is
// rank 2 with digit 1, and cards/101.png is rank 10 with digit 1.
const std::vector<std::string> kRanks = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
const std::vector<std::string> kSuitIcons = {"spade.png", "heart.png", "club.png",
                                             "diamond.png", "BJ2.png", "RJ2.png"};

// Thirteen ranks times four digits make 52 names, and the two jokers bring the list to 54.
std::vector<std::string> card_faces() {
    std::vector<std::string> out;
    for (const auto& rank : kRanks)
        for (int digit = 1; digit <= 4; ++digit) out.push_back("cards/" + rank + std::to_string(digit) + ".png");
    out.push_back("cards/BJ.png");
    out.push_back("cards/RJ.png");
    return out;
}

// Both ends are included, 0 and 60, which gives 61 names.
std::vector<std::string> avatar_stills() {
    std::vector<std::string> out;
    for (int i = 0; i <= 60; ++i) out.push_back("avatars/avatar_" + std::to_string(i) + ".png");
    return out;
}

// Numbered from 1, unlike the avatars. The count has to agree with the thirteen
// player_level_titles checked in the language files.
std::vector<std::string> belts() {
    std::vector<std::string> out;
    for (int n = 1; n <= 13; ++n) out.push_back("images/title_belt_" + std::to_string(n) + ".png");
    return out;
}

// Each archive has a still picture of the same number beside it, which must equal its first frame.
const std::vector<std::string> kAnimatedAvatars = {"avatars/avatar_22.zip", "avatars/avatar_26.zip",
                                                   "avatars/avatar_47.zip", "avatars/avatar_48.zip"};
const std::vector<std::string> kEffects = {"sound/deal.ogg",     "sound/call.ogg",    "sound/anti_call.ogg",
                                           "sound/won.ogg",      "sound/lost.ogg",    "sound/level_up.ogg",
                                           "sound/tractor.ogg",  "sound/flush.ogg",   "sound/play_card.ogg"};

// The fixed ARGB32 format gives four bytes per pixel, which difference relies on when it walks the
// rows, and lets pictures from different sources be compared directly. A picture that fails to
// decode comes back null after the failure is recorded.
QImage load_png(const std::string& relpath) {
    const std::string path = found(relpath);
    QImage image(QString::fromStdString(path), "PNG");
    EXPECT_FALSE(image.isNull()) << relpath << " does not decode as PNG";
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Counts each pixel with an alpha above zero, so even a faint one counts as visible. A null image
// has no rows and gives 0.
int opaque_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// What a glance at a picture sees: a 64 by 64 thumbnail.
QImage thumb(const QImage& image) {
    // The aspect ratio is dropped so that the result has the same 64 by 64 shape for any picture.
    // Smooth scaling may change the pixel format, hence the second conversion.
    return image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
}

// Mean absolute difference of the thumbnails of two pictures, 0 to 255.
double difference(const QImage& a, const QImage& b) {
    // Pictures of unequal size count as completely different. A limit on the difference is
    // therefore passed by a mere change of size, and tests that need equal sizes check them
    // separately.
    if (a.size() != b.size()) return 255;
    // A picture that is already 64 by 64 is used as it is. Callers comparing many pairs scale each
    // picture once and pass the thumbnails.
    const QImage x = a.width() == 64 && a.height() == 64 ? a : thumb(a);
    const QImage y = b.width() == 64 && b.height() == 64 ? b : thumb(b);
    // Colour and alpha bytes weigh the same. If one of the four channels differs by 4 in every
    // pixel, the sum is 64 * 64 * 4 = 16384 and the mean exactly 1.0.
    double sum = 0;
    for (int row = 0; row < 64; ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < 64 * 4; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (64.0 * 64 * 4);
}

// The frames of an archive, by entry name; a failure names the archive.
std::vector<std::pair<std::string, QImage>> frames_of(const std::string& relpath) {
    std::vector<std::pair<std::string, QImage>> out;
    const std::string path = found(relpath);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // The empty list makes the frame count assertion of the caller stop there, before any frame is
    // indexed.
    if (!archive) {
        ADD_FAILURE() << relpath << " is not a readable archive";
        return out;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        // st.size is the unpacked size, so the buffer holds the whole entry and a read that
        // delivers fewer bytes counts as a failure.
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const bool read = file && zip_fread(file, bytes.data(), st.size) == zip_int64_t(st.size);
        if (file) zip_fclose(file);
        QImage frame;
        frame.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG");
        // A damaged entry is reported but still added, so the number of frames and their positions
        // stay true to the archive.
        EXPECT_TRUE(read && !frame.isNull()) << relpath << ": entry " << st.name << " does not decode";
        // The name is copied into a std::string here, because st.name belongs to the archive and
        // is gone after zip_close.
        out.emplace_back(st.name, frame.convertToFormat(QImage::Format_ARGB32));
    }
    zip_close(archive);
    // Entries may be stored in any order. The names are sorted as text, which equals play order
    // only while the numbers have one digit: 10.png would come before 2.png.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// ----- pictures -------------------------------------------------------------

TEST(Pictures, CardFacesAreSharpAndAllDifferent) {
    const auto faces = card_faces();
    ASSERT_EQ(faces.size(), 54u);
    std::vector<QImage> images;
    for (const auto& name : faces) {
        SCOPED_TRACE(name);
        const QImage image = load_png(name);
        // Twice the largest card the table draws (about 156 by 200 pixels).
        EXPECT_GE(image.width(), 312);
        EXPECT_GE(image.height(), 400);
        // Comparing each face with the first is enough to show that they all share one size.
        // Pictures of different sizes would otherwise pass the difference check below.
        EXPECT_EQ(image.size(), load_png(faces.front()).size());
        images.push_back(thumb(image));
    }
    // Each pair is compared once: 54 * 53 / 2 = 1431 comparisons, made on the stored thumbnails.
    // The limit of 1.0 is lower than the 3.0 used for belts and avatars, so faces may resemble one
    // another more closely.
    for (std::size_t i = 0; i < images.size(); ++i)
        for (std::size_t j = i + 1; j < images.size(); ++j)
            EXPECT_GT(difference(images[i], images[j]), 1.0) << faces[i] << " looks like " << faces[j];
}

TEST(Pictures, FixedPicturesDecodeAndShowSomething) {
    // The square flag asks for equal sides. The card back and the belts are exempt.
    struct Case {
        std::string name;
        bool square;
    };
    std::vector<Case> cases = {{"images/cardback.png", false}, {"images/icon.png", true},
                               {"images/level_star.png", true}, {"images/eye_open.png", true},
                               {"images/eye_closed.png", true}, {"images/logo_google.png", true},
                               {"images/logo_apple.png", true}};
    for (const auto& icon : kSuitIcons) cases.push_back({"cards/" + icon, true});
    for (const auto& belt : belts()) cases.push_back({belt, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = load_png(c.name);
        // The shorter side counts, so a long and narrow picture cannot pass on its width alone.
        EXPECT_GE(std::min(image.width(), image.height()), 64);
        if (c.square) {
            EXPECT_EQ(image.width(), image.height());
        }
        // More than a tenth of the pixels must be visible, which catches a picture that decodes
        // but is blank. At 64 by 64 that means at least 410 of 4096.
        EXPECT_GT(opaque_pixels(image), image.width() * image.height() / 10);
    }
    // The card back matches the faces' size.
    EXPECT_EQ(load_png("images/cardback.png").size(), load_png("cards/21.png").size());
}

TEST(Pictures, BlanksAreFullyTransparent) {
    for (const std::string name : {"cards/empty.png", "images/empty.png"}) {
        SCOPED_TRACE(name);
        const QImage image = load_png(name);
        // A null image would also have zero visible pixels, so the count below means something
        // only together with this check.
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(opaque_pixels(image), 0);
    }
}

TEST(Pictures, BeltsAreThirteenDistinctPictures) {
    const auto names = belts();
    std::vector<QImage> images;
    for (const auto& name : names) images.push_back(thumb(load_png(name)));
    // Thirteen belts give 78 pairs, each compared once. Two belts copied from one picture would
    // differ by 0 and fail with both names in the message.
    for (std::size_t i = 0; i < images.size(); ++i)
        for (std::size_t j = i + 1; j < images.size(); ++j)
            EXPECT_GT(difference(images[i], images[j]), 3.0) << names[i] << " looks like " << names[j];
}

TEST(Pictures, SixtyOneDistinctAvatars) {
    const auto names = avatar_stills();
    std::vector<QImage> images;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const QImage image = load_png(name);
        // Thumbnails ignore the aspect ratio, so a stretched avatar would not stand out in the
        // comparison below. Its shape is therefore checked on the full picture.
        EXPECT_EQ(image.width(), image.height());
        EXPECT_GE(image.width(), 128);
        images.push_back(thumb(image));
    }
    ASSERT_EQ(images.size(), 61u);
    // 61 avatars give 1830 pairs, which is why thumbnails are kept here and not the full pictures.
    for (std::size_t i = 0; i < images.size(); ++i)
        for (std::size_t j = i + 1; j < images.size(); ++j)
            EXPECT_GT(difference(images[i], images[j]), 3.0) << names[i] << " looks like " << names[j];
}

// ----- archives of frames ---------------------------------------------------

TEST(Archives, AnimatedAvatarsHaveFiveFramesStartingWithTheStill) {
    for (const auto& name : kAnimatedAvatars) {
        SCOPED_TRACE(name);
        const auto frames = frames_of(name);
        // The loops below index frames 0 to 4 directly, so a wrong count has to end the test here.
        ASSERT_EQ(frames.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(frames[std::size_t(i)].first, std::to_string(i) + ".png");
            EXPECT_EQ(frames[std::size_t(i)].second.size(), frames[0].second.size());
        }
        std::string still = name;
        // Swaps the last four characters: avatars/avatar_22.zip becomes avatars/avatar_22.png.
        still.replace(still.size() - 4, 4, ".png");
        // An exact comparison of the full pictures, not of thumbnails. It works because both sides
        // were converted to ARGB32.
        EXPECT_EQ(frames[0].second, load_png(still)) << "frame 0 differs from " << still;
        // Frames are compared with frame 0, so a later frame may repeat an earlier one other than
        // the still. The limit is small: 0.05 means a summed change above about 819 over the 16384
        // thumbnail bytes.
        for (int i = 1; i < 5; ++i)
            EXPECT_GT(difference(frames[std::size_t(i)].second, frames[0].second), 0.05)
                << "frame " << i << " shows no change";
    }
}

TEST(Archives, LogoAndCelebrationsAnimate) {
    for (const std::string name : {"images/icon.zip", "images/level_up.zip", "images/title_up.zip"}) {
        SCOPED_TRACE(name);
        const auto frames = frames_of(name);
        ASSERT_GE(frames.size(), 4u);
        // Entry names sort into play order: 0.png, 1.png, … with one digit.
        for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].first, std::to_string(i) + ".png");
        // Here each frame is compared with the one before it, so two equal neighbours fail while a
        // return to an earlier picture is allowed. Equal sizes are checked as well, since unequal
        // ones would count as a large change.
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].second.size(), frames[0].second.size());
            EXPECT_GT(difference(frames[i].second, frames[i - 1].second), 0.05) << "frame " << i << " repeats";
        }
        EXPECT_GT(opaque_pixels(frames[0].second), frames[0].second.width() * frames[0].second.height() / 10);
    }
}

// ----- sounds ---------------------------------------------------------------

class Sounds : public ::testing::Test {
protected:
    // Opens the audio device once for the whole suite, with SDL first and the mixer on top of it.
    // The arithmetic in measure assumes the values given here: 44100 samples a second, signed 16
    // bit, two channels.
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        Mix_Init(MIX_INIT_OGG);
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    }
    // Closes in the reverse order of the set-up, the mixer before the SDL library it runs on.
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }

    // Stays at zero when a sound cannot be decoded, so the lower limits in the tests fail as well.
    struct Measure {
        double seconds = 0;
        int peak = 0;          // of 32767
        double loudest = 0;    // RMS of the loudest 50 ms, 0 to 1
    };

    // Decodes the whole sound into memory and passes over its samples once, tracking the peak and
    // the loudest stretch together. The loudest stretch is used instead of the overall average so
    // that a quiet tail does not make a short effect seem soft.
    static Measure measure(const std::string& relpath) {
        Measure m;
        const std::string path = found(relpath);
        Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
        if (!chunk) {
            ADD_FAILURE() << relpath << " does not decode: " << Mix_GetError();
            return m;
        }
        const auto* samples = reinterpret_cast<const Sint16*>(chunk->abuf);
        // Samples of the left and right channels alternate and both are counted, so one second is
        // 88200 samples. This is why the length is divided by 2 as well as by the rate.
        const std::size_t count = chunk->alen / sizeof(Sint16);
        m.seconds = double(count) / 2 / 44100;
        // 50 ms of both channels: 2 * 44100 / 20 = 4410 samples.
        const std::size_t window = 2 * 44100 / 20;
        double sum = 0, best = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Widened to int first, because the lowest 16-bit value, -32768, has no positive
            // counterpart in 16 bits.
            m.peak = std::max(m.peak, std::abs(int(samples[i])));
            const double v = samples[i] / 32768.0;
            sum += v * v;
            // Once the window is full, the sample that falls out of it is subtracted: at i = 4410
            // that is sample 0. The sum then covers the latest 4410 samples without being added up
            // anew at each step.
            if (i >= window) sum -= (samples[i - window] / 32768.0) * (samples[i - window] / 32768.0);
            best = std::max(best, sum);
        }
        // A sound shorter than the window is averaged over the samples it has. The partly filled
        // windows at the start need no special case, as their sums only grow towards the first
        // full one.
        m.loudest = std::sqrt(best / double(std::min(window, count)));
        Mix_FreeChunk(chunk);
        return m;
    }
};

double decibels(double rms) { return 20 * std::log10(rms); }

TEST_F(Sounds, EffectsAreShortUnclippedAndEvenlyLoud) {
    std::vector<double> levels;
    for (const auto& name : kEffects) {
        SCOPED_TRACE(name);
        const Measure m = measure(name);
        EXPECT_GT(m.seconds, 0.2);
        EXPECT_LT(m.seconds, 2.5);
        EXPECT_LT(m.peak, 32000) << "clipped or at full scale";
        EXPECT_GT(m.loudest, 0.05) << "too quiet";
        // Levels stay in the order of kEffects, so that the index in the last loop still names the
        // right file. Sorting is done on a copy.
        levels.push_back(decibels(m.loudest));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // With nine effects this is index 4, the true middle. A single effect that is far too loud
    // hardly moves the median, whereas it would shift a mean and make the others look wrong.
    const double median = sorted[sorted.size() / 2];
    // A distance of 3 dB is a factor of about 1.4 in RMS, in either direction.
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], median, 3.0) << kEffects[i] << " is not as loud as the others";
}

TEST_F(Sounds, MusicIsACalmLoopOfHalfAMinute) {
    const std::string path = found("bgmusic/bg_music.ogg");
    Mix_Music* music = Mix_LoadMUS(path.c_str());
    ASSERT_NE(music, nullptr) << Mix_GetError();
    const double duration = Mix_MusicDuration(music);
    Mix_FreeMusic(music);
    EXPECT_GE(duration, 30.0);
    EXPECT_LE(duration, 60.0);

    const Measure m = measure("bgmusic/bg_music.ogg");
    // The length the mixer reports for the stream has to agree with the number of samples that
    // really decode, which exposes a file that breaks off early.
    EXPECT_NEAR(m.seconds, duration, 0.1);
    EXPECT_LT(m.peak, 32000);
    // Background level: below the effects, yet clearly audible.
    EXPECT_GT(decibels(m.loudest), -32.0);
    // Together the limits allow an RMS of about 0.025 to 0.2 in the loudest 50 ms.
    EXPECT_LT(decibels(m.loudest), -14.0);
}

// ----- language files -------------------------------------------------------

// A JSON object read from a staged file; a damaged file fails naming it.
ordered_json read_json(const std::string& relpath) {
    // The ordered JSON type keeps members as they stand in the file, which the checks of key order
    // depend on. After a parse error the caller gets an empty object and can go on. A valid value
    // of another kind is reported but returned as it is.
    const std::string path = found(relpath);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
        ordered_json value = ordered_json::parse(text.str());
        if (!value.is_object()) ADD_FAILURE() << relpath << ": not a JSON object";
        return value;
    } catch (const ordered_json::exception& e) {
        ADD_FAILURE() << relpath << ": " << e.what();
        return ordered_json::object();
    }
}

// A missing key and a value of the wrong kind are treated alike: one failure naming file and key,
// and an empty text for the caller.
std::string text_at(const ordered_json& file, const std::string& relpath, const std::string& key) {
    const auto it = file.find(key);
    if (it == file.end() || !it->is_string()) {
        ADD_FAILURE() << relpath << ": key \"" << key << "\" is missing or not a text";
        return {};
    }
    return it->get<std::string>();
}

// The keys of the language files in their order: those loaded at every call,
// then those loaded only at start-up.
const std::vector<std::string> kLanguageKeys = {
    "window_title", "player_host_text", "player_name_text", "player_partner_text_1", "player_partner_text_2",
    "player_level_titles", "baguo_message", "suit_names", "assign_message", "play_message_0", "play_message_1",
    "play_message_2", "play_message_3", "play_message_4", "play_message_5", "play_message_6", "flush_message_1",
    "flush_message_2", "flush_message_3", "flush_message_S", "protect_host_message_s", "protect_host_message_f",
    "no_call_message", "wait_anti_call_message", "ask_anti_call_message", "wait_assign_bottom_message",
    "no_anti_call_message", "reveal_called_card_message", "partner_revealed_message",
    "show_trick_history_message", "complete_trick_history_message", "history_button_text", "auto_button_text",
    "manual_button_text", "login_button_text", "logout_button_text", "start_button_text", "chat_button_text",
    "mute_button_text", "leave_button_text",
    // start-up only
    "call_label_text", "trump_label_text", "score_label_text", "help_label_text", "friend_label_text",
    "new_button_text", "save_button_text", "load_button_text", "settings_button_text", "dashboard_button_text",
    "language_button_text", "reselect_button_text", "assign_button_text", "play_button_text"};

// The texts the translatable widgets of the two tables can show, by key.
const std::vector<std::string> kWidgetTextKeys = {
    // single-player table
    "call_label_text", "trump_label_text", "score_label_text", "help_label_text", "friend_label_text",
    "new_button_text", "load_button_text", "save_button_text", "settings_button_text", "history_button_text",
    "language_button_text", "login_button_text", "logout_button_text", "dashboard_button_text",
    "reselect_button_text", "assign_button_text", "play_button_text", "auto_button_text", "manual_button_text",
    // multiplayer table
    "start_button_text", "chat_button_text", "mute_button_text", "leave_button_text"};

// Index 0 is English and index 1 Chinese. Later tests rely on these positions.
const char* const kFiles[] = {"locales/language_eng.json", "locales/language_chn.json"};

TEST(LanguageFiles, BothHoldEveryKeyInOrderWithTheRightKinds) {
    for (const char* file : kFiles) {
        SCOPED_TRACE(file);
        const ordered_json texts = read_json(file);
        std::vector<std::string> keys;
        for (const auto& [key, value] : texts.items()) keys.push_back(key);
        // Comparing the whole lists catches a missing key, an extra one and one in the wrong
        // place.
        EXPECT_EQ(keys, kLanguageKeys);
        for (const auto& key : kLanguageKeys) {
            // These two hold a list and a map instead of a text, and are checked separately below.
            if (key == "player_level_titles" || key == "suit_names") continue;
            EXPECT_FALSE(text_at(texts, file, key).empty()) << key;
        }
        const ordered_json& titles = texts["player_level_titles"];
        ASSERT_TRUE(titles.is_array());
        EXPECT_EQ(titles.size(), 13u) << "one title per belt";
        // A set drops repeats, so a title used twice makes it smaller than the list.
        std::set<std::string> distinct;
        for (const auto& t : titles) {
            ASSERT_TRUE(t.is_string());
            distinct.insert(t.get<std::string>());
        }
        EXPECT_EQ(distinct.size(), titles.size());
        const ordered_json& suits = texts["suit_names"];
        ASSERT_TRUE(suits.is_object());
        std::vector<std::string> suit_keys;
        for (const auto& [key, value] : suits.items()) {
            suit_keys.push_back(key);
            EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;
        }
        // The order of the suits is compared too, not only their presence.
        EXPECT_EQ(suit_keys, (std::vector<std::string>{"♠", "♥", "♣", "♦", "BJ", "RJ"}));
    }
}

TEST(LanguageFiles, ChineseDiffersFromEnglishEverywhere) {
    const ordered_json eng = read_json(kFiles[0]), chn = read_json(kFiles[1]);
    // Values are compared whole, so the list of titles and the map of suit names count as one
    // value each.
    for (const auto& key : kLanguageKeys) EXPECT_NE(eng[key], chn[key]) << key << " is not translated";
    // Texts that get a number appended read naturally with it.
    EXPECT_EQ(text_at(eng, kFiles[0], "player_name_text").back(), ' ');
    EXPECT_EQ(text_at(eng, kFiles[0], "ask_anti_call_message").back(), ' ');
}

// A prompt that names a button names it by its caption on screen: the
// language files' prompts, and the burial count the round writes itself.
TEST(LanguageFiles, PromptsNameTheButtonsByTheirCaptions) {
    struct Case {
        const char* prompt;  // a key, or a fixed text when `fixed` is set
        const char* button;
        bool fixed = false;
    };
    // The third row is the fixed text. It has to contain the caption from the language file, so
    // renaming the Assign button there without changing this text fails.
    const Case english[] = {{"wait_assign_bottom_message", "assign_button_text"},
                            {"play_message_0", "play_button_text"},
                            {"cards, click the 'Assign' button to put them to the bottom.", "assign_button_text", true}};
    const Case chinese[] = {{"wait_assign_bottom_message", "assign_button_text"},
                            {"play_message_0", "play_button_text"},
                            {"张牌，点击“确定”按钮将其放到底牌。", "assign_button_text", true}};
    for (int k = 0; k < 2; ++k) {
        const ordered_json texts = read_json(kFiles[k]);
        for (const Case& c : k == 0 ? english : chinese) {
            const std::string caption = text_at(texts, kFiles[k], c.button);
            // The Chinese caption must stand in its quotation marks. The fixed prompt quotes “确定”,
            // so assign_button_text has to be exactly that and not just a part of it. In English
            // the caption alone is searched for.
            const std::string named = k == 0 ? caption : "“" + caption + "”";
            const std::string prompt = c.fixed ? c.prompt : text_at(texts, kFiles[k], c.prompt);
            EXPECT_NE(prompt.find(named), std::string::npos) << kFiles[k] << ": \"" << prompt << "\" names no "
                                                             << named;
        }
    }
}

// One map serves both directions: an English caption leads to the Chinese one and back. As a text
// can have only one member, two keys with the same caption in one language must also share it in
// the other.
TEST(LanguageFiles, TranslationMapCoversEveryWidgetTextBothWays) {
    const ordered_json eng = read_json(kFiles[0]), chn = read_json(kFiles[1]);
    const ordered_json map = read_json("locales/language.json");
    for (const auto& [from, to] : map.items()) EXPECT_TRUE(to.is_string()) << from;
    // Collects texts, not keys, so a caption shared by several widgets is counted once, just as it
    // is in the map.
    std::set<std::string> expected;
    for (const auto& key : kWidgetTextKeys) {
        SCOPED_TRACE(key);
        const std::string e = text_at(eng, kFiles[0], key), c = text_at(chn, kFiles[1], key);
        expected.insert(e);
        expected.insert(c);
        // Indexing a const JSON object requires the member to exist, so both texts are asserted
        // before the lookups below.
        ASSERT_TRUE(map.contains(e)) << "no member for \"" << e << "\"";
        ASSERT_TRUE(map.contains(c)) << "no member for \"" << c << "\"";
        EXPECT_EQ(map[e], c);
        EXPECT_EQ(map[c], e);
        // Two switches give the first text again.
        EXPECT_EQ(map[map[e].get<std::string>()], e);
        EXPECT_EQ(map[map[c].get<std::string>()], c);
    }
    // Each expected text is known to be present by now, so a larger map can only mean surplus
    // members.
    EXPECT_EQ(map.size(), expected.size()) << "members for texts no widget shows";
}

// ----- fonts ----------------------------------------------------------------

// Every character of every text in a language file (lists and maps included).
std::u32string characters(const ordered_json& value) {
    // UTF-32 gives one element per character, including those that need two units in UTF-16.
    // Repeats are kept, and values that are neither text nor structured add nothing.
    std::u32string out;
    if (value.is_string()) {
        out = QString::fromStdString(value.get<std::string>()).toStdU32String();
    } else if (value.is_structured()) {
        // Iterating over an object visits its values and not its keys. For the translation map
        // little is lost, as each caption must also occur there as a value.
        for (const auto& item : value) out += characters(item);
    }
    return out;
}

TEST(Fonts, BothFacesLoadAndCoverEveryText) {
    struct Case {
        std::string file;
        int weight;
    };
    const Case cases[] = {{"fonts/NotoSansSC-Regular.ttf", QFont::Normal}, {"fonts/NotoSansSC-Bold.ttf", QFont::Bold}};
    // Gathers the characters of all three language files once, so both weights are tested against
    // the same demand.
    std::u32string needed;
    for (const char* file : kFiles) needed += characters(read_json(file));
    needed += characters(read_json("locales/language.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QString::fromStdString(found(c.file));
        const int id = QFontDatabase::addApplicationFont(path);
        ASSERT_GE(id, 0) << "the font database rejects the file";
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        ASSERT_EQ(families.size(), 1) << "one face per file";
        EXPECT_EQ(families.front(), "Noto Sans CJK SC");
        // Reads the font file directly, so supportsCharacter answers for this file alone. A font
        // chosen through the database could borrow missing glyphs from another one and hide the
        // gap.
        const QRawFont raw(path, 24);
        ASSERT_TRUE(raw.isValid());
        // Both files carry the same family name, so the weight is what tells them apart. Swapped
        // files would be noticed here.
        EXPECT_EQ(raw.weight(), c.weight);
        std::set<char32_t> missing;
        // Blanks and control characters need no glyph. The set reports a character once however
        // often the texts use it.
        for (char32_t ch : needed)
            if (ch > ' ' && !raw.supportsCharacter(uint(ch))) missing.insert(ch);
        // The first missing character is read only if there is one, because the message is built
        // from an expression that must not dereference the start of an empty set.
        EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph, first U+" << std::hex
                                     << uint(missing.empty() ? 0 : *missing.begin());
    }
}

// ----- the rest of the tree -------------------------------------------------

TEST(Tree, VersionFileIsThere) {
    // If the file is absent, found records the failure and the stream fails to open, which leaves
    // version empty.
    std::ifstream in(found("data/VERSION"));
    std::string version;
    std::getline(in, version);
    EXPECT_FALSE(version.empty());
}

TEST(Tree, MissingAssetNamesThePath) {
    try {
        // Card digits run from 1 to 4, so rank 5 with digit 5 names no card. must_find is called
        // directly because found would turn the expected exception into a failure.
        finder().must_find("cards/55.png");
        FAIL() << "a card that does not exist was found";
    } catch (const af::AssetNotFound& e) {
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // beginning of the message.
        EXPECT_EQ(std::string(e.what()).rfind("Asset not found: ", 0), 0u);
        EXPECT_NE(std::string(e.what()).find("cards/55.png"), std::string::npos);
    }
}

}  // namespace
