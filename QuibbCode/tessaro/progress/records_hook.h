#pragma once
// The round end's progress step: update_player_records turns a finished round
// into the player's new records, writes the result line on the table and
// keeps the records in the encrypted local file while the level is low.
//
// The round driver (single player, on its worker) and the online client (GUI
// thread) call update_player_records, or the ProgressHook from
// progress_hook(), once per finished round; it never throws. The services it
// uses are handed in; the application's are AppRoot's RecordsProgress's.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/progress/records_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_progress.h"

namespace api_link {
class SecureAPIClient;
}
namespace token_vault {
class SecureTokenManager;
}

namespace tessaro {

// What the update needs from outside; each empty member does without.
struct ProgressServices {
    // get_data_profile of the REST client: the profile map or none. Empty:
    // no profile (the table's total is used).
    std::function<std::optional<nlohmann::ordered_json>()> get_data_profile{};
    // save_encrypted_local_json of the vault (logs its own failures). Empty:
    // nothing is stored.
    std::function<void(const nlohmann::ordered_json&, const std::filesystem::path&)> save_encrypted_local_json{};
    // The records file; empty: ".player_records.dat" in the data directory.
    std::filesystem::path player_record_path{};
    // Sets the message line of the table on display. Empty: the text is
    // handed to the GUI thread for the message_label of `shown`'s table.
    std::function<void(const std::string&)> set_message{};
    // The live round: its attack total when no profile gives one, and its
    // human seat, told the new records. Null: a total of 0, no seat told.
    RoundStore* live_round = nullptr;
    // The table on display; null (and set_message empty): no message is shown.
    const ShownTable* shown = nullptr;
};

// Points `services` at the REST client and the vault (both outlive every round).
void connect_progress_services(ProgressServices& services, api_link::SecureAPIClient& api_client,
                               token_vault::SecureTokenManager& vault);

// Applies one finished round to the session's player_records. Never throws:
// a failure is logged at ERROR, the records stay as they were and both flags
// are false.
ProgressFlags update_player_records(const FinishedRound& round, const ProgressServices& services);
// The same, as a hook over `services`, which must outlive it.
ProgressHook progress_hook(const ProgressServices& services);

// The round end's progress over the functions above and the records popup
// (progress/records_popup.h); the shell hands one to the round driver.
class RecordsProgress final : public RoundProgress {
public:
    // The records and the popup go to the table `shown` has on display; it
    // must outlive this object.
    explicit RecordsProgress(const ShownTable& shown);

    // Set once at start-up, before any round.
    ProgressServices services;
    // The records popup, shared with the online tables.
    RecordsPopupSlot popup;

    ProgressFlags update_player_records(const FinishedRound& round) override;
    void open_records_popup(bool is_in_winning_team) override;
    void update_records_popup(bool is_level_up, bool is_title_level_up) override;
    void show_level_up_image(GameScreen& table, bool shown) override;
    void show_title_up_image(GameScreen& table, bool shown) override;
};

}  // namespace tessaro
