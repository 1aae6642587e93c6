// The language texts: every key reaches its text, a switch replaces them
// whole while other threads read them, and an unusable file changes nothing.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/session/language_texts.h"
#include "tessaro/session/session.h"
#include "session_fixture.h"

using namespace tessaro;
using namespace session_test;
using nlohmann::ordered_json;

namespace {

// The text of every key as one list, in key order (titles and suit names
// joined), to compare whole snapshots.
std::vector<std::string> all_texts(const Texts& t) {
    // The order of this list must mirror LANGUAGE_KEYS, because the tests compare it by position
    // with expected_texts. These five texts, the titles, the baguo message, the suit names and the
    // 46 texts further down make up the 54 keys.
    const std::vector<std::string> plain = {
        t.window_title, t.player_host_text, t.player_name_text, t.player_partner_text_1, t.player_partner_text_2};
    std::vector<std::string> out = plain;
    std::string titles;
    // Each title is followed by "|", so a list with one title split or dropped gives a different
    // text.
    for (const auto& title : t.player_level_titles) titles += title + "|";
    out.push_back(titles);
    out.push_back(t.baguo_message);
    std::string suits;
    for (const auto& name : t.suit_names) suits += name + "|";
    out.push_back(suits);
    for (const std::string* p :
         {&t.assign_message, &t.play_message_0, &t.play_message_1, &t.play_message_2, &t.play_message_3,
          &t.play_message_4, &t.play_message_5, &t.play_message_6, &t.flush_message_1, &t.flush_message_2,
          &t.flush_message_3, &t.flush_message_S, &t.protect_host_message_s, &t.protect_host_message_f,
          &t.no_call_message, &t.wait_anti_call_message, &t.ask_anti_call_message, &t.wait_assign_bottom_message,
          &t.no_anti_call_message, &t.reveal_called_card_message, &t.partner_revealed_message,
          &t.show_trick_history_message, &t.complete_trick_history_message, &t.history_button_text,
          &t.auto_button_text, &t.manual_button_text, &t.login_button_text, &t.logout_button_text,
          &t.start_button_text, &t.chat_button_text, &t.mute_button_text, &t.leave_button_text,
          &t.call_label_text, &t.trump_label_text, &t.score_label_text, &t.help_label_text, &t.friend_label_text,
          &t.new_button_text, &t.save_button_text, &t.load_button_text, &t.settings_button_text,
          &t.dashboard_button_text, &t.language_button_text, &t.reselect_button_text, &t.assign_button_text,
          &t.play_button_text})
        out.push_back(*p);
    return out;
}

// What each key's text must be when loaded from the fixture file of `prefix`.
std::vector<std::string> expected_texts(const std::string& prefix) {
    // Goes through the keys themselves, so the result has one entry per key, and a key's position
    // in LANGUAGE_KEYS is also its position here.
    std::vector<std::string> out;
    for (auto key : LANGUAGE_KEYS) {
        const std::string k(key);
        if (k == "player_level_titles") out.push_back(prefix + "title_0|" + prefix + "title_1|" + prefix + "title_2|");
        else if (k == "suit_names")
            out.push_back(prefix + "♠|" + prefix + "♥|" + prefix + "♣|" + prefix + "♦|" + prefix + "BJ|" + prefix + "RJ|");
        else out.push_back(prefix + k);
    }
    return out;
}

// Every test starts with a session already initialised in English from an emptied data directory.
// The tree is declared before the session, so it is destroyed after it and the finder the session
// was started with stays valid to the end.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        remove_data_files();
        init_session(s, tree.startup());
    }
    AssetTree tree;
    Session s;
};

}  // namespace

TEST_F(LanguageTest, EveryKeyReachesItsText) {
    ASSERT_EQ(LANGUAGE_KEYS.size(), 54u);
    EXPECT_EQ(all_texts(*s.texts()), expected_texts(ENG_PREFIX));  // start-up: English, every key
    // The second argument asks for a full load as at initialisation, so all 54 texts change and
    // none stays English.
    s.set_gui_language("CHN", true);
    EXPECT_EQ(all_texts(*s.texts()), expected_texts(CHN_PREFIX));
    EXPECT_EQ(s.preferred_language(), "zh-hans");
    EXPECT_EQ(s.texts()->suit_name(rules_engine::Suit::Diamond), std::string(CHN_PREFIX) + "♦");
    EXPECT_EQ(s.language(), "ENG");  // the caller sets the language itself
}

TEST_F(LanguageTest, ASwitchKeepsTheInitialisationTexts) {
    s.set_gui_language("CHN");
    const std::vector<std::string> got = all_texts(*s.texts());
    std::vector<std::string> want = expected_texts(CHN_PREFIX);
    const std::vector<std::string> eng = expected_texts(ENG_PREFIX);
    // Keys before LANGUAGE_KEYS_EVERY_CALL change with every switch. From that position on the
    // texts are read at initialisation only, so the expected list takes its tail from the English
    // texts.
    for (std::size_t i = LANGUAGE_KEYS_EVERY_CALL; i < want.size(); ++i) want[i] = eng[i];
    EXPECT_EQ(got, want);
}

// Only the exact code "CHN" selects Chinese; lower case, an empty code and an unknown one all end
// in English. The switch to CHN comes first, so the English text cannot simply be left over from
// the start.
TEST_F(LanguageTest, AnyOtherLanguageIsEnglish) {
    for (const char* lang : {"ENG", "chn", "", "FR"}) {
        s.set_gui_language("CHN");
        s.set_gui_language(lang);
        EXPECT_EQ(s.texts()->window_title, std::string(ENG_PREFIX) + "window_title") << lang;
        EXPECT_EQ(s.preferred_language(), "en") << lang;
    }
}

// Each case is a complete file with a single defect, so the message can be tied to it. A refused
// file must leave the old texts and the old language code together, not a mixture of both.
TEST_F(LanguageTest, AnUnusableFileIsRefusedWhole) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* error_part;
    };
    ordered_json no_suits = language_object("X:");
    no_suits.erase("suit_names");
    // leave_button_text is still needed by an ordinary switch, unlike play_button_text, which is
    // removed at the end of this test.
    ordered_json no_button = language_object("X:");
    no_button.erase("leave_button_text");
    ordered_json title_number = language_object("X:");
    title_number["window_title"] = 3;
    ordered_json titles_text = language_object("X:");
    titles_text["player_level_titles"] = "Novice";
    ordered_json suits_short = language_object("X:");
    suits_short["suit_names"].erase("RJ");
    const Case cases[] = {
        {"missing suit_names", no_suits.dump(), "missing key \"suit_names\""},
        {"missing the last key", no_button.dump(), "missing key \"leave_button_text\""},
        {"a number in place of a text", title_number.dump(), "\"window_title\" is not a text"},
        {"titles not a list", titles_text.dump(), "\"player_level_titles\" is not a list of texts"},
        {"a suit name missing", suits_short.dump(), "\"suit_names\" has no entry \"RJ\""},
        {"not JSON", "{\"window_title\": ", "is not UTF-8 JSON"},
        {"not an object", "[]", "does not hold a JSON object"},
    };
    const std::string chn_file = (tree.base() / "locales" / "language_chn.json").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.write("locales/language_chn.json", c.bytes);
        // Holding the old snapshot keeps it alive, so the pointer comparison below cannot match a
        // new object that happens to reuse its address.
        const auto before = s.texts();
        try {
            s.set_gui_language("CHN");
            ADD_FAILURE() << "accepted";
        } catch (const LanguageFileError& e) {
            // The message has to name the full path of the file as well as what is wrong with it.
            const std::string what = e.what();
            EXPECT_NE(what.find(chn_file), std::string::npos) << what;
            EXPECT_NE(what.find(c.error_part), std::string::npos) << what;
        }
        EXPECT_EQ(s.texts(), before);  // the same snapshot stays
        EXPECT_EQ(all_texts(*s.texts()), expected_texts(ENG_PREFIX));
        EXPECT_EQ(s.preferred_language(), "en");
    }
    // A file missing only an initialisation key is good for a switch, not for initialisation.
    ordered_json no_play = language_object(CHN_PREFIX);
    no_play.erase("play_button_text");
    tree.write("locales/language_chn.json", no_play.dump());
    // The same file passes without the flag and fails with it, which shows that the tail keys are
    // checked only for a full load.
    EXPECT_NO_THROW(s.set_gui_language("CHN"));
    EXPECT_THROW(s.set_gui_language("CHN", true), LanguageFileError);
}

TEST_F(LanguageTest, AFailingFileStopsTheStartUp) {
    ordered_json broken = language_object(ENG_PREFIX);
    broken.erase("no_call_message");
    tree.write("locales/language_eng.json", broken.dump());
    // A second session is needed because s was already started in SetUp, while the file was still
    // complete.
    Session other;
    EXPECT_THROW(init_session(other, tree.startup()), LanguageFileError);
}

// The hook gets the profile's codes, "zh-hans" and "en", not the "CHN" and "ENG" passed in. The
// switch made before signing in is not sent later either: three switches give two entries.
TEST_F(LanguageTest, TheProfileLearnsTheLanguageOnlyWhenSignedIn) {
    std::vector<std::string> sent;
    s.set_profile_language_hook([&](const std::string& code) { sent.push_back(code); });
    s.set_gui_language("CHN");
    EXPECT_TRUE(sent.empty());
    s.IS_LOGGED_IN = true;
    s.set_gui_language("CHN");
    s.set_gui_language("ENG");
    EXPECT_EQ(sent, (std::vector<std::string>{"zh-hans", "en"}));
}

TEST_F(LanguageTest, SwitchesAreWholeWhileOtherThreadsRead) {
    const std::vector<std::string> eng = expected_texts(ENG_PREFIX);
    std::vector<std::string> chn = expected_texts(CHN_PREFIX);
    // After an English start a switch to CHN leaves the tail in English, so this mixture is one of
    // the two lists a reader may see; anything else counts as torn.
    for (std::size_t i = LANGUAGE_KEYS_EVERY_CALL; i < chn.size(); ++i) chn[i] = eng[i];
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, reads{0};
    auto reader = [&] {
        while (!done.load()) {
            // The shared pointer keeps this snapshot alive and unchanged while the main thread
            // replaces it.
            const std::shared_ptr<const Texts> t = s.texts();
            const std::vector<std::string> got = all_texts(*t);
            if (got != eng && got != chn) ++mixed;
            // Read separately from the texts, so a switch may fall in between. It is therefore
            // only checked to be one of the two codes, not to match the snapshot above.
            const std::string lang = s.preferred_language();
            if (lang != "en" && lang != "zh-hans") ++mixed;
            ++reads;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
    // Even rounds switch to CHN and odd ones to ENG. The last round is 199, so the session ends in
    // English, as the final comparison expects.
    for (int i = 0; i < 200; ++i) s.set_gui_language(i % 2 ? "ENG" : "CHN");
    while (reads.load() < 100) std::this_thread::yield();
    // The wait above makes sure that at least 100 reads took place, even if all 200 switches
    // finish before the readers get going.
    done = true;
    // Joining comes before the result is read, and also before the flag and counters the threads
    // use go out of scope.
    for (auto& t : readers) t.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(all_texts(*s.texts()), eng);
}
