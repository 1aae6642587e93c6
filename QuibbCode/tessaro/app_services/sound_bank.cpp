#include "tessaro/app_services/sound_bank.h"

#include <dlfcn.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

#include "tessaro_storage/named_logger.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"

namespace tessaro {

namespace {

// SDL is opened when a sound is first needed and closed again when no device
// opens; its mixer (and the decoders it brings) once a device has opened. A
// program without a device keeps neither, nor the forty libraries they bring.
struct MixerApi {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
    decltype(&SDL_GetAudioDriver) GetAudioDriver;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_OpenAudioDevice) SdlOpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) SdlCloseAudioDevice;
    decltype(&Mix_Init) Init;
    decltype(&Mix_Quit) Quit;
    decltype(&Mix_OpenAudio) OpenAudio;
    decltype(&Mix_OpenAudioDevice) OpenAudioDevice;
    decltype(&Mix_QuerySpec) QuerySpec;
    decltype(&Mix_CloseAudio) CloseAudio;
    decltype(&Mix_AllocateChannels) AllocateChannels;
    decltype(&Mix_HaltChannel) HaltChannel;
    decltype(&Mix_HaltMusic) HaltMusic;
    decltype(&Mix_VolumeMusic) VolumeMusic;
    decltype(&Mix_VolumeChunk) VolumeChunk;
    decltype(&Mix_PlayMusic) PlayMusic;
    decltype(&Mix_PlayChannel) PlayChannel;
    decltype(&Mix_PlayingMusic) PlayingMusic;
    decltype(&Mix_Playing) Playing;
    decltype(&Mix_GetChunk) GetChunk;
    decltype(&Mix_FreeMusic) FreeMusic;
    decltype(&Mix_FreeChunk) FreeChunk;
    decltype(&Mix_LoadMUS) LoadMUS;
    decltype(&Mix_LoadWAV) LoadWAV;
};

template <typename Fn>
bool bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// Binds SDL's functions of `a` (InitSubSystem to SdlCloseAudioDevice) and
// returns the library, to be closed when no device has opened. Null, with
// the reason logged, when the library or a function is missing.
void* bind_sdl_api(MixerApi& a) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    const bool ok = sdl && bind(sdl, "SDL_InitSubSystem", a.InitSubSystem) &&
                    bind(sdl, "SDL_QuitSubSystem", a.QuitSubSystem) && bind(sdl, "SDL_GetError", a.GetError) &&
                    bind(sdl, "SDL_GetNumAudioDrivers", a.GetNumAudioDrivers) &&
                    bind(sdl, "SDL_GetAudioDriver", a.GetAudioDriver) && bind(sdl, "SDL_SetHint", a.SetHint) &&
                    bind(sdl, "SDL_OpenAudioDevice", a.SdlOpenAudioDevice) &&
                    bind(sdl, "SDL_CloseAudioDevice", a.SdlCloseAudioDevice);
    if (!ok) {
        tessaro_log::tessaro()->error("Audio could not be started: {}", dlerror());
        if (sdl) dlclose(sdl);
        return nullptr;
    }
    return sdl;
}

// Binds the mixer's functions of `a`, SDL's being bound; the library stays
// loaded for the process. False, with the reason logged, when the library or
// a function is missing.
bool bind_mixer_api(MixerApi& a) {
    void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!mixer) {
        tessaro_log::tessaro()->error("Audio could not be started: {}", dlerror());
        return false;
    }
    const bool ok = bind(mixer, "Mix_Init", a.Init) &&
                    bind(mixer, "Mix_Quit", a.Quit) && bind(mixer, "Mix_OpenAudio", a.OpenAudio) &&
                    bind(mixer, "Mix_OpenAudioDevice", a.OpenAudioDevice) &&
                    bind(mixer, "Mix_QuerySpec", a.QuerySpec) &&
                    bind(mixer, "Mix_CloseAudio", a.CloseAudio) &&
                    bind(mixer, "Mix_AllocateChannels", a.AllocateChannels) &&
                    bind(mixer, "Mix_HaltChannel", a.HaltChannel) && bind(mixer, "Mix_HaltMusic", a.HaltMusic) &&
                    bind(mixer, "Mix_VolumeMusic", a.VolumeMusic) &&
                    bind(mixer, "Mix_VolumeChunk", a.VolumeChunk) && bind(mixer, "Mix_PlayMusic", a.PlayMusic) &&
                    bind(mixer, "Mix_PlayChannel", a.PlayChannel) &&
                    bind(mixer, "Mix_PlayingMusic", a.PlayingMusic) && bind(mixer, "Mix_Playing", a.Playing) &&
                    bind(mixer, "Mix_GetChunk", a.GetChunk) && bind(mixer, "Mix_FreeMusic", a.FreeMusic) &&
                    bind(mixer, "Mix_FreeChunk", a.FreeChunk) && bind(mixer, "Mix_LoadMUS", a.LoadMUS) &&
                    bind(mixer, "Mix_LoadWAV", a.LoadWAV);
    if (!ok) {
        tessaro_log::tessaro()->error("Audio could not be started: {}", dlerror());
        return false;
    }
    return true;
}

int mixer_volume(double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME + 0.5); }

}  // namespace

// The mixer of one bank: its lock, its bound functions and the open device.
// Shared by the bank and every sound it loaded, so the last of them frees it.
//
// An open device has a thread of SDL's that mixes a buffer every 46 ms, also
// when nothing plays. So the device rests (is closed, the loaded sounds kept)
// once nothing has played for the idle time, and opens again, with the
// format the sounds were loaded for, at the next play or load.
class Mixer {
public:
    Mixer() = default;
    ~Mixer() {
        if (keeper_.joinable()) {
            keeper_.request_stop();
            keeper_.join();
        }
    }
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Guards everything here, every Sound of this mixer and the bank's handles.
    std::recursive_mutex mutex;
    bool audio_open = false;
    Mix_Music* playing_music = nullptr;
    std::chrono::steady_clock::duration idle_time = std::chrono::seconds(30);

    // Sounds being decoded outside the lock: the device stays open for them.
    int loading = 0;
    std::condition_variable_any loads_done;

    // The bound functions, or null (with the reason logged once) when either
    // library or one of its functions is missing. Under the lock.
    const MixerApi* api() {
        if (!api_tried_) {
            api_tried_ = true;
            api_ok_ = sdl_api() && bind_mixer_api(api_);
            mixer_loaded_ = api_ok_;
        }
        return api_ok_ ? &api_ : nullptr;
    }
    // As api(), with SDL's functions alone bound (InitSubSystem to
    // SdlCloseAudioDevice): the mixer is not loaded for them.
    const MixerApi* sdl_api() {
        if (!sdl_tried_) {
            sdl_tried_ = true;
            sdl_library_ = bind_sdl_api(api_);
        }
        return sdl_library_ ? &api_ : nullptr;
    }
    // Under the lock: closes SDL again while no device has opened (its audio
    // not started), so that it and its libraries leave the memory.
    void release_sdl();
    // Under the lock; once open, api() is not null. Opens a resting device again.
    bool ensure_audio_open();
    // Under the lock: the device is open for a sound about to play, opened
    // again when it rests; false when it was never opened or is closed for good.
    bool wake_audio();
    bool resting() const { return resting_; }
    void close_audio();

private:
    // Under the lock, the device open: whether a sound or the music plays.
    bool something_playing();
    // Under the lock: closes the device and keeps what reopening needs.
    void rest();
    // Closes the device once nothing has played for the idle time.
    void keep(std::stop_token stop);

    MixerApi api_{};
    bool api_tried_ = false;
    bool api_ok_ = false;
    bool sdl_tried_ = false;
    void* sdl_library_ = nullptr;
    bool mixer_loaded_ = false;  // then SDL stays too
    bool open_failure_reported_ = false;
    bool resting_ = false;  // closed for idleness, SDL's audio still started
    int frequency_ = 0;     // the format the open device had, the sounds' format
    Uint16 format_ = 0;
    int channels_ = 0;
    std::chrono::steady_clock::time_point last_sound_{};
    std::condition_variable_any opened_;
    std::jthread keeper_;  // last: it goes first
};

void Mixer::release_sdl() {
    if (mixer_loaded_ || audio_open || resting_ || !sdl_library_) return;
    dlclose(sdl_library_);
    sdl_library_ = nullptr;
    sdl_tried_ = false;
    api_tried_ = false;
}

bool Mixer::ensure_audio_open() {
    if (audio_open) return true;
    if (resting_) return wake_audio();
    auto fail = [this](const char* what, const std::string& why) {
        if (!open_failure_reported_) tessaro_log::tessaro()->error("{}: {}", what, why);
        open_failure_reported_ = true;
        release_sdl();
        return false;
    };
    const MixerApi* sdl = sdl_api();
    if (!sdl) {
        open_failure_reported_ = true;
        return false;
    }
    // SDL's audio brings its event loop, which would take SIGINT and SIGTERM
    // for events nobody reads: the program handles them itself.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) return fail("Audio could not be started", sdl->GetError());
    // The device is tried with SDL alone: the mixer loads once one opens.
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = MIX_DEFAULT_FORMAT;
    wanted.channels = 2;
    wanted.samples = 2048;
    const SDL_AudioDeviceID probe = sdl->SdlOpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (probe == 0) {
        const std::string why = sdl->GetError();
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        return fail("Audio device could not be opened", why);
    }
    sdl->SdlCloseAudioDevice(probe);
    const MixerApi* mix = api();
    if (!mix) {
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        open_failure_reported_ = true;
        return false;
    }
    mix->Init(MIX_INIT_OGG);
    if (mix->OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        const std::string why = mix->GetError();
        mix->QuitSubSystem(SDL_INIT_AUDIO);
        return fail("Audio device could not be opened", why);
    }
    open_failure_reported_ = false;
    mix->QuerySpec(&frequency_, &format_, &channels_);
    mix->AllocateChannels(16);
    audio_open = true;
    last_sound_ = std::chrono::steady_clock::now();
    if (!keeper_.joinable()) keeper_ = std::jthread([this](std::stop_token stop) { keep(stop); });
    opened_.notify_all();
    return true;
}

bool Mixer::wake_audio() {
    if (audio_open) {
        last_sound_ = std::chrono::steady_clock::now();
        return true;
    }
    if (!resting_) return false;
    const MixerApi* mix = api();
    // The format the sounds were converted to at their load, whatever the
    // device has now: SDL converts.
    if (mix->OpenAudioDevice(frequency_, format_, channels_, 2048, nullptr, 0) != 0) {
        if (!open_failure_reported_)
            tessaro_log::tessaro()->error("Audio device could not be opened: {}", mix->GetError());
        open_failure_reported_ = true;
        return false;
    }
    open_failure_reported_ = false;
    mix->AllocateChannels(16);
    resting_ = false;
    audio_open = true;
    last_sound_ = std::chrono::steady_clock::now();
    opened_.notify_all();
    return true;
}

bool Mixer::something_playing() {
    const MixerApi* mix = api();
    return mix->Playing(-1) > 0 || mix->PlayingMusic();
}

void Mixer::rest() {
    const MixerApi* mix = api();
    mix->HaltChannel(-1);
    mix->HaltMusic();
    playing_music = nullptr;
    mix->CloseAudio();
    audio_open = false;
    resting_ = true;
}

void Mixer::keep(std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        if (!opened_.wait(lock, stop, [this] { return audio_open; })) return;
        const auto due = last_sound_ + idle_time;
        if (std::chrono::steady_clock::now() < due) {
            // A play meanwhile moves the time on: the wait ends and starts again.
            opened_.wait_until(lock, stop, due, [this] { return !audio_open; });
            continue;
        }
        if (loading > 0 || something_playing()) last_sound_ = std::chrono::steady_clock::now();
        else rest();
    }
}

void Mixer::close_audio() {
    if (!audio_open && !resting_) return;
    const MixerApi* mix = api();
    if (audio_open) {
        mix->HaltChannel(-1);
        mix->HaltMusic();
        playing_music = nullptr;
        mix->CloseAudio();
    }
    mix->Quit();
    mix->QuitSubSystem(SDL_INIT_AUDIO);
    audio_open = false;
    resting_ = false;
    opened_.notify_all();
}

Sound::Sound(std::shared_ptr<Mixer> mixer, Kind kind, std::string source, void* data)
    : mixer_(std::move(mixer)), kind_(kind), source_(std::move(source)), data_(data) {}

Sound::~Sound() { unload(); }

void Sound::play() {
    std::lock_guard lock(mixer_->mutex);
    play_as(loop_);
}

void Sound::play_as(bool looped) {
    std::lock_guard lock(mixer_->mutex);
    if (!data_ || !mixer_->wake_audio()) return;
    const MixerApi* mix = mixer_->api();
    if (kind_ == Kind::Music) {
        auto* music = static_cast<Mix_Music*>(data_);
        mix->VolumeMusic(mixer_volume(volume_));
        if (mix->PlayMusic(music, looped ? -1 : 1) == 0) mixer_->playing_music = music;
    } else {
        auto* chunk = static_cast<Mix_Chunk*>(data_);
        mix->VolumeChunk(chunk, mixer_volume(volume_));
        mix->PlayChannel(-1, chunk, looped ? -1 : 0);
    }
}

void Sound::stop() {
    std::lock_guard lock(mixer_->mutex);
    if (!data_ || !mixer_->audio_open) return;
    const MixerApi* mix = mixer_->api();
    if (kind_ == Kind::Music) {
        if (mixer_->playing_music == data_) {
            mix->HaltMusic();
            mixer_->playing_music = nullptr;
        }
        return;
    }
    for (int ch = 0; ch < mix->AllocateChannels(-1); ++ch)
        if (mix->GetChunk(ch) == data_ && mix->Playing(ch)) mix->HaltChannel(ch);
}

void Sound::unload() {
    std::lock_guard lock(mixer_->mutex);
    if (!data_) return;
    stop();
    // Loaded data means the functions were bound.
    const MixerApi* mix = mixer_->api();
    if (kind_ == Kind::Music) mix->FreeMusic(static_cast<Mix_Music*>(data_));
    else mix->FreeChunk(static_cast<Mix_Chunk*>(data_));
    data_ = nullptr;
}

void Sound::set_loop(bool on) {
    std::lock_guard lock(mixer_->mutex);
    loop_ = on;
}

void Sound::set_volume(double volume) {
    std::lock_guard lock(mixer_->mutex);
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (!data_ || !mixer_->audio_open) return;
    const MixerApi* mix = mixer_->api();
    if (kind_ == Kind::Music) {
        if (mixer_->playing_music == data_) mix->VolumeMusic(mixer_volume(volume_));
    } else {
        mix->VolumeChunk(static_cast<Mix_Chunk*>(data_), mixer_volume(volume_));
    }
}

bool Sound::loop() const {
    std::lock_guard lock(mixer_->mutex);
    return loop_;
}

double Sound::volume() const {
    std::lock_guard lock(mixer_->mutex);
    return volume_;
}

bool Sound::is_loaded() const {
    std::lock_guard lock(mixer_->mutex);
    return data_ != nullptr;
}

bool Sound::is_playing() const {
    std::lock_guard lock(mixer_->mutex);
    if (!data_ || !mixer_->audio_open) return false;
    const MixerApi* mix = mixer_->api();
    if (kind_ == Kind::Music) return mixer_->playing_music == data_ && mix->PlayingMusic();
    for (int ch = 0; ch < mix->AllocateChannels(-1); ++ch)
        if (mix->GetChunk(ch) == data_ && mix->Playing(ch)) return true;
    return false;
}

// ---- the bank ---------------------------------------------------------------

SoundBank::SoundBank() : mixer_(std::make_shared<Mixer>()) {}

// The handles go with the bank; one kept elsewhere keeps the mixer's lock
// alive and finds the device closed.
SoundBank::~SoundBank() { stop_sounds(); }

SoundHandle SoundBank::load_sound(const std::string& path, Sound::Kind kind) {
    const MixerApi* mix = nullptr;
    {
        std::lock_guard lock(mixer_->mutex);
        if (!mixer_->ensure_audio_open()) return nullptr;
        mix = mixer_->api();
        ++mixer_->loading;
    }
    // Decoded outside the lock, so that what plays meanwhile does not wait:
    // the device stays open while a sound loads, and SDL's errors are the thread's.
    void* data = kind == Sound::Kind::Music ? static_cast<void*>(mix->LoadMUS(path.c_str()))
                                            : static_cast<void*>(mix->LoadWAV(path.c_str()));
    const std::string error = data ? std::string() : std::string(mix->GetError());
    {
        std::lock_guard lock(mixer_->mutex);
        --mixer_->loading;
    }
    mixer_->loads_done.notify_all();
    if (!data) {
        tessaro_log::tessaro()->error("Sound {} could not be loaded: {}", path, error);
        return nullptr;
    }
    return SoundHandle(new Sound(mixer_, kind, path, data));
}

SoundHandle SoundBank::preload_sound(const std::string& file_path) {
    return load_sound(session().must_find(file_path), Sound::Kind::Effect);
}

SoundHandle SoundBank::sound(SoundId id) const {
    std::lock_guard lock(handles_mutex_);
    return handles_[static_cast<std::size_t>(id)];
}

void SoundBank::set_sound(SoundId id, SoundHandle handle) {
    std::lock_guard lock(handles_mutex_);
    handles_[static_cast<std::size_t>(id)] = std::move(handle);
}

bool SoundBank::play_effect(SoundId id) {
    if (!session().sound_effect_on.load()) return false;
    SoundHandle h = sound(id);
    if (!h) return false;
    h->play();
    return true;
}

bool SoundBank::loop_effect(SoundId id) {
    if (!session().sound_effect_on.load()) return false;
    SoundHandle h = sound(id);
    if (!h || !h->is_loaded()) return false;
    if (h->is_playing()) return true;
    h->play_as(true);
    return true;
}

void SoundBank::load_sounds_async() {
    tessaro_log::tessaro()->info("Start loading sounds in background thread.");
    {
        std::lock_guard lock(load_mutex_);
        if (load_started_) return;
        load_started_ = true;
    }
    loader_ = std::jthread([this](std::stop_token stop) {
        try {
            load_sounds(stop);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Sounds could not be loaded: {}", e.what());
        } catch (...) {
            tessaro_log::tessaro()->error("Sounds could not be loaded: unknown error");
        }
        {
            std::lock_guard lock(load_mutex_);
            load_done_ = true;
        }
        load_cv_.notify_all();
    });
}

void SoundBank::load_sounds(std::stop_token stop) {
    auto log = tessaro_log::tessaro();
    {
        // Without a device nothing is loaded, and the failure is logged once.
        std::lock_guard lock(mixer_->mutex);
        if (!mixer_->ensure_audio_open()) return;
    }
    Session& s = session();
    const std::string music_file = s.read([](const SharedState& st) { return st.music_file; });
    try {
        SoundHandle music = load_sound(s.must_find(music_file), Sound::Kind::Music);
        // Set and started under the handles' lock: a settings change of the
        // music meanwhile either comes first (its choice holds, or the music
        // is off and does not start) or finds the handle set and acts on it.
        std::lock_guard lock(handles_mutex_);
        SoundHandle& slot = handles_[static_cast<std::size_t>(SoundId::bg_music)];
        if (!slot && music && !stop.stop_requested()) {
            slot = music;
            if (s.music_on.load()) {
                music->set_loop(true);
                music->set_volume(0.8);
                music->play();
            }
        }
    } catch (const std::exception& e) {
        log->error("Music file could not be loaded: {}", e.what());
    }
    for (std::size_t i = 0; i < EFFECT_NAMES.size() && !stop.stop_requested(); ++i) {
        const std::string file = (s.paths().sound_path / (std::string(EFFECT_NAMES[i]) + std::string(SOUND_FILE_EXT))).string();
        try {
            set_sound(static_cast<SoundId>(i + 1), preload_sound(file));
        } catch (const std::exception& e) {
            log->error("Sound effect could not be loaded: {}", e.what());
        }
    }
}

bool SoundBank::wait_sounds_loaded(double seconds) {
    std::unique_lock lock(load_mutex_);
    return load_cv_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)),
                             [this] { return load_done_; });
}

void SoundBank::stop_sounds() {
    // The loading ends after the file it is at: nothing is loaded after this.
    if (loader_.joinable()) {
        loader_.request_stop();
        loader_.join();
    }
    std::array<SoundHandle, SOUND_HANDLES> handles;
    {
        std::lock_guard lock(handles_mutex_);
        handles = handles_;
    }
    std::unique_lock lock(mixer_->mutex);
    // A sound another thread decodes is done first: the device closes under none.
    mixer_->loads_done.wait(lock, [this] { return mixer_->loading == 0; });
    for (const SoundHandle& h : handles) {
        if (!h) continue;
        h->stop();
        h->unload();
    }
    mixer_->close_audio();
}

void SoundBank::set_idle_time(double seconds) {
    std::lock_guard lock(mixer_->mutex);
    mixer_->idle_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
}

bool SoundBank::device_open() const {
    std::lock_guard lock(mixer_->mutex);
    return mixer_->audio_open;
}

std::string SoundBank::audio_providers_text() const {
    std::lock_guard lock(mixer_->mutex);
    std::string out;
    const MixerApi* mix = mixer_->sdl_api();
    if (!mix) return out;
    const int n = mix->GetNumAudioDrivers();
    for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += mix->GetAudioDriver(i);
    }
    // No device has opened: SDL leaves again until one is tried.
    mixer_->release_sdl();
    return out;
}

}  // namespace tessaro
