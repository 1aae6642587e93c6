// The failed save's warning through the shell's popup, on the GUI clock.
#include <QApplication>
#include <QWidget>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "record_fixture.h"
#include "session_fixture.h"
#include "tessaro/round/save_load.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/window_scaling.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_label.h"

using session_test::spin_until;

namespace {

// Drives a save that really fails and follows its warning from the env's warn callback to an open
// popup on the window, where the title and text are read back.
TEST(SavePopup, AFailedWriteOpensTheSaveGameWarning) {
    session_test::remove_data_files();
    session_test::AssetTree tree;
    tessaro::init_session(tree.startup());
    tessaro::TableState metrics;
    tessaro::init_table_scale(metrics, tessaro::session().layout());
    QWidget window;
    window.resize(800, 600);
    window.show();
    tessaro::TableViewHooks table_hooks;
    table_hooks.app_window = &window;

    test_support::TempDir dir;
    record_test::RecordingService service;
    tessaro::SaveLoadEnv env;
    env.service = &service;
    // The parent of the save file is an entry made by dir.file and not a folder, so nothing can be
    // written below it and the save must end as WriteFailed.
    env.file = dir.file("not_a_folder") / "game_state_save.dat";
    tessaro::WarningPopup warnings{metrics, &table_hooks};
    // Holds warnings by reference, so warnings has to stay alive while env can still be called.
    env.warn = [&warnings](const std::string& title, const std::string& message) {
        tessaro::schedule_warning_popup(warnings, title, message);
    };
    const auto record = std::make_shared<const tessaro::SavedRound>(record_test::dealt_record(0));
    EXPECT_EQ(tessaro::save_game_state_local(record, record->values.saved_hands[0], env),
              tessaro::SaveOutcome::WriteFailed);

    widget_kit::Popup* popup = nullptr;
    // The popup is scheduled, not opened inside the save, so the event loop has to turn until an
    // open one is found among the window's children.
    spin_until([&] {
        for (auto* p : window.findChildren<widget_kit::Popup*>())
            if (p->is_open()) popup = p;
        return popup != nullptr;
    });
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title(), "Save Game");
    const auto labels = popup->findChildren<widget_kit::RoundedLabel*>();
    // Fatal, because labels[0] is read next.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->full_text(), "Unable to save game state.");
    popup->dismiss();
}

}  // namespace
