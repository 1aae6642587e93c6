#pragma once
// SplashScreen: the first screen. The game's animated logo, a link to the
// service's web site and one line telling whether the service answered the
// start-up probe. Fixed at construction.
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

#include "widget_kit/async_image.h"
#include "widget_kit/rounded_label.h"

namespace tessaro {

struct SplashInputs {
    bool chinese = false;          // language == "CHN"
    std::string site_base_url;     // shown as the link's text
    bool is_connected = false;     // the start-up probe's answer
    double spacing_size = 10;      // dp
    double font_size = 12.5;       // the base font size
    std::string logo_file;         // the located "images/icon.zip"
};

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(const SplashInputs& inputs, QWidget* parent = nullptr);

    QPointer<widget_kit::AsyncImage> logo_splash;
    QPointer<widget_kit::HyperlinkLabel> web_label;
    QPointer<QLabel> msg_label;

    // Sets the status line's text, fitted to its place.
    void set_status(const QString& text);

    // The link's target: the site, with "?lang=zh-hans" in Chinese.
    const QString& web_link() const { return web_link_; }
    // The status line's text.
    static QString internet_message(bool is_connected, bool chinese);
    // The link's rich text: the bare site address, underlined in blue,
    // pointing at `link`; both escaped.
    static QString link_markup(const QString& link, const QString& site);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QString web_link_;
    double spacing_px_;
    double msg_px_;  // the status line's wanted size; smaller where it does not fit
};

}  // namespace tessaro
