// The computed texts: statistics, titles, greeting, sign-in method.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tessaro/dashboard/dashboard_texts.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace tessaro::dashboard;

// Checks the texts the dashboard computes from JSON records: the statistics block, the title for a
// level, the greeting and the sign-in method. The functions are called directly, with no window or
// session. This list of three titles is shared by the English cases, so the valid title levels
// here are 0 to 2.
const std::vector<std::string> kTitles = {"Novice", "Beginner", "Apprentice"};

Json defaults() {
    return {{"current_level", 1},        {"current_exp", 0},         {"current_title_level", 0},
            {"total_winning_rounds", 0}, {"total_losing_rounds", 0}, {"best_winning_score", 0},
            {"worst_losing_score", 0}};
}

TEST(DashboardTexts, StatisticsOfDefaultAndWorkedRecordsInBothLanguages) {
    EXPECT_EQ(statistics_text(defaults(), kTitles, false).toStdString(),
              "Current Level: 1, exp: 0\nCurrent Title: Novice\nTotal Winning Rounds: 0\nTotal Losing Rounds: 0\n"
              "Best Winning Score: 0\nWorst Losing Score: 0");
    // The extreme values show that 64-bit counts, signed and unsigned, are printed in full and not
    // narrowed. Title level 2 picks the third title.
    Json worked = {{"current_level", 41},
                   {"current_exp", std::int64_t{9000000000}},
                   {"current_title_level", 2},
                   {"total_winning_rounds", std::numeric_limits<std::int64_t>::max()},
                   {"total_losing_rounds", std::numeric_limits<std::uint64_t>::max()},
                   {"best_winning_score", 240},
                   {"worst_losing_score", std::numeric_limits<std::int64_t>::min()}};
    EXPECT_EQ(statistics_text(worked, {"新手上路", "初出茅庐", "小试牛刀"}, true).toStdString(),
              "当前等级: 41, 经验值: 9000000000\n当前称号: 小试牛刀\n总胜局数: 9223372036854775807\n"
              "总负局数: 18446744073709551615\n最佳胜分: 240\n最差负分: -9223372036854775808");
}

TEST(DashboardTexts, TitleLevelsOutsideTheListTakeTheNearestEnd) {
    struct Case {
        Json level;
        std::string title;
    };
    // Levels are clamped to 0..2 and fractions are cut: 1.7 gives 1, "Beginner". The largest
    // unsigned value must clamp upwards, though read as a signed number it would be negative. A
    // text is not parsed, so "2" counts as level 0, as null does.
    const Case cases[] = {
        {0, "Novice"},          {2, "Apprentice"}, {-1, "Novice"},         {3, "Apprentice"},
        {std::numeric_limits<std::int64_t>::min(), "Novice"},           {std::numeric_limits<std::uint64_t>::max(), "Apprentice"},
        {1.7, "Beginner"},      {-3.5, "Novice"},  {99.0, "Apprentice"},   {"2", "Novice"},
        {nullptr, "Novice"},
    };
    for (const Case& c : cases) EXPECT_EQ(title_for(c.level, kTitles), c.title) << c.level.dump();
    // With no titles there is no nearest end, and the result is empty.
    EXPECT_EQ(title_for(5, {}), "");
    // A record without the key counts as level 0.
    Json records = defaults();
    records.erase("current_title_level");
    EXPECT_TRUE(statistics_text(records, kTitles, false).contains("Current Title: Novice\n"));
}

TEST(DashboardTexts, GreetingAndSignInMethod) {
    EXPECT_EQ(greeting(Json::object(), false).toStdString(), "Hello, Player !");
    EXPECT_EQ(greeting({{"nickname", nullptr}}, true).toStdString(), "你好, Player !");
    EXPECT_EQ(greeting({{"nickname", "Ann"}}, true).toStdString(), "你好, Ann!");
    // Markup in a nickname is passed through unchanged.
    EXPECT_EQ(greeting({{"nickname", "<b>x</b>"}}, false).toStdString(), "Hello, <b>x</b>!");
    struct Case {
        Json profile;
        std::string method;
    };
    // A missing flag means a password account, but a flag that is present and null, false or 0
    // means "oauth".
    const Case cases[] = {
        {Json::object(), "pass"},
        {{{"has_usable_password_flag", true}}, "pass"},
        {{{"has_usable_password_flag", false}}, "oauth"},
        {{{"has_usable_password_flag", nullptr}}, "oauth"},
        {{{"has_usable_password_flag", 0}}, "oauth"},
        {{{"has_usable_password_flag", 1}}, "pass"},
    };
    for (const Case& c : cases) EXPECT_EQ(login_method_of(c.profile), c.method) << c.profile.dump();
}

}  // namespace
