// A loaded record resumed on the table: the seat labels go through the
// table reset, then the host label, then the scores or the partner label,
// each seen on the GUI clock however the test thread is scheduled.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "round_fixture.h"
#include "tessaro/round/round_worker.h"
#include "tessaro/round/saved_round.h"
#include "tessaro/table/game_screen.h"

namespace round_test {
namespace {

using tessaro::GameScreen;
using tessaro::RoundEnd;

using Labels = std::array<std::string, 4>;

struct ResumeCase {
    const char* name;
    bool partner_revealed;
    std::array<std::vector<int>, 2> teams;  // defence, attack
    bool partners_named;                    // the record lists the partners
    Labels shown;                           // after the resume
};

// Seat 1 is the host; the scores by seat are 10, 0, 25, 5.
const ResumeCase kResumeCases[] = {
    {"ScoresBesideTheHost", false, {{{1, 3}, {0, 2}}}, true, {"10", "HOST", "25", "5"}},
    {"PartnerRevealed", true, {{{1, 3}, {0, 2}}}, true, {"", "HOST", "", "PARTNER"}},
    {"HostAlone", true, {{{1}, {0, 2, 3}}}, true, {"", "ALONE", "", ""}},
    // A two-seat defence is never shown as the host alone.
    {"PartnerNotNamed", true, {{{1, 3}, {0, 2}}}, false, {"", "HOST", "", ""}},
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

tessaro::LoadedRound record_of(const ResumeCase& c) {
    tessaro::LoadedRound loaded;
    auto& v = loaded.values;
    v.is_called = true;
    v.called_suit = Suit::Heart;
    v.host_player = 1;
    v.trump_suit = Suit::Heart;
    v.bottom_cards = cards("2D 3D 4D 5D 6D 8D 9D 10D");
    v.saved_scores = {10, 0, 25, 5};
    v.saved_hands = {cards("2S 3S"), cards("4S 5S"), cards("6S 8S"), cards("9S 10S")};
    v.saved_teams = c.teams;
    v.saved_partners.assign(4, {});
    if (c.partners_named && c.teams[0].size() == 2) {
        v.saved_partners[1] = {3};
        v.saved_partners[3] = {1};
    }
    v.saved_trick_winner = 0;
    v.is_partner_revealed = c.partner_revealed;
    return loaded;
}

class ResumedLabels : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumedLabels, ResetThenHostThenScoresOrPartner) {
    const ResumeCase& c = GetParam();
    // A slow clock: the pumping rarely runs two of the steps in one pass.
    RoundHarness h(true, 20);
    h.driver.clear_game_state();
    tessaro::restore_loaded_round(h.driver.live, record_of(c), 30);
    auto& root = *h.table->root;
    for (auto& label : root.player_host_label) label->setText("stale");
    const auto labels = [&root] {
        std::string all;
        for (auto& label : root.player_host_label) all += label->text().toStdString() + "|";
        return all;
    };
    const auto text = [](const Labels& l) { return l[0] + "|" + l[1] + "|" + l[2] + "|" + l[3] + "|"; };
    GuiClockProbe probe(labels, 0.02);
    h.driver.start_worker();
    const auto o = h.finish();
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->resumed);
    EXPECT_EQ(o->end, RoundEnd::FirstTrick);
    std::vector<std::string> expected{"stale|stale|stale|stale|", "||||", text({"", "HOST", "", ""})};
    if (text(c.shown) != expected.back()) expected.push_back(text(c.shown));
    EXPECT_EQ(probe.changes(), expected);
    EXPECT_EQ(labels(), text(c.shown)) << "nothing later wipes the labels";
}

INSTANTIATE_TEST_SUITE_P(Resume, ResumedLabels, ::testing::ValuesIn(kResumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace round_test
