// Sounds and music on the mixer: what reaches the audio output, the handles
// that a bad file leaves unset, and the release at exit.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/session/session.h"
#include "session_fixture.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/app_services/sound_bank.h"
#include "tests/support/mapped_files.h"

using namespace tessaro;
using namespace session_test;
namespace fs = std::filesystem;
using test_support::mapped;

namespace {

constexpr SoundId ALL[] = {SoundId::bg_music,       SoundId::sound_deal_cards, SoundId::sound_call,
                           SoundId::sound_anti_call, SoundId::sound_won,        SoundId::sound_lost,
                           SoundId::sound_level_up,  SoundId::sound_tractor,    SoundId::sound_flush,
                           SoundId::sound_play_card};

// SDL's thread that mixes for an open device, or none.
bool audio_thread_running() {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0) return true;
    }
    return false;
}

// Waits until `done` holds; gives up after 60 s of real time, naming `what`
// it waited for.
template <typename Pred>
::testing::AssertionResult eventually(const char* what, Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return ::testing::AssertionFailure() << "waited 60 s for " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ::testing::AssertionSuccess();
}

// Starts the loading and waits for its end.
void load(SoundBank& bank) {
    bank.load_sounds_async();
    ASSERT_TRUE(bank.wait_sounds_loaded(60)) << "the sounds' loading did not end";
}

class SoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        remove_data_files();
        tree.write_tone("bgmusic/bg_music.ogg", 0.4);
        for (auto name : EFFECT_NAMES) tree.write_tone(fs::path("sound") / (std::string(name) + ".ogg"), 0.1);
        init_session(tree.startup());
    }
    void TearDown() override {
        bank.stop_sounds();
        for (SoundId id : ALL) bank.set_sound(id, nullptr);
    }

    // The disk driver writes the mixed output into `file`, one buffer per
    // millisecond, as long as the device is open: what plays on (the music, a
    // loop) writes it without end, faster than a busy machine reads it. So a
    // file is read only once its device is closed (stopped or resting).
    static void output_to(const fs::path& file) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    // Waits (at most 60 s of real time) until the output holds `bytes`.
    static void wait_for_output(const fs::path& file, std::uintmax_t bytes) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        std::uintmax_t size = 0;
        while (std::chrono::steady_clock::now() < until) {
            size = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
            if (!ec && size >= bytes) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "waited 60 s for " << bytes << " bytes of audio output in " << file << ", it holds " << size;
    }
    static bool silent(const std::string& samples) {
        for (char c : samples)
            if (c != 0) return false;
        return true;
    }

    AssetTree tree;
    TempFolder out;
    SoundBank bank;
};

}  // namespace

TEST_F(SoundsTest, MusicOnIsHeardAndStopSoundsFreesEveryHandle) {
    const fs::path file = out.path() / "on.raw";
    output_to(file);
    session().music_on = true;
    load(bank);
    for (SoundId id : ALL) EXPECT_TRUE(bank.sound(id) && bank.sound(id)->is_loaded()) << int(id);
    const SoundHandle music = bank.sound(SoundId::bg_music);
    EXPECT_TRUE(music->loop());
    EXPECT_DOUBLE_EQ(music->volume(), 0.8);
    EXPECT_TRUE(music->is_playing());
    EXPECT_DOUBLE_EQ(bank.sound(SoundId::sound_call)->volume(), 1.0);  // effects at the loader's volume
    EXPECT_FALSE(bank.sound(SoundId::sound_call)->loop());
    wait_for_output(file, 400 * 1024);  // more than the tone: the music loops
    bank.stop_sounds();
    for (SoundId id : ALL) {
        ASSERT_TRUE(bank.sound(id)) << int(id);  // the handles keep their stopped objects
        EXPECT_FALSE(bank.sound(id)->is_loaded()) << int(id);
    }
    EXPECT_FALSE(silent(read_file(file)));
    bank.sound(SoundId::sound_call)->play();  // an unloaded sound plays nothing and does not fail
}

// The loading runs on the bank's thread: the caller returns at once, and a
// sound asked for before its handle is set is skipped, not played later. The
// loader reads the music's file name from the session, which another thread
// holds here until the test has looked (or 20 s have passed).
TEST_F(SoundsTest, TheLoadingLeavesTheCallerAtOnceAndSoundsAskedBeforeAreSkipped) {
    const fs::path file = out.path() / "async.raw";
    output_to(file);
    session().music_on = true;
    session().sound_effect_on = true;
    std::promise<void> held, looked;
    std::thread holder([&, seen = looked.get_future()] {
        session().write([&](SharedState&) {
            held.set_value();
            seen.wait_for(std::chrono::seconds(20));
        });
    });
    held.get_future().wait();
    bank.load_sounds_async();
    for (SoundId id : ALL) EXPECT_FALSE(bank.sound(id)) << int(id);
    EXPECT_FALSE(bank.play_effect(SoundId::sound_call));
    EXPECT_FALSE(bank.loop_effect(SoundId::sound_deal_cards));
    looked.set_value();
    holder.join();
    ASSERT_TRUE(bank.wait_sounds_loaded(60)) << "the sounds' loading did not end";
    for (SoundId id : ALL) EXPECT_TRUE(bank.sound(id) && bank.sound(id)->is_loaded()) << int(id);
    EXPECT_TRUE(bank.sound(SoundId::bg_music)->is_playing());
    EXPECT_FALSE(bank.sound(SoundId::sound_call)->is_playing());  // the early one stays dropped
    EXPECT_FALSE(bank.sound(SoundId::sound_deal_cards)->is_playing());
}

// Stopped while it loads, the loader ends after the file it is at: its
// thread is joined, and what it loaded is released with the rest.
TEST_F(SoundsTest, StoppedWhileLoadingNothingIsLoadedAfterAndEveryHandleIsFreed) {
    output_to(out.path() / "stopped.raw");
    std::promise<void> held, stopping;
    std::thread holder([&, go = stopping.get_future()] {
        session().write([&](SharedState&) {
            held.set_value();
            go.wait_for(std::chrono::seconds(20));
        });
    });
    held.get_future().wait();
    bank.load_sounds_async();
    std::thread stopper([&] { bank.stop_sounds(); });
    stopping.set_value();
    stopper.join();
    holder.join();
    EXPECT_TRUE(bank.wait_sounds_loaded(0));
    for (SoundId id : ALL) {
        if (SoundHandle h = bank.sound(id)) {
            EXPECT_FALSE(h->is_loaded()) << int(id);
        }
    }
    EXPECT_FALSE(bank.device_open());
}

TEST_F(SoundsTest, MusicOffIsSilent) {
    const fs::path file = out.path() / "off.raw";
    output_to(file);
    session().music_on = false;
    load(bank);
    ASSERT_TRUE(bank.sound(SoundId::bg_music));
    EXPECT_FALSE(bank.sound(SoundId::bg_music)->is_playing());
    wait_for_output(file, 128 * 1024);
    bank.stop_sounds();
    EXPECT_TRUE(silent(read_file(file)));
}

TEST_F(SoundsTest, AnEffectIsPlayedOnlyWhenEffectsAreOn) {
    output_to(out.path() / "effects.raw");
    load(bank);
    session().sound_effect_on = false;
    EXPECT_FALSE(bank.play_effect(SoundId::sound_call));
    EXPECT_FALSE(bank.sound(SoundId::sound_call)->is_playing());
    session().sound_effect_on = true;
    bank.sound(SoundId::sound_deal_cards)->set_loop(true);
    EXPECT_TRUE(bank.play_effect(SoundId::sound_deal_cards));
    EXPECT_TRUE(bank.sound(SoundId::sound_deal_cards)->is_playing());
    bank.sound(SoundId::sound_deal_cards)->stop();
    EXPECT_FALSE(bank.sound(SoundId::sound_deal_cards)->is_playing());
    bank.set_sound(SoundId::sound_won, nullptr);
    EXPECT_FALSE(bank.play_effect(SoundId::sound_won));  // unset: skipped
}

TEST_F(SoundsTest, TheDealSoundLoopsUntilStoppedAndOnlyWhileEffectsAreOn) {
    const fs::path file = out.path() / "deal.raw";
    output_to(file);
    // The device rests soon after nothing plays: a play that loops would keep it open.
    bank.set_idle_time(0.1);
    load(bank);
    const SoundHandle deal = bank.sound(SoundId::sound_deal_cards);
    ASSERT_TRUE(deal);
    session().sound_effect_on = false;
    EXPECT_FALSE(bank.loop_effect(SoundId::sound_deal_cards));
    EXPECT_FALSE(deal->is_playing());
    session().sound_effect_on = true;
    EXPECT_TRUE(bank.loop_effect(SoundId::sound_deal_cards));
    EXPECT_TRUE(bank.loop_effect(SoundId::sound_deal_cards));  // already looping: it goes on
    EXPECT_FALSE(deal->loop());  // the loop is this play's, not the sound's
    wait_for_output(file, 100 * 1024);  // well past the 0.1 s tone
    EXPECT_TRUE(deal->is_playing());
    deal->stop();
    EXPECT_FALSE(deal->is_playing());
    ASSERT_TRUE(eventually("the device to rest after the loop stopped", [&] { return !bank.device_open(); }));
    // A plain play after the deal plays the tone once and ends by itself: the
    // device rests again (the mixer has written everything), and its output
    // holds the tone. (The tone is mixed in a few milliseconds: whether it
    // still plays right after the play depends on the machine's load.)
    const fs::path once = out.path() / "deal_once.raw";
    output_to(once);
    deal->play();
    EXPECT_TRUE(fs::exists(once));  // the play opened the device again
    ASSERT_TRUE(eventually("the plain play to end and the device to rest", [&] { return !bank.device_open(); }));
    EXPECT_FALSE(deal->is_playing());
    EXPECT_FALSE(silent(read_file(once)));
    bank.set_sound(SoundId::sound_deal_cards, nullptr);
    EXPECT_FALSE(bank.loop_effect(SoundId::sound_deal_cards));  // unset: skipped
}

// Nothing playing, the device and its mixing thread go, and every kind of
// start brings them back with the sounds as they were loaded.
//
// Each opening writes an output file of its own; what plays on is stopped and
// the device left to rest before its file is read, so that nothing still
// writes it. What ends by itself (an effect of 0.1 s, mixed in a few
// milliseconds) may have ended, and the device rested, by the time this
// thread looks again: its opening is seen by its file, its play by the file's
// content.
TEST_F(SoundsTest, TheDeviceRestsWhileNothingPlaysAndEachStartOpensItAgain) {
    const fs::path file = out.path() / "rest.raw";
    output_to(file);
    session().music_on = false;
    bank.set_idle_time(0.1);
    load(bank);
    EXPECT_TRUE(fs::exists(file));  // the load opened the device
    ASSERT_TRUE(eventually("the device to rest after the load", [&] { return !bank.device_open(); }));
    EXPECT_FALSE(audio_thread_running());  // closing waits for the mixing thread
    const SoundHandle call = bank.sound(SoundId::sound_call);
    ASSERT_TRUE(call && call->is_loaded());
    EXPECT_FALSE(call->is_playing());

    const struct {
        const char* what;
        std::function<bool()> start;
        std::function<void()> stop;  // for what plays on
    } starts[] = {
        {"an effect", [&] { return bank.play_effect(SoundId::sound_call); }, nullptr},
        {"the deal loop", [&] { return bank.loop_effect(SoundId::sound_deal_cards); },
         [&] { bank.sound(SoundId::sound_deal_cards)->stop(); }},
        {"the music", [&] { bank.sound(SoundId::bg_music)->play(); return true; }, nullptr},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(eventually("the device to rest before the start", [&] { return !bank.device_open(); }));
        // The device writes a file of its own from each opening on.
        const fs::path again = out.path() / (std::string(s.what) + ".raw");
        output_to(again);
        ASSERT_TRUE(s.start());
        EXPECT_TRUE(fs::exists(again));  // the start opened the device
        if (s.stop) {
            // What plays on keeps the device, and its mixing thread, past the idle time.
            EXPECT_TRUE(bank.device_open());
            EXPECT_TRUE(eventually("SDL's mixing thread to run", audio_thread_running));
            wait_for_output(again, 64 * 1024);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (std::chrono::steady_clock::now() < until) {
                ASSERT_TRUE(bank.device_open());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(bank.sound(SoundId::sound_deal_cards)->is_playing());
            s.stop();
        }
        ASSERT_TRUE(eventually("the device to rest after the start", [&] { return !bank.device_open(); }));
        EXPECT_FALSE(audio_thread_running());
        EXPECT_FALSE(silent(read_file(again)));  // written to its end: the device is closed
    }
    // A sound loaded while the device rests is loaded, and plays.
    const fs::path later_out = out.path() / "later.raw";
    output_to(later_out);
    const SoundHandle later = bank.preload_sound((tree.base() / "sound" / "won.ogg").string());
    ASSERT_TRUE(later && later->is_loaded());
    later->play();
    ASSERT_TRUE(eventually("the later sound to end and the device to rest", [&] { return !bank.device_open(); }));
    EXPECT_FALSE(later->is_playing());
    EXPECT_FALSE(silent(read_file(later_out)));
    later->unload();
}

TEST_F(SoundsTest, AMissingOrBrokenFileLeavesOnlyItsHandleUnset) {
    output_to(out.path() / "bad.raw");
    fs::remove(tree.base() / "sound" / "flush.ogg");
    tree.write("sound/won.ogg", "this is no sound");
    fs::remove(tree.base() / "bgmusic" / "bg_music.ogg");
    LogCapture log;
    load(bank);
    EXPECT_TRUE(log.contains("INFO | tessaro | Start loading sounds in background thread."));
    for (SoundId id : ALL) {
        const bool unset = id == SoundId::bg_music || id == SoundId::sound_won || id == SoundId::sound_flush;
        EXPECT_EQ(bank.sound(id) == nullptr, unset) << int(id);
    }
    int errors = 0;
    for (const auto& line : log.lines()) errors += line.rfind("ERROR | tessaro | ", 0) == 0;
    EXPECT_EQ(errors, 3);
    EXPECT_TRUE(log.contains("Asset not found: "));
    EXPECT_TRUE(log.contains("won.ogg"));
}

TEST_F(SoundsTest, PlayedFromManyThreadsWhileTheGuiReplacesAndStops) {
    output_to(out.path() / "threads.raw");
    load(bank);
    std::atomic<bool> done{false};
    std::vector<std::thread> players;
    for (int i = 0; i < 3; ++i)
        players.emplace_back([&, i] {
            while (!done) {
                bank.play_effect(ALL[1 + (i % 9)]);
                if (SoundHandle h = bank.sound(SoundId::sound_play_card)) h->stop();
            }
        });
    for (int i = 0; i < 50; ++i) {
        SoundHandle replacement = bank.preload_sound((tree.base() / "sound" / "call.ogg").string());
        SoundHandle old = bank.sound(SoundId::sound_call);
        if (old) old->stop();
        bank.set_sound(SoundId::sound_call, replacement);
    }
    done = true;
    for (auto& t : players) t.join();
    bank.stop_sounds();
    for (SoundId id : ALL) EXPECT_FALSE(bank.sound(id)->is_loaded());
}

TEST_F(SoundsTest, AHandleKeptPastItsBankPlaysNothingAndGoesSafely) {
    output_to(out.path() / "kept.raw");
    SoundHandle kept;   // one of the bank's own
    SoundHandle loose;  // loaded by the bank, never set in it
    {
        SoundBank own;
        load(own);
        kept = own.sound(SoundId::sound_call);
        loose = own.preload_sound((tree.base() / "sound" / "call.ogg").string());
        ASSERT_TRUE(kept && loose);
        EXPECT_TRUE(own.play_effect(SoundId::sound_call));
    }
    EXPECT_FALSE(kept->is_loaded());  // stopped and released as the bank went
    kept->play();
    EXPECT_FALSE(kept->is_playing());
    EXPECT_TRUE(loose->is_loaded());
    loose->play();  // the device is closed
    EXPECT_FALSE(loose->is_playing());
    loose.reset();  // freed after its mixer closed
}

// The back-ends' text is read at start-up, before the window: SDL alone is
// opened for it and closed again, the mixer and its decoders wait for a device.
TEST(SoundsWithoutDevice, TheMixersBackEndsAsTextWithoutTheMixer) {
    if (mapped("/libSDL2_mixer-2.0.so")) GTEST_SKIP() << "a sound was loaded before in this process";
    SoundBank bank;
    const std::string providers = bank.audio_providers_text();
    EXPECT_NE(providers.find("dummy"), std::string::npos) << providers;
    EXPECT_NE(providers.find(", "), std::string::npos) << providers;
    EXPECT_FALSE(mapped("/libSDL2-2.0.so"));
    EXPECT_FALSE(mapped("/libSDL2_mixer-2.0.so"));
    EXPECT_EQ(bank.audio_providers_text(), providers);  // read again, alike
}

// SDL loaded ahead on its own thread (as the start-up does) gives the same
// text and is closed again after it, as is a load ahead nothing used.
TEST(SoundsWithoutDevice, BackEndsAfterLoadingSdlAhead) {
    if (mapped("/libSDL2_mixer-2.0.so")) GTEST_SKIP() << "a sound was loaded before in this process";
    const std::string plain = SoundBank().audio_providers_text();
    {
        SoundBank bank;
        bank.start_loading_audio_library();
        bank.start_loading_audio_library();  // one load at a time
        EXPECT_EQ(bank.audio_providers_text(), plain);
        EXPECT_FALSE(mapped("/libSDL2-2.0.so"));
        bank.start_loading_audio_library();  // again once SDL was closed
        EXPECT_EQ(bank.audio_providers_text(), plain);
        EXPECT_FALSE(mapped("/libSDL2-2.0.so"));
        SoundBank unused;
        unused.start_loading_audio_library();
    }
    EXPECT_FALSE(mapped("/libSDL2-2.0.so"));
    EXPECT_FALSE(mapped("/libSDL2_mixer-2.0.so"));
}

TEST(SoundsWithoutDevice, NoDeviceMeansNoHandles) {
    remove_data_files();
    AssetTree tree;
    tree.write_tone("bgmusic/bg_music.ogg", 0.1);
    for (auto name : EFFECT_NAMES) tree.write_tone(fs::path("sound") / (std::string(name) + ".ogg"), 0.1);
    init_session(tree.startup());
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const bool first_audio = !mapped("/libSDL2_mixer-2.0.so");  // no sound loaded before in this process
    SoundBank bank;
    LogCapture log;
    load(bank);
    for (SoundId id : ALL) EXPECT_FALSE(bank.sound(id)) << int(id);
    // No device: the audio stack is not kept in memory.
    if (first_audio) {
        EXPECT_FALSE(mapped("/libSDL2_mixer-2.0.so"));
        EXPECT_FALSE(mapped("/libSDL2-2.0.so"));
    }
    EXPECT_FALSE(bank.play_effect(SoundId::sound_call));
    bank.stop_sounds();  // nothing set, nothing fails
    int errors = 0;
    for (const auto& line : log.lines()) errors += line.find("Audio") != std::string::npos;
    EXPECT_EQ(errors, 1);  // reported once, not per file
}
