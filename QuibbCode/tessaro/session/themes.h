#pragma once
// The five colour themes, in the order the theme chooser lists them.
#include <array>
#include <string_view>

namespace tessaro {

using Colour = std::array<double, 4>;  // red, green, blue, alpha, each 0..1

struct Theme {
    std::string_view name;
    Colour window_bg;
    Colour window_text_color;
    Colour button_bg;
    Colour bn_text_color;
};

inline constexpr std::array<Theme, 5> THEMES{{
    {"Morning", {0.85, 0.9, 0.85, 1}, {0.1, 0.1, 0.1, 1}, {0.3, 0.5, 0.3, 1}, {0.9, 0.1, 0.1, 1}},
    {"Noon", {0.85, 0.95, 1, 1}, {0.1, 0.1, 0.1, 1}, {0.3, 0.6, 0.7, 1}, {0.9, 0.1, 0.1, 1}},
    {"Afternoon", {0.55, 0.5, 0.45, 1}, {0.9, 0.9, 0.9, 1}, {0.45, 0.35, 0.25, 1}, {0.9, 0.9, 0.9, 1}},
    {"Evening", {0.9, 0.9, 1, 1}, {0.1, 0.1, 0.1, 1}, {0.2, 0.4, 0.7, 1}, {0.9, 0.9, 0.1, 1}},
    {"Night", {0.4, 0.4, 0.4, 1}, {0.9, 0.9, 0.9, 1}, {0.4, 0.4, 0.3, 1}, {1, 1, 1, 1}},
}};

inline constexpr std::string_view DEFAULT_THEME = "Afternoon";

// The theme of that name; "Afternoon" for a name that is not in THEMES.
constexpr const Theme& theme_or_default(std::string_view name) {
    for (const Theme& t : THEMES)
        if (t.name == name) return t;
    for (const Theme& t : THEMES)
        if (t.name == DEFAULT_THEME) return t;
    return THEMES[2];
}

// The four colours in use, taken from one theme.
struct ThemeColours {
    Colour background_color;
    Colour window_text_color;
    Colour button_color;
    Colour bn_text_color;
};

constexpr ThemeColours colours_of(const Theme& t) {
    return {t.window_bg, t.window_text_color, t.button_bg, t.bn_text_color};
}

}  // namespace tessaro
