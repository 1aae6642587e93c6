#include "tessaro/app_services/sound_bank.h"

#include <dlfcn.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "tessaro_storage/named_logger.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"

namespace tessaro {

namespace {

// Guards the mixer, every Sound and the handle table. Never destroyed, so
// that sounds released at exit still find it.
std::recursive_mutex& mixer_mutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

// SDL and its mixer are opened when a sound is first needed: a program that
// never plays one does not load them and the forty libraries they bring.
struct MixerApi {
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
    decltype(&SDL_GetAudioDriver) GetAudioDriver;
    decltype(&Mix_Init) Init;
    decltype(&Mix_Quit) Quit;
    decltype(&Mix_OpenAudio) OpenAudio;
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

// The bound functions, or null (with the reason logged once) when either
// library or one of its functions is missing.
const MixerApi* mixer_api() {
    static const MixerApi* api = [] () -> const MixerApi* {
        void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        void* mixer = sdl ? dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_GLOBAL) : nullptr;
        if (!mixer) {
            tessaro_log::tessaro()->error("Audio could not be started: {}", dlerror());
            return nullptr;
        }
        static MixerApi a{};
        const bool ok = bind(sdl, "SDL_InitSubSystem", a.InitSubSystem) &&
                        bind(sdl, "SDL_QuitSubSystem", a.QuitSubSystem) && bind(sdl, "SDL_GetError", a.GetError) &&
                        bind(sdl, "SDL_GetNumAudioDrivers", a.GetNumAudioDrivers) &&
                        bind(sdl, "SDL_GetAudioDriver", a.GetAudioDriver) && bind(mixer, "Mix_Init", a.Init) &&
                        bind(mixer, "Mix_Quit", a.Quit) && bind(mixer, "Mix_OpenAudio", a.OpenAudio) &&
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
            return nullptr;
        }
        return &a;
    }();
    return api;
}

bool audio_open = false;
bool open_failure_reported = false;
Mix_Music* playing_music = nullptr;

std::array<SoundHandle, SOUND_HANDLES>& handles() {
    static auto* h = new std::array<SoundHandle, SOUND_HANDLES>;
    return *h;
}

bool ensure_audio_open() {
    if (audio_open) return true;
    auto fail = [](const char* what, const char* why) {
        if (!open_failure_reported) tessaro_log::tessaro()->error("{}: {}", what, why);
        open_failure_reported = true;
        return false;
    };
    const MixerApi* mix = mixer_api();
    if (!mix) {
        open_failure_reported = true;
        return false;
    }
    if (mix->InitSubSystem(SDL_INIT_AUDIO) != 0) return fail("Audio could not be started", mix->GetError());
    mix->Init(MIX_INIT_OGG);
    if (mix->OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        mix->QuitSubSystem(SDL_INIT_AUDIO);
        return fail("Audio device could not be opened", mix->GetError());
    }
    open_failure_reported = false;
    mix->AllocateChannels(16);
    audio_open = true;
    return true;
}

void close_audio() {
    if (!audio_open) return;
    const MixerApi* mix = mixer_api();
    mix->HaltChannel(-1);
    mix->HaltMusic();
    playing_music = nullptr;
    mix->CloseAudio();
    mix->Quit();
    mix->QuitSubSystem(SDL_INIT_AUDIO);
    audio_open = false;
}

int mixer_volume(double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME + 0.5); }

}  // namespace

Sound::Sound(Kind kind, std::string source, void* data) : kind_(kind), source_(std::move(source)), data_(data) {}

Sound::~Sound() { unload(); }

void Sound::play() {
    std::lock_guard lock(mixer_mutex());
    if (!data_ || !audio_open) return;
    if (kind_ == Kind::Music) {
        auto* music = static_cast<Mix_Music*>(data_);
        mixer_api()->VolumeMusic(mixer_volume(volume_));
        if (mixer_api()->PlayMusic(music, loop_ ? -1 : 1) == 0) playing_music = music;
    } else {
        auto* chunk = static_cast<Mix_Chunk*>(data_);
        mixer_api()->VolumeChunk(chunk, mixer_volume(volume_));
        mixer_api()->PlayChannel(-1, chunk, loop_ ? -1 : 0);
    }
}

void Sound::stop() {
    std::lock_guard lock(mixer_mutex());
    if (!data_ || !audio_open) return;
    if (kind_ == Kind::Music) {
        if (playing_music == data_) {
            mixer_api()->HaltMusic();
            playing_music = nullptr;
        }
        return;
    }
    for (int ch = 0; ch < mixer_api()->AllocateChannels(-1); ++ch)
        if (mixer_api()->GetChunk(ch) == data_ && mixer_api()->Playing(ch)) mixer_api()->HaltChannel(ch);
}

void Sound::unload() {
    std::lock_guard lock(mixer_mutex());
    if (!data_) return;
    stop();
    if (kind_ == Kind::Music) mixer_api()->FreeMusic(static_cast<Mix_Music*>(data_));
    else mixer_api()->FreeChunk(static_cast<Mix_Chunk*>(data_));
    data_ = nullptr;
}

void Sound::set_loop(bool on) {
    std::lock_guard lock(mixer_mutex());
    loop_ = on;
}

void Sound::set_volume(double volume) {
    std::lock_guard lock(mixer_mutex());
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (!data_ || !audio_open) return;
    if (kind_ == Kind::Music) {
        if (playing_music == data_) mixer_api()->VolumeMusic(mixer_volume(volume_));
    } else {
        mixer_api()->VolumeChunk(static_cast<Mix_Chunk*>(data_), mixer_volume(volume_));
    }
}

bool Sound::loop() const {
    std::lock_guard lock(mixer_mutex());
    return loop_;
}

double Sound::volume() const {
    std::lock_guard lock(mixer_mutex());
    return volume_;
}

bool Sound::is_loaded() const {
    std::lock_guard lock(mixer_mutex());
    return data_ != nullptr;
}

bool Sound::is_playing() const {
    std::lock_guard lock(mixer_mutex());
    if (!data_ || !audio_open) return false;
    if (kind_ == Kind::Music) return playing_music == data_ && mixer_api()->PlayingMusic();
    for (int ch = 0; ch < mixer_api()->AllocateChannels(-1); ++ch)
        if (mixer_api()->GetChunk(ch) == data_ && mixer_api()->Playing(ch)) return true;
    return false;
}

SoundHandle load_sound(const std::string& path, Sound::Kind kind) {
    std::lock_guard lock(mixer_mutex());
    if (!ensure_audio_open()) return nullptr;
    void* data = kind == Sound::Kind::Music ? static_cast<void*>(mixer_api()->LoadMUS(path.c_str()))
                                            : static_cast<void*>(mixer_api()->LoadWAV(path.c_str()));
    if (!data) {
        tessaro_log::tessaro()->error("Sound {} could not be loaded: {}", path, mixer_api()->GetError());
        return nullptr;
    }
    return SoundHandle(new Sound(kind, path, data));
}

SoundHandle preload_sound(const std::string& file_path) {
    return load_sound(session().must_find(file_path), Sound::Kind::Effect);
}

SoundHandle sound(SoundId id) {
    std::lock_guard lock(mixer_mutex());
    return handles()[static_cast<std::size_t>(id)];
}

void set_sound(SoundId id, SoundHandle handle) {
    std::lock_guard lock(mixer_mutex());
    handles()[static_cast<std::size_t>(id)] = std::move(handle);
}

bool play_effect(SoundId id) {
    if (!session().sound_effect_on.load()) return false;
    SoundHandle h = sound(id);
    if (!h) return false;
    h->play();
    return true;
}

void load_sounds_async() {
    auto log = tessaro_log::tessaro();
    log->info("Start loading sounds in background thread.");
    Session& s = session();
    const std::string music_file = s.read([](const SharedState& st) { return st.music_file; });
    try {
        SoundHandle music = load_sound(s.must_find(music_file), Sound::Kind::Music);
        set_sound(SoundId::bg_music, music);
        if (music && s.music_on.load()) {
            music->set_loop(true);
            music->set_volume(0.8);
            music->play();
        }
    } catch (const std::exception& e) {
        log->error("Music file could not be loaded: {}", e.what());
    }
    for (std::size_t i = 0; i < EFFECT_NAMES.size(); ++i) {
        const std::string file = (s.paths().sound_path / (std::string(EFFECT_NAMES[i]) + std::string(SOUND_FILE_EXT))).string();
        try {
            set_sound(static_cast<SoundId>(i + 1), preload_sound(file));
        } catch (const std::exception& e) {
            log->error("Sound effect could not be loaded: {}", e.what());
        }
    }
}

void stop_sounds() {
    std::lock_guard lock(mixer_mutex());
    for (const SoundHandle& h : handles()) {
        if (!h) continue;
        h->stop();
        h->unload();
    }
    close_audio();
}

std::string audio_providers_text() {
    std::string out;
    const MixerApi* mix = mixer_api();
    if (!mix) return out;
    const int n = mix->GetNumAudioDrivers();
    for (int i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += mix->GetAudioDriver(i);
    }
    return out;
}

}  // namespace tessaro
