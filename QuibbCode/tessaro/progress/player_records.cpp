/*
 * Turns one finished round into new progress values and converts those values to and from their
 * JSON map. The update works on a copy: it takes the threshold and a multiplier from the level
 * before the round, computes the award, spends it on levels and then raises the title. Sums and
 * products that could leave the 64-bit range go through checked helpers that throw, so a caller
 * gets either a complete result or an exception. Nothing is shared between calls, so locking is
 * left to the caller.
 */
#include "tessaro/progress/player_records.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tessaro {

namespace {

// The order must match the pointer array in from_json, which pairs key i with field i; swapping
// two names here would silently load values into the wrong fields.
constexpr std::array<std::string_view, 8> kKeys{"current_level",        "current_exp",
                                                "next_level_exp",       "current_title_level",
                                                "total_winning_rounds", "total_losing_rounds",
                                                "best_winning_score",   "worst_losing_score"};

// Signed overflow is undefined in C++, so the builtin does the sum and reports whether it fitted;
// only a sum that fitted is returned.
std::int64_t checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("player records: value out of range");
    return r;
}

std::int64_t checked_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("player records: value out of range");
    return r;
}

// Accepts integers and floats without a fraction: 5 and 5.0 both give 5, while 5.5, "5" and true
// throw with the key's name in the message.
std::int64_t whole_number(const nlohmann::ordered_json& v, std::string_view key) {
    if (v.is_number_integer()) {
        // The JSON library keeps large positive integers as unsigned; without this test a value
        // above 2^63 - 1 would turn negative in the conversion below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw std::invalid_argument("player records: " + std::string(key) + " out of range");
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 is the first double past the range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    throw std::invalid_argument("player records: " + std::string(key) + " is not a whole number");
}

}  // namespace

nlohmann::ordered_json PlayerRecords::to_json() const {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    r["current_level"] = current_level;
    r["current_exp"] = current_exp;
    r["next_level_exp"] = next_level_exp;
    r["current_title_level"] = current_title_level;
    r["total_winning_rounds"] = total_winning_rounds;
    r["total_losing_rounds"] = total_losing_rounds;
    r["best_winning_score"] = best_winning_score;
    r["worst_losing_score"] = worst_losing_score;
    return r;
}

PlayerRecords PlayerRecords::from_json(const nlohmann::ordered_json& map) {
    if (!map.is_object()) throw std::invalid_argument("player records: not a map");
    PlayerRecords r;
    // Pointers into r in the order of kKeys, so one loop can fill the eight fields.
    std::array<std::int64_t*, 8> fields{&r.current_level,        &r.current_exp,         &r.next_level_exp,
                                        &r.current_title_level,  &r.total_winning_rounds, &r.total_losing_rounds,
                                        &r.best_winning_score,   &r.worst_losing_score};
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const auto it = map.find(std::string(kKeys[i]));
        // Skipping leaves the member initialiser in place, so a map without current_level gives
        // level 1, not 0.
        if (it == map.end() || it->is_null()) continue;
        *fields[i] = whole_number(*it, kKeys[i]);
    }
    return r;
}

// Both the addition and the product are checked. Level 1 with a base of 200 gives 200 × 2 = 400.
std::int64_t calculate_next_level_exp(std::int64_t current_level, std::int64_t base_level_exp) {
    return checked_mul(base_level_exp, checked_add(current_level, 1));
}

// The cast drops the fraction before 10 is added: level 1 gives 11, and level 99 gives 15 + 10 =
// 25.
std::int64_t desired_levelup_rounds(std::int64_t level) {
    return static_cast<std::int64_t>(std::pow(static_cast<double>(level), 0.6)) + 10;
}

// Grows the award with the level. Level 1 needs 400 over 11 rounds, 240 / 1100, which is raised to
// 1; level 99 needs 20000 over 25 rounds, 12000 / 2500 = 4.8, which becomes 4.
std::int64_t exp_scalar(std::int64_t next_level_exp, std::int64_t desired_rounds) {
    const double v = 0.6 * static_cast<double>(next_level_exp) / (static_cast<double>(desired_rounds) * 100.0);
    if (!(v >= 1.0)) return 1;  // also NaN
    // Converting a double of 2^63 or more to a 64-bit integer is undefined, so it is refused
    // before the cast.
    if (v >= 9223372036854775808.0) throw std::overflow_error("player records: value out of range");
    return static_cast<std::int64_t>(v);
}

// Level 47 gives 47 / 5 = 9, whose bit width is 4, so the title level is 3. The guard keeps the
// quotient at 1 or more, so the result is not negative.
std::int64_t title_level_of(std::int64_t level) {
    if (level < 5) return 0;
    // floor(log2(x)) = floor(log2(floor(x))) for x >= 1.
    return static_cast<std::int64_t>(std::bit_width(static_cast<std::uint64_t>(level / 5))) - 1;
}

// A loss earns a flat amount. A win starts at 200 and changes with the score: below 5 keeps 200, 5
// to 39 gives 120, 40 to 79 gives 80, and from 80 on it climbs by 80 for each full 40 points, so
// 80 gives 80 and 200 gives 320. A 1v3 win adds 200.
std::int64_t additional_exp(bool is_in_winning_team, bool is_1v3, std::int64_t total_attack_score) {
    if (!is_in_winning_team) return is_1v3 ? 140 : 40;
    std::int64_t gain = 200;
    if (total_attack_score >= 80) {
        // 80 × floor(t/40 − 1); t/40 − 1 is at most 2^63/40, so the product fits.
        const std::int64_t steps = total_attack_score / 40 - 1;
        gain = steps > std::numeric_limits<std::int64_t>::max() / 80 ? std::numeric_limits<std::int64_t>::max()
                                                                      : 80 * steps;
    } else if (total_attack_score >= 40) {
        gain = 80;
    } else if (total_attack_score >= 5) {
        gain = 120;
    }
    // A saturated gain is capped afterwards anyway.
    return is_1v3 && gain <= std::numeric_limits<std::int64_t>::max() - 200 ? gain + 200 : gain;
}

RecordsUpdate compute_records_update(const PlayerRecords& before, const RoundTally& round,
                                     const ProgressTunables& t) {
    RecordsUpdate u;
    PlayerRecords& r = u.records;
    r = before;

    const std::int64_t current_level = r.current_level;
    const std::int64_t current_exp = r.current_exp;
    // The threshold is worked out afresh from the level and base; the stored next_level_exp is
    // overwritten and has no influence on the result.
    const std::int64_t next_level_exp = calculate_next_level_exp(current_level, t.BASE_LEVEL_EXP);
    const std::int64_t scalar = exp_scalar(next_level_exp, desired_levelup_rounds(current_level));
    r.next_level_exp = next_level_exp;

    const std::int64_t gain = additional_exp(round.is_in_winning_team, round.is_1v3, round.total_attack_score);
    if (round.is_in_winning_team) {
        r.total_winning_rounds = checked_add(r.total_winning_rounds, 1);
        if (round.total_attack_score > r.best_winning_score) r.best_winning_score = round.total_attack_score;
    } else {
        r.total_losing_rounds = checked_add(r.total_losing_rounds, 1);
        // The highest total met in a lost round is kept, and a total equal to the stored one
        // changes nothing.
        if (round.total_attack_score > r.worst_losing_score) r.worst_losing_score = round.total_attack_score;
    }

    // The cap applies to the base gain alone, before players, bonus and multiplier. A level 1 win
    // with score 0 and two users gives (200 × 2 + 0) × 1 = 400.
    const std::int64_t capped = gain < t.EXP_ADDITIONAL_MAX ? gain : t.EXP_ADDITIONAL_MAX;
    u.exp_award = checked_mul(checked_add(checked_mul(capped, round.num_user), t.EXP_BONUS), scalar);

    const std::int64_t temp_exp = checked_add(current_exp, u.exp_award);
    r.current_exp = temp_exp;
    // One award can pass several levels, each with its own threshold. At base 200, 1100 points at
    // level 1 pay 400, then 600, and leave level 3 with 100 of 800. The test for 1 or more ends
    // the loop when a threshold could not reduce the points.
    while (r.next_level_exp >= 1 && r.current_exp >= r.next_level_exp) {
        r.current_level = checked_add(r.current_level, 1);
        r.current_exp -= r.next_level_exp;
        r.next_level_exp = calculate_next_level_exp(r.current_level, t.BASE_LEVEL_EXP);
    }
    // Only the loop lowers current_exp after temp_exp was taken, so a smaller value means at least
    // one level was gained.
    u.is_level_up = r.current_exp < temp_exp;

    const std::int64_t title = title_level_of(r.current_level);
    // Titles only rise here: a stored title above the one computed from the level stays as it is.
    if (r.current_title_level < title) {
        u.is_title_level_up = true;
        r.current_title_level = title;
    }
    u.store_locally = r.current_level <= t.LOGIN_REMINDER_LEVEL;
    return u;
}

std::string exp_award_message(std::int64_t exp_award, bool chinese) {
    const std::string n = std::to_string(exp_award);
    return chinese ? "你获得了 " + n + " 经验值！" : "You gained " + n + " EXP!";
}

std::string login_reminder_message(std::int64_t login_reminder_level, bool chinese) {
    const std::string n = std::to_string(login_reminder_level);
    return chinese ? "你的经验值已经达到第 " + n + " 级了！去注册登录保存游戏进度。"
                   : "Your EXP has reached level " + n + ". Please sign in to save your progress!";
}

}  // namespace tessaro
