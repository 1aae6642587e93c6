// Builds the text-to-text map of the language switch from the two language
// files:
//   make_translation_map language_eng.json language_chn.json language.json
// For every caption a translatable widget can show it holds the English text
// with its Chinese counterpart and the Chinese text with its English one, in
// one flat object. A text that would need two different counterparts stops
// the build.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using nlohmann::ordered_json;

namespace {

// The language-file keys of the texts the two tables' translatable widgets
// show: captions, the two sign-in texts and the two auto-play texts.
constexpr const char* kCaptionKeys[] = {
    "call_label_text",     "trump_label_text",    "score_label_text",     "help_label_text",
    "friend_label_text",   "new_button_text",     "load_button_text",     "save_button_text",
    "settings_button_text", "history_button_text", "language_button_text", "login_button_text",
    "logout_button_text",  "dashboard_button_text", "reselect_button_text", "assign_button_text",
    "play_button_text",    "auto_button_text",    "manual_button_text",   "start_button_text",
    "chat_button_text",    "mute_button_text",    "leave_button_text",
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "make_translation_map: %s\n", message.c_str());
    std::exit(1);
}

ordered_json read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    std::stringstream text;
    text << in.rdbuf();
    try {
        ordered_json value = ordered_json::parse(text.str());
        if (!value.is_object()) fail(path + ": not a JSON object");
        return value;
    } catch (const ordered_json::parse_error& e) {
        fail(path + ": " + e.what());
    }
}

std::string text_of(const ordered_json& file, const std::string& path, const char* key) {
    const auto it = file.find(key);
    if (it == file.end()) fail(path + ": missing key \"" + key + "\"");
    if (!it->is_string()) fail(path + ": key \"" + key + "\" is not a text");
    return it->get<std::string>();
}

void put(ordered_json& map, const std::string& from, const std::string& to, const char* key) {
    const auto it = map.find(from);
    if (it != map.end() && it->get<std::string>() != to)
        fail("\"" + from + "\" (" + key + ") would translate to both \"" + it->get<std::string>() + "\" and \"" + to +
             "\"");
    map[from] = to;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_translation_map ENG.json CHN.json OUT.json\n");
        return 2;
    }
    const ordered_json eng = read(argv[1]);
    const ordered_json chn = read(argv[2]);
    ordered_json map = ordered_json::object();
    for (const char* key : kCaptionKeys) put(map, text_of(eng, argv[1], key), text_of(chn, argv[2], key), key);
    for (const char* key : kCaptionKeys) put(map, text_of(chn, argv[2], key), text_of(eng, argv[1], key), key);

    const std::string out = argv[3];
    const std::string partial = out + ".part";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << map.dump(2, ' ', false) << '\n';
        if (!file) fail("cannot write " + partial);
    }
    std::error_code ec;
    std::filesystem::rename(partial, out, ec);
    if (ec) fail("cannot write " + out + ": " + ec.message());
    return 0;
}
