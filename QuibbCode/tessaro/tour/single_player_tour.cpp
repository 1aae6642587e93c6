/*
 * Builds and starts the guided tour of the single-player table. A fixed list of texts becomes
 * steps that look up their widget or button area when asked, and a controller on the overlay runs
 * them. Starting is delayed and replaces a tour already on that overlay, while a resize of the
 * window refreshes the current one. Other code reaches all this through the hooks placed in
 * TourLink.
 */
#include "tessaro/tour/single_player_tour.h"

#include <QEvent>

#include "tessaro/screens/single_player_screen.h"
#include "tessaro/app_services/tour_link.h"
#include "tessaro/tour/tour_overlay.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

namespace {

struct StepText {
    const char* target;  // the widget's name on the table; null: the call buttons
    const char* location;
    const char* english;
    const char* chinese;
};

// The steps are built in this order. Each target has to match the object name of a widget on the
// screen, or the lookup finds nothing and returns null.
constexpr StepText kSteps[] = {
    {"language_button", "bottom", "Tap to change language.", "点击切换语言。"},
    {"new_button", "bottom", "Tap to start a new game.", "点击开始新一局游戏。"},
    {"load_button", "bottom", "Load a saved game state.", "加载已保存的游戏状态。"},
    {"save_button", "bottom", "Save current game state.", "保存当前游戏状态。"},
    {"history_button", "bottom", "View the trick history of the current round.", "查看当前这一局的出牌历史记录。"},
    {"called_box", "bottom",
     "Shows the suit called by the host. The player with the other 7 of the same suit is the host's partner.",
     "显示庄家叫牌花色。有另外一张同花色7的玩家是庄家的队友。"},
    {"trump_box", "bottom",
     "Trump suit, if no anti-call, trump is same as called suit. If anti-called, trump is the final anti-called "
     "suit.",
     "主牌花色，如果没有反主，则与叫牌花色相同。如果有反主，由最终反主的花色决定。"},
    {"score_box", "bottom", "Score of the attack team, only shown after host's partner is revealed.",
     "闲家队伍得分，只有在庄家队友明确身份后才显示。"},
    {"friend_button", "bottom", "Quick button to open friend panel.", "快捷按钮，打开好友面板。"},
    {nullptr, "top", "When conditions allow, tap to call or anti-call.", "条件许可时，点击叫牌或反主。"},
    {"reselect_button", "top", "Tap to give up current selection and re-select cards.",
     "点击放弃当前的选牌，重新选牌。"},
    {"assign_button", "top", "If you call or anti-call, tap to put down 8 cards to bottom.",
     "如果你叫牌或反主，点击放下8张底牌。"},
    {"play_button", "top", "Tap to play the selected card, selection must follow the patterns.",
     "点击打出你所选的牌，选牌需要遵循组合规则。"},
    {"auto_play_button", "top", "Let the bot automatically select and play cards for you.",
     "交给系统帮你自动选牌和打牌。"},
};

// Refreshes its controller, one clock tick after every resize of the window
// it watches (when the window's layouts have run).
class ResizeBinding : public QObject {
public:
    // Being a child of the controller, the binding is deleted with it, and Qt then drops the event
    // filter from the window.
    ResizeBinding(TourController* controller, QWidget* window) : QObject(controller), controller_(controller) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            QPointer<TourController> c = controller_;
            // A delay of 0 lets the layouts run before the refresh measures the widgets. The weak
            // pointer covers a controller deleted in between.
            widget_kit::schedule_once(0, [c] { if (c) c->refresh(); }, this);
        }
        // False lets the event travel on to the window; true would swallow it.
        return false;
    }

private:
    QPointer<TourController> controller_;
};

void start_now(TourOverlay* overlay, SinglePlayerScreen* screen, const std::string& language) {
    overlay->set_language(language);
    // The earlier tour is ended before its successor is registered. deleteLater puts off the
    // deletion to the event loop, and the old controller's resize binding goes with it.
    if (TourController* previous = overlay->tour()) {
        previous->end_quietly();
        previous->deleteLater();
    }
    auto* controller = new TourController(overlay);
    overlay->set_tour(controller);
    controller->start(single_player_tour_steps(screen, language));
    // No pointer is kept, since the controller owns the binding as its parent.
    new ResizeBinding(controller, overlay->window());
}

}  // namespace

std::vector<TourStep> single_player_tour_steps(SinglePlayerScreen* screen, const std::string& language) {
    // Only the exact value "CHN" selects Chinese; any other language gets the English texts.
    const bool chinese = language == "CHN";
    QPointer<SinglePlayerScreen> table(screen);
    std::vector<TourStep> steps;
    for (const StepText& s : kSteps) {
        TourStep step;
        step.text = QString::fromUtf8(chinese ? s.chinese : s.english);
        step.location = s.location;
        if (s.target) {
            const QString name = QString::fromLatin1(s.target);
            // The widget is searched for at each call instead of being stored, so a step never
            // holds a dangling pointer; a destroyed screen gives null.
            step.get_widget = [table, name]() -> QWidget* {
                return table ? table->findChild<QWidget*>(name) : nullptr;
            };
        } else {
            // The call buttons have no single widget to point at, so this step supplies one
            // rectangle for the group. It gives no rectangle when the screen or its root is
            // missing.
            step.get_rect = [table]() -> std::optional<TourRect> {
                if (!table || !table->root) return std::nullopt;
                std::vector<const QWidget*> buttons;
                for (const auto& b : table->root->calling_buttons) buttons.push_back(b.data());
                return group_window_rect(buttons);
            };
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Does nothing without both an overlay and a screen. The start comes half a second later, on weak
// pointers.
void start_single_player_tour(const SinglePlayerTourArgs& args) {
    if (!args.overlay || !args.screen) return;
    QPointer<SinglePlayerScreen> screen(args.screen);
    QPointer<TourOverlay> overlay(args.overlay);
    const std::string language = args.language;
    widget_kit::schedule_once(
        0.5,
        [overlay, screen, language] {
            // Either one may have been destroyed during the delay, so both are tested again.
            if (overlay && screen) start_now(overlay, screen, language);
        },
        args.overlay);
}

void install_tour_link(TourLink& link, const TableState& metrics) {
    // `metrics` is captured by reference and must outlive the link's use of this hook.
    link.make_overlay = [&metrics](QWidget* parent, const std::string& language) -> QWidget* {
        return new TourOverlay(metrics, parent, language);
    };
    link.start_single_player_tour = [](QWidget* overlay, SinglePlayerScreen* screen, const std::string& language) {
        // The cast gives null for a widget that is not a TourOverlay, and the call then returns
        // without starting a tour.
        start_single_player_tour({qobject_cast<TourOverlay*>(overlay), screen, language});
    };
}

}  // namespace tessaro
