#pragma once
// The help popup of the single-player table: the onboarding tour, the rules
// page, four demonstration videos as cards and a link to more videos, in
// English or Chinese; it closes itself 10 s after it opened. GUI thread only.
#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaro/app_services/table_state.h"
#include "widget_kit/popup.h"

namespace tessaro {

struct HelpTexts {
    QString title, tour_btn, how_btn, demo_header, more_videos, close;
};
HelpTexts help_texts(bool zh);

struct DemoVideo {
    QString title;
    QString subtitle;
    std::string url;
    std::optional<std::string> thumb;  // always none in the popup
};

// The address under `key` ("demo_1".."demo_4", "more") of the language's
// video record; a key the record lacks takes the built-in address.
std::string video_address(const nlohmann::ordered_json& game_params, bool zh, const std::string& key);
std::vector<DemoVideo> demo_videos(bool zh, const nlohmann::ordered_json& game_params);
// The site's rules page in the popup's language.
std::string how_url(const std::string& site_base_url, bool zh);
// `language` upper-cased is "CHN".
bool help_is_chinese(const std::optional<std::string>& language);

// Opens a page of the popup.
using HelpUrlOpener = std::function<void(const std::string&)>;

class ShownTable;
class SinglePlayerScreen;
struct TourLink;

// What the popup links to: the site (its rules page), where pages open and
// the tour.
struct HelpLinks {
    std::string site_base_url;
    // Empty: the system browser (open_urls), which tells the shown table.
    HelpUrlOpener open_page{};
    // The table on display: its message line is cleared, the popup opens
    // over its application window at the sizes of its tables; null: none
    // (the window below, the default sizes).
    const ShownTable* shown = nullptr;
    // The tour button starts `tour` on `tour_overlay` over `screen`; with any
    // of them missing it only closes the popup. `tour` outlives the popup.
    const TourLink* tour = nullptr;
    QPointer<QWidget> tour_overlay{};
    QPointer<SinglePlayerScreen> screen{};
    // Where the popup opens when the shown table has no application window.
    QPointer<QWidget> window{};
};

// Opens the popup over the application window and returns it; `instance`
// (the pressed button) is not used.
widget_kit::Popup* open_help_popup(const HelpLinks& links, QAbstractButton* instance = nullptr);

struct VideoCardOptions {
    QString title;
    QString subtitle;
    std::string url;
    QPointer<widget_kit::Popup> parent_popup{};
    std::optional<QString> thumb_source{};
    // Where the address opens; empty: the system browser.
    HelpUrlOpener open_page{};
    // The sizes, read at each use; null: the defaults. Outlives the card.
    const TableState* metrics = nullptr;
};

// One video: a rounded grey card with the play mark (or a picture) on the
// left and the title over the subtitle; a release closes the parent popup
// and opens the address 0.1 s later (2 s debounce). A card without an address
// does nothing.
class VideoCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit VideoCard(VideoCardOptions options, QWidget* parent = nullptr);

    std::string url;
    QPointer<widget_kit::Popup> parent_popup;
    HelpUrlOpener open_page;
    QPointer<QWidget> thumb;  // the play mark or the picture
    QPointer<QLabel> title_lbl;
    QPointer<QLabel> subtitle_lbl;
    double thumb_w() const { return thumb_w_; }
    // The labels' wrapping width for the card's current width.
    double text_wrap_width() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_text_wrap();
    void on_card_release();

    TableMetrics metrics() const;

    const TableState* metrics_;
    double thumb_w_;
    double radius_;
};

}  // namespace tessaro
