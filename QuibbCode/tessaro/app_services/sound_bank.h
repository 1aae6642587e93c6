#pragma once
// Sounds and music through the audio mixer: the bank holds the ten handles
// for the whole run, loaded once after start on a thread of the bank's own,
// played and stopped from any thread, stopped and released when the bank
// stops or goes. Every operation here is safe from any thread: one lock
// guards the mixer and every sound, another the handles; a sound is decoded
// under neither.
// A sound keeps the mixer it came from, so a handle kept past its bank
// still stops and frees safely (and plays nothing once the mixer closed).
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tessaro {

class Mixer;

// One loaded sound or music track. After unload() it plays nothing.
class Sound {
public:
    enum class Kind { Effect, Music };
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    void play();
    void stop();
    void unload();
    void set_loop(bool on);
    void set_volume(double volume);  // 0..1
    bool loop() const;
    double volume() const;
    bool is_loaded() const;
    bool is_playing() const;
    Kind kind() const { return kind_; }
    const std::string& source() const { return source_; }

private:
    friend class SoundBank;
    Sound(std::shared_ptr<Mixer> mixer, Kind kind, std::string source, void* data);
    // Plays looped (until stopped) or once, whatever the loop flag holds.
    void play_as(bool looped);

    const std::shared_ptr<Mixer> mixer_;
    const Kind kind_;
    const std::string source_;
    void* data_;  // Mix_Chunk or Mix_Music; null once unloaded
    bool loop_ = false;
    double volume_ = 1.0;
};

using SoundHandle = std::shared_ptr<Sound>;

enum class SoundId {
    bg_music,
    sound_deal_cards,
    sound_call,
    sound_anti_call,
    sound_won,
    sound_lost,
    sound_level_up,
    sound_tractor,
    sound_flush,
    sound_play_card,
};
inline constexpr std::size_t SOUND_HANDLES = 10;
// The nine effects' file names (without SOUND_FILE_EXT), in loading order.
inline constexpr std::array<std::string_view, 9> EFFECT_NAMES{"deal", "call",    "anti_call", "won",      "lost",
                                                              "level_up", "tractor", "flush", "play_card"};

// The sound effects and the music on one mixer. SDL is opened at the first
// sound and closed again when no device opens; its mixer once a device has
// opened: a program without a device keeps neither. Made once by the
// application and handed to what plays sounds; it must outlive their use
// (going, it stops the loading and every sound and closes the mixer).
class SoundBank {
public:
    SoundBank();
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // The mixer's loader: a sound of the file, or null when the audio device
    // cannot be opened or the file cannot be decoded (logged at ERROR).
    SoundHandle load_sound(const std::string& path, Sound::Kind kind = Sound::Kind::Effect);
    // The asset resolved with must_find (which throws asset_finder::AssetNotFound),
    // then loaded as an effect.
    SoundHandle preload_sound(const std::string& file_path);

    // The handle, or null while it is unset.
    SoundHandle sound(SoundId id) const;
    // Replaces a handle (the settings popup's new music); the caller stops the old one.
    void set_sound(SoundId id, SoundHandle handle);
    // Plays an effect when it is set and sound effects are on; returns whether it played.
    bool play_effect(SoundId id);
    // Plays an effect looped until it is stopped, when it is loaded and sound
    // effects are on; a loop already playing goes on and is not restarted.
    // The sound's loop flag is left as it was, so a later play() plays once.
    // Returns whether it plays.
    bool loop_effect(SoundId id);

    // Logs its start and returns: the bank's loader thread opens the device,
    // then loads the music, set and started looped at volume 0.8 when music is
    // on (unless a handle was set meanwhile), then the nine effects, each set
    // as it is loaded; a sound asked for before its handle is set is skipped.
    // A file that is missing or cannot be decoded leaves only its handle
    // unset; without a device every handle stays unset. Once per bank.
    void load_sounds_async();
    // Whether the loading that load_sounds_async started has ended, waiting
    // at most `seconds` for it.
    bool wait_sounds_loaded(double seconds);
    // Stops the loading (after the file it is at) and joins its thread; then
    // stops and unloads every set handle, music first, and closes the device.
    void stop_sounds();

    // The device rests (is closed, the loaded sounds kept) once no sound has
    // played and none plays for this long (30 s unless set: longer than a
    // player usually thinks, so a play rarely waits for the device), and opens again
    // at the next play or load.
    void set_idle_time(double seconds);
    // Whether the audio device is open now.
    bool device_open() const;

    // The mixer's audio back-ends, as text: "dummy, disk, ...". Opens SDL
    // alone, and closes it again while no device has opened.
    std::string audio_providers_text() const;

private:
    // The loader thread's work: the device, the music, the nine effects.
    void load_sounds(std::stop_token stop);

    std::shared_ptr<Mixer> mixer_;
    // Taken before the mixer's lock where both are held, never after it.
    mutable std::mutex handles_mutex_;
    std::array<SoundHandle, SOUND_HANDLES> handles_{};
    std::mutex load_mutex_;
    std::condition_variable load_cv_;
    bool load_started_ = false;
    bool load_done_ = false;
    std::jthread loader_;  // joined by stop_sounds, before anything it uses goes
};

}  // namespace tessaro
