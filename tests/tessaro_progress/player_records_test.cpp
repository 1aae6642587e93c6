// The pure round update: the worked rounds, the curve's boundaries, the gain
// table, title changes, best and worst scores, and a long soak whose totals
// are checked against an independent sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaro/progress/player_records.h"

using namespace tessaro;

namespace {

// The expected numbers in this file are worked out with these values. With a base of 200 a level
// costs 200 × (level + 1) points, so level 1 needs 400.
constexpr ProgressTunables kDefault{.BASE_LEVEL_EXP = 200, .EXP_ADDITIONAL_MAX = 1000, .EXP_BONUS = 200,
                                    .LOGIN_REMINDER_LEVEL = 10};

// The remaining fields keep their defaults, next_level_exp among them, so the update has to work
// out the threshold from the level.
PlayerRecords start(std::int64_t level, std::int64_t exp, std::int64_t title) {
    PlayerRecords r;
    r.current_level = level;
    r.current_exp = exp;
    r.current_title_level = title;
    return r;
}

// The record before the round and the round itself, followed by what the update must return. A row
// that leaves out the fourth value of the tally counts as one user.
struct RoundCase {
    const char* name;
    PlayerRecords before;
    RoundTally round;
    std::int64_t award;
    std::int64_t level, exp, next, title;
    bool level_up, title_up;
};

// Each award below equals (gain × users + bonus) × scalar. Lost at level 28: (40 + 200) × 2 = 480.
// Two users at level 1: 40 × 2 + 200 = 280.
TEST(RecordsUpdate, WorkedRoundsAndBoundaries) {
    // Points left after a level-up carry over: 1900 + 280 = 2180 at level 9, less the 2000 that
    // level costs, leaves 180 at level 10. The last two rows show that the scalar can fall as the
    // level rises, from 6 at 147 to 5 at 148.
    const std::vector<RoundCase> cases = {
        {"won at 0 points", start(1, 0, 0), {true, false, 0}, 400, 2, 0, 600, 0, true, false},
        {"lost", start(1, 0, 0), {false, false, 35}, 240, 1, 240, 400, 0, false, false},
        {"won at 60 to level 10", start(9, 1900, 0), {true, false, 60}, 280, 10, 180, 2200, 1, true, true},
        {"won 130 at level 30", start(30, 0, 2), {true, false, 130}, 720, 30, 720, 6200, 2, false, false},
        {"exactly the missing points", start(1, 160, 0), {false, false, 0}, 240, 2, 0, 600, 0, true, false},
        {"one short of the level", start(1, 159, 0), {false, false, 0}, 240, 1, 399, 400, 0, false, false},
        // 150 of a fresh record never levels: the curve's 400 replaces it first.
        {"fresh record, 150 points", PlayerRecords{}, {false, false, 0}, 240, 1, 240, 400, 0, false, false},
        {"two levels in one award", start(1, 0, 0), {true, true, 0, 2}, 1000, 3, 0, 800, 0, true, false},
        {"higher stored title stays", start(19, 0, 2), {true, false, 0}, 400, 19, 400, 4000, 2, false, false},
        {"title 2 at level 20", start(19, 3900, 1), {true, false, 0}, 400, 20, 300, 4200, 2, true, true},
        {"1v3 win at 0", start(1, 0, 0), {true, true, 0}, 600, 2, 200, 600, 0, true, false},
        {"1v3 loss", start(1, 0, 0), {false, true, 0}, 340, 1, 340, 400, 0, false, false},
        {"two users", start(1, 0, 0), {false, false, 0, 2}, 280, 1, 280, 400, 0, false, false},
        {"scalar 2 at level 28", start(28, 0, 2), {false, false, 0}, 480, 28, 480, 5800, 2, false, false},
        {"scalar 6 at level 147", start(147, 0, 4), {false, false, 0}, 1440, 147, 1440, 29600, 4, false, false},
        {"scalar 5 at level 148", start(148, 0, 4), {false, false, 0}, 1200, 148, 1200, 29800, 4, false, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the checks below share their lines between all
        // rows.
        SCOPED_TRACE(c.name);
        const RecordsUpdate u = compute_records_update(c.before, c.round, kDefault);
        EXPECT_EQ(u.exp_award, c.award);
        EXPECT_EQ(u.records.current_level, c.level);
        EXPECT_EQ(u.records.current_exp, c.exp);
        EXPECT_EQ(u.records.next_level_exp, c.next);
        EXPECT_EQ(u.records.current_title_level, c.title);
        EXPECT_EQ(u.is_level_up, c.level_up);
        EXPECT_EQ(u.is_title_level_up, c.title_up);
        // The level after the round decides: the row that climbs from 9 to 10 is still stored
        // locally, those at 19 and above are not. The 10 matches LOGIN_REMINDER_LEVEL in kDefault.
        EXPECT_EQ(u.store_locally, c.level <= 10);
    }
}

// A winner's gain is lowest for scores from 40 to 119 and grows on both sides. One against three
// adds 200 to a win and 100 to a loss, and a loss gives the same at the scores tried here.
TEST(RecordsUpdate, GainTableByScore) {
    struct G {
        bool win, one_v_three;
        std::int64_t score, gain;
    };
    // The scores sit in pairs on both sides of a step, such as 120 and 119 or 5 and 4, so a limit
    // that moves by one point is noticed. A negative score counts like a very low one.
    for (const G g : {G{true, false, 200, 320}, G{true, false, 159, 160}, G{true, false, 120, 160},
                      G{true, false, 119, 80}, G{true, false, 80, 80}, G{true, false, 79, 80},
                      G{true, false, 40, 80}, G{true, false, 39, 120}, G{true, false, 5, 120},
                      G{true, false, 4, 200}, G{true, false, -10, 200}, G{true, true, 0, 400},
                      G{true, true, 80, 280}, G{false, false, 300, 40}, G{false, true, 300, 140}}) {
        SCOPED_TRACE(std::to_string(g.score));
        EXPECT_EQ(additional_exp(g.win, g.one_v_three, g.score), g.gain);
    }
    // A huge total saturates; the cap then holds.
    EXPECT_EQ(additional_exp(true, true, std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());
    const RecordsUpdate u =
        compute_records_update(start(1, 0, 0), {true, false, std::int64_t{1} << 40, 3}, kDefault);
    EXPECT_EQ(u.exp_award, 1000 * 3 + 200);  // capped before the users, bonus after
    // The cap applies to the award alone; the score itself is recorded in full.
    EXPECT_EQ(u.records.best_winning_score, std::int64_t{1} << 40);
}

TEST(RecordsUpdate, CurveValues) {
    // The wanted number of rounds per level grows far more slowly than the level.
    for (auto [level, rounds] : std::vector<std::pair<int, int>>{{1, 11}, {10, 13}, {20, 16}, {32, 17}, {100, 25}})
        EXPECT_EQ(desired_levelup_rounds(level), rounds) << level;
    EXPECT_EQ(calculate_next_level_exp(1), 400);
    EXPECT_EQ(calculate_next_level_exp(10), 2200);
    // The second argument replaces the base of 200: 300 × (2 + 1) = 900.
    EXPECT_EQ(calculate_next_level_exp(2, 300), 900);
    // exp_scalar steps: 1 to level 27, then 2, 3 from 49, 4 from 76.
    auto scalar = [](std::int64_t level) {
        // The scalar comes from the cost of the level and the wanted rounds together, so a change
        // to either curve can move the steps checked below.
        return exp_scalar(calculate_next_level_exp(level), desired_levelup_rounds(level));
    };
    EXPECT_EQ(scalar(27), 1);
    EXPECT_EQ(scalar(28), 2);
    EXPECT_EQ(scalar(48), 2);
    EXPECT_EQ(scalar(49), 3);
    EXPECT_EQ(scalar(75), 3);
    EXPECT_EQ(scalar(76), 4);
    // Titles start at level 10 and each further one needs twice the level: 10, 20, 40, 80, 160.
    // The pairs around these levels pin the limits.
    for (auto [level, title] : std::vector<std::pair<int, int>>{
             {1, 0}, {4, 0}, {5, 0}, {9, 0}, {10, 1}, {19, 1}, {20, 2}, {39, 2}, {40, 3}, {80, 4}, {159, 4}, {160, 5}})
        EXPECT_EQ(title_level_of(level), title) << level;
    // Title 60 starts at 10 × 2^59, which still fits in 64 bits; the start of title 61 does not. A
    // search that doubles its limit must stop before it overflows.
    EXPECT_EQ(title_level_of(std::numeric_limits<std::int64_t>::max()), 60);
    // A hundredth of the largest value times the base of 200 is about twice that value, so the
    // function must throw instead of wrapping round.
    EXPECT_THROW(calculate_next_level_exp(std::numeric_limits<std::int64_t>::max() / 100), std::overflow_error);
}

TEST(RecordsUpdate, BestAndWorstScoresAreStrict) {
    PlayerRecords r;
    r.best_winning_score = 120;
    r.worst_losing_score = 90;
    // Each call starts from the same unchanged r, so the checks do not build on one another. That
    // is why the totals further down are 1 and not the number of calls.
    auto after = [&](bool win, std::int64_t score) { return compute_records_update(r, {win, false, score}, kDefault).records; };
    EXPECT_EQ(after(true, 120).best_winning_score, 120);
    EXPECT_EQ(after(true, 121).best_winning_score, 121);
    EXPECT_EQ(after(true, 119).best_winning_score, 120);
    EXPECT_EQ(after(false, 90).worst_losing_score, 90);
    // The worst losing score is the highest one, so 95 replaces 90.
    EXPECT_EQ(after(false, 95).worst_losing_score, 95);
    // A win must leave the losing score alone, even when its own score is higher.
    EXPECT_EQ(after(true, 121).worst_losing_score, 90);
    EXPECT_EQ(after(true, 0).total_winning_rounds, 1);
    EXPECT_EQ(after(false, 0).total_losing_rounds, 1);
}

TEST(RecordsUpdate, BonusZeroAndBaseZero) {
    ProgressTunables t = kDefault;
    // Without the bonus a win at 0 points gives 200, half of the 400 that level 1 costs.
    t.EXP_BONUS = 0;
    // A guest before the service's parameters: 200 points at level 1.
    EXPECT_EQ(compute_records_update(start(1, 0, 0), {true, false, 0}, t).records.current_level, 1);
    // With a base of 0 the next level would cost 0 points, which the stored points would meet
    // again and again.
    t.BASE_LEVEL_EXP = 0;  // no curve: no level, no endless loop
    const RecordsUpdate u = compute_records_update(start(1, 0, 0), {true, false, 0}, t);
    EXPECT_EQ(u.records.current_level, 1);
    EXPECT_FALSE(u.is_level_up);
}

TEST(RecordsUpdate, JsonFormAndFaults) {
    // The ordered JSON type keeps the keys as they were inserted, so the comparison below covers
    // their order as well as their names.
    nlohmann::ordered_json j = start(7, 55, 0).to_json();
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"current_level", "current_exp", "next_level_exp", "current_title_level",
                                              "total_winning_rounds", "total_losing_rounds", "best_winning_score",
                                              "worst_losing_score"}));
    EXPECT_EQ(PlayerRecords::from_json(j), start(7, 55, 0));
    // Absent keys take the defaults, integral floats count, extra keys are ignored.
    const auto partial = nlohmann::ordered_json::parse(R"({"current_level": 5.0, "nickname": "x"})");
    // 5.0 is accepted as 5 because it has no fraction; 1.5 in the list below is refused.
    EXPECT_EQ(PlayerRecords::from_json(partial), start(5, 0, 0));
    // In turn: a number given as text, a fraction, a list, a number too large for 64 bits, and a
    // document that is not an object. All must raise the same exception type.
    for (const char* bad : {R"({"current_exp": "12"})", R"({"current_exp": 1.5})", R"({"current_exp": [1]})",
                            R"({"current_exp": 1e300})", R"([1, 2])"}) {
        EXPECT_THROW(PlayerRecords::from_json(nlohmann::ordered_json::parse(bad)), std::invalid_argument) << bad;
    }
    // 64-bit values survive the map.
    PlayerRecords big;
    big.best_winning_score = std::int64_t{1} << 50;
    // The value goes through text and back, so both the writing and the parsing have to keep all
    // its digits.
    EXPECT_EQ(PlayerRecords::from_json(nlohmann::ordered_json::parse(big.to_json().dump())), big);
}

TEST(RecordsUpdate, Messages) {
    // The round test with the popups looks for the start of the English text in the table's log,
    // so a change of wording has to be made there too.
    EXPECT_EQ(exp_award_message(400, false), "You gained 400 EXP!");
    EXPECT_EQ(exp_award_message(400, true), "你获得了 400 经验值！");
    EXPECT_EQ(login_reminder_message(10, false), "Your EXP has reached level 10. Please sign in to save your progress!");
    EXPECT_EQ(login_reminder_message(10, true), "你的经验值已经达到第 10 级了！去注册登录保存游戏进度。");
}

// 10,000 rounds with mixed outcomes, large totals and several users: every
// invariant holds after each round, and all experience ever awarded equals
// the points spent on the levels reached plus what is left.
TEST(RecordsUpdate, SoakOfTenThousandRounds) {
    // The fixed seed makes a failure repeatable. The standard defines this generator's output, and
    // taking remainders directly avoids distributions, whose results may differ between libraries.
    std::mt19937_64 rng(20261215);
    PlayerRecords r;
    std::int64_t awarded = 0, wins = 0, losses = 0, best = 0, worst = 0;
    for (int i = 0; i < 10000; ++i) {
        RoundTally o;
        o.is_in_winning_team = rng() % 2 == 0;
        o.is_1v3 = rng() % 5 == 0;
        // About half of the scores are below 400 and move through the steps of the gain table; the
        // others reach up to 2^45 and exercise the cap and the 64-bit totals.
        o.total_attack_score = static_cast<std::int64_t>(rng() % 2 == 0 ? rng() % 400 : rng() % (std::uint64_t{1} << 45));
        o.num_user = static_cast<std::int64_t>(1 + rng() % 4);
        // The old title and level are kept here because r is overwritten before the checks compare
        // against them.
        const std::int64_t old_title = r.current_title_level;
        const std::int64_t old_level = r.current_level;
        const RecordsUpdate u = compute_records_update(r, o, kDefault);
        r = u.records;
        awarded += u.exp_award;
        (o.is_in_winning_team ? wins : losses) += 1;
        // The best and worst scores are tracked apart from the update, with the same rule that an
        // equal score changes nothing.
        if (o.is_in_winning_team && o.total_attack_score > best) best = o.total_attack_score;
        if (!o.is_in_winning_team && o.total_attack_score > worst) worst = o.total_attack_score;
        // The stored threshold has to belong to the level just reached, not to the one before the
        // round.
        ASSERT_EQ(r.next_level_exp, calculate_next_level_exp(r.current_level));
        ASSERT_GE(r.current_exp, 0);
        // Strictly less: a record that holds the full price of its level should already have moved
        // up, also when one award covers several levels.
        ASSERT_LT(r.current_exp, r.next_level_exp);
        ASSERT_EQ(u.is_level_up, r.current_level > old_level);
        // A title is never lowered, so the expected value is the larger of the stored one and the
        // one the level gives.
        ASSERT_EQ(r.current_title_level, std::max(old_title, title_level_of(r.current_level)));
        ASSERT_EQ(u.is_title_level_up, r.current_title_level > old_title);
    }
    // Points spent on levels 1 .. L-1: 200 × (2 + 3 + ... + L).
    const std::int64_t L = r.current_level;
    // For L = 3 this gives 200 × (6 - 1) = 1000, the 400 of level 1 plus the 600 of level 2, as in
    // the row above with two levels in one award.
    const std::int64_t spent = 200 * (L * (L + 1) / 2 - 1);
    // No points may be lost or invented on the way: a level-up that dropped the remainder would
    // make the left side too small.
    EXPECT_EQ(spent + r.current_exp, awarded);
    EXPECT_EQ(r.total_winning_rounds, wins);
    EXPECT_EQ(r.total_losing_rounds, losses);
    EXPECT_EQ(r.best_winning_score, best);
    EXPECT_EQ(r.worst_losing_score, worst);
    EXPECT_GT(best, std::int64_t{1} << 32);  // beyond 32 bits
}

}  // namespace
