/*
 * Turns the profile and the player records, both loose JSON, into the dashboard's texts and the
 * sign-in method. Missing members get defaults and odd types are still written out, so incomplete
 * data yields a readable line. The functions keep no state; statistics_text and greeting build on
 * value_text, and the title line on title_for.
 */
#include "tessaro/dashboard/dashboard_texts.h"

#include <cmath>
#include <cstdint>

#include "tessaro/dashboard/dashboard_widgets.h"

namespace tessaro::dashboard {

using nlohmann::ordered_json;

QString value_text(const ordered_json& value) {
    // Must come before the signed test: is_number_integer is also true for unsigned values, and
    // one above the signed 64-bit range would be read wrongly.
    if (value.is_number_unsigned()) return QString::number(value.get<std::uint64_t>());
    if (value.is_number_integer()) return QString::number(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A whole float keeps one decimal, so 1200.0 gives "1200.0" while the integer 1200 gives
        // "1200".
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(d, 'f', 1);
        return QString::number(d, 'g', 17);
    }
    if (value.is_string()) return text_of(value.get<std::string>());
    // Invalid UTF-8 is replaced; the default handler would throw.
    return text_of(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

std::string title_for(const ordered_json& level, const std::vector<std::string>& titles) {
    if (titles.empty()) return {};
    const auto last = static_cast<std::int64_t>(titles.size()) - 1;
    std::int64_t index = 0;
    if (level.is_number_unsigned()) {
        const auto u = level.get<std::uint64_t>();
        // Compared as unsigned before the cast, so a huge level cannot turn negative. With 5
        // titles, level 9 gives index 4.
        index = u > static_cast<std::uint64_t>(last) ? last : static_cast<std::int64_t>(u);
    } else if (level.is_number_integer()) {
        index = level.get<std::int64_t>();
    } else if (level.is_number_float() && std::isfinite(level.get<double>())) {
        // Clamped while still a double, since casting one outside the integer's range is
        // undefined. 3.9 gives 3.
        const double d = std::trunc(level.get<double>());
        index = d < 0 ? 0 : (d > static_cast<double>(last) ? last : static_cast<std::int64_t>(d));
    }
    if (index < 0) index = 0;
    if (index > last) index = last;
    return titles[static_cast<std::size_t>(index)];
}

namespace {

// A missing record counts as 0, which for the title level means the first title. A null that is
// present stays null and is written as "null".
ordered_json member(const ordered_json& records, const char* key) {
    if (records.is_object() && records.contains(key)) return records.at(key);
    return 0;
}

}  // namespace

QString statistics_text(const ordered_json& records, const std::vector<std::string>& titles, bool chinese) {
    QStringList lines;
    lines << pick(chinese, "当前等级: ", "Current Level: ") + value_text(member(records, "current_level")) +
                 pick(chinese, ", 经验值: ", ", exp: ") + value_text(member(records, "current_exp"));
    lines << pick(chinese, "当前称号: ", "Current Title: ") +
                 text_of(title_for(member(records, "current_title_level"), titles));
    lines << pick(chinese, "总胜局数: ", "Total Winning Rounds: ") + value_text(member(records, "total_winning_rounds"));
    lines << pick(chinese, "总负局数: ", "Total Losing Rounds: ") + value_text(member(records, "total_losing_rounds"));
    lines << pick(chinese, "最佳胜分: ", "Best Winning Score: ") + value_text(member(records, "best_winning_score"));
    lines << pick(chinese, "最差负分: ", "Worst Losing Score: ") + value_text(member(records, "worst_losing_score"));
    return lines.join(QLatin1Char('\n'));
}

QString greeting(const ordered_json& profile, bool chinese) {
    QString nick = QStringLiteral("Player ");
    if (profile.is_object() && profile.contains("nickname") && !profile.at("nickname").is_null())
        nick = value_text(profile.at("nickname"));
    return pick(chinese, "你好, ", "Hello, ") + nick + QStringLiteral("!");
}

std::string login_method_of(const ordered_json& profile) {
    if (!profile.is_object() || !profile.contains("has_usable_password_flag")) return "pass";
    const ordered_json& f = profile.at("has_usable_password_flag");
    // Only an empty text is false here; the text "false" still counts as a usable password and
    // gives "pass".
    const bool falsy = f.is_null() || (f.is_boolean() && !f.get<bool>()) || (f.is_number() && f == 0) ||
                       (f.is_string() && f.get<std::string>().empty()) || ((f.is_array() || f.is_object()) && f.empty());
    return falsy ? "oauth" : "pass";
}

}  // namespace tessaro::dashboard
