#include "tessaro_storage/json_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/json_text.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace tessaro_storage {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

void atomic_write_bytes(const fs::path& dst, std::string_view data) {
    fs::path dir = dst.parent_path();
    if (dir.empty()) dir = ".";
    fs::create_directories(dir);

    std::string name = (dir / "tmpXXXXXX").string();
    int fd = mkostemp(name.data(), O_CLOEXEC);  // exclusive, mode 0600
    if (fd < 0) fail("cannot create a temporary file", dir, errno);

    // Removes the temporary file, then reports the failure.
    auto abandon = [&](const char* what, const fs::path& where, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(name.c_str());
        fail(what, where, err);
    };

    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) abandon("cannot write the temporary file", name, errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon("cannot sync the temporary file", name, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon("cannot close the temporary file", name, errno);
    if (::rename(name.c_str(), dst.c_str()) != 0) abandon("cannot replace the file", dst, errno);
}

void save_json(const ordered_json& data, const fs::path& path) {
    if (!data.is_object()) throw std::invalid_argument("save_json: data must be a JSON object");
    const std::string text = json_text(data);
    atomic_write_bytes(path, text);
}

std::optional<ordered_json> load_json(const fs::path& path, std::optional<ordered_json> fallback) {
    try {
        std::error_code ec;
        if (fs::is_directory(path, ec)) return fallback;
        std::ifstream in(path, std::ios::binary);
        if (!in) return fallback;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return fallback;
        if (auto value = parse_json_text(bytes)) return value;
    } catch (...) {
    }
    return fallback;
}

void save_params(ordered_json& params) {
    if (!params.is_object() || !params.contains("music_file"))
        throw std::invalid_argument("save_params: the settings record has no music_file");
    // music_file is held as its text in the record already; nothing to convert.
    save_json(params, params_path());
}

std::optional<ordered_json> load_params(std::optional<ordered_json> fallback) {
    auto loaded = load_json(params_path(), std::nullopt);
    if (loaded && loaded->is_object()) {
        auto it = loaded->find("music_file");
        if (it != loaded->end() && it->is_string()) return loaded;
    }
    return fallback;
}

void save_install_meta(const ordered_json& meta) { save_json(meta, meta_data_path()); }
void save_game_state(const ordered_json& state) { save_json(state, game_state_path()); }

namespace {

std::optional<ordered_json> load_object(const fs::path& path, std::optional<ordered_json> fallback) {
    auto loaded = load_json(path, std::nullopt);
    if (loaded && loaded->is_object()) return loaded;
    return fallback;
}

}  // namespace

std::optional<ordered_json> load_install_meta(std::optional<ordered_json> fallback) {
    return load_object(meta_data_path(), std::move(fallback));
}

std::optional<ordered_json> load_game_state(std::optional<ordered_json> fallback) {
    return load_object(game_state_path(), std::move(fallback));
}

}  // namespace tessaro_storage
