#include "tessaro/screens/splash_screen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "widget_kit/text_fit.h"
#include "widget_kit/units.h"

namespace tessaro {

namespace {

// The logo's largest side.
constexpr double kLogoDp = 200;

QFont font_px(QFont font, double px) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    return font;
}

}  // namespace

QString SplashScreen::internet_message(bool is_connected, bool chinese) {
    if (is_connected)
        return chinese ? QStringLiteral("顺利连接到服务器，加载游戏。。。")
                       : QStringLiteral("Connected to server, loading the game...");
    return chinese ? QStringLiteral("没法连接到服务器。\n离线模式下有些功能不可用。")
                   : QStringLiteral("Cannot connect to server. \nPlay in offline mode.");
}

QString SplashScreen::link_markup(const QString& link, const QString& site) {
    return QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">%2</a>")
        .arg(link.toHtmlEscaped(), site.toHtmlEscaped());
}

SplashScreen::SplashScreen(const SplashInputs& inputs, QWidget* parent)
    : QWidget(parent), spacing_px_(widget_kit::dp(inputs.spacing_size)), msg_px_(inputs.font_size * 2) {
    setObjectName(QStringLiteral("splash"));
    const QString site = QString::fromStdString(inputs.site_base_url);
    web_link_ = inputs.chinese ? site + QStringLiteral("?lang=zh-hans") : site;

    widget_kit::HyperlinkLabelOptions link;
    link.text = link_markup(web_link_, site);
    link.font_size = inputs.font_size * 2;
    web_label = new widget_kit::HyperlinkLabel(link, this);
    web_label->setObjectName(QStringLiteral("web_label"));

    widget_kit::AsyncImageOptions logo;
    logo.source = QString::fromStdString(inputs.logo_file);
    logo.fit_mode = widget_kit::FitMode::Contain;
    // The logo is drawn at 200 dp at most: its frames are decoded no larger.
    const int logo_px = static_cast<int>(std::ceil(widget_kit::dp(kLogoDp) * qApp->devicePixelRatio()));
    logo.decode_within = QSize(logo_px, logo_px);
    logo_splash = new widget_kit::AsyncImage(logo, this);
    logo_splash->setObjectName(QStringLiteral("logo_splash"));

    msg_label = new QLabel(internet_message(inputs.is_connected, inputs.chinese), this);
    msg_label->setObjectName(QStringLiteral("msg_label"));
    msg_label->setAlignment(Qt::AlignCenter);
    msg_label->setWordWrap(true);
    msg_label->setFont(font_px(msg_label->font(), msg_px_));
    QPalette pal = msg_label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    msg_label->setPalette(pal);
    place();
}

void SplashScreen::set_status(const QString& text) {
    if (!msg_label) return;
    msg_label->setText(text);
    place();
}

void SplashScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// The centred container is half the padded screen; the link sits at 0.8 of
// its height from below, the logo in its centre, the status line at 0.2. The
// status line grows past its 40 dp when its two lines need more.
void SplashScreen::place() {
    const QRectF inner = QRectF(rect()).adjusted(spacing_px_, spacing_px_, -spacing_px_, -spacing_px_);
    const QSizeF box(inner.width() * 0.5, inner.height() * 0.5);
    const QRectF container(inner.center().x() - box.width() / 2, inner.center().y() - box.height() / 2, box.width(),
                           box.height());
    const double row = widget_kit::dp(40);
    const auto at = [&](double center_y_from_bottom, double w, double h) {
        const double cy = container.bottom() - center_y_from_bottom * container.height();
        return QRectF(container.center().x() - w / 2, cy - h / 2, w, h).toAlignedRect();
    };
    web_label->setGeometry(at(0.8, container.width(), row));
    // The status line keeps its size where it fits the container's width and
    // a third of its height; else it shrinks, breaking at words if need be.
    const QSizeF msg_box(container.width(), container.height() / 3);
    const widget_kit::TextFit fit = widget_kit::fit_text(msg_label->text(), msg_label->font(), false, msg_box, msg_px_,
                                                         widget_kit::min_fit_px(msg_px_), true);
    msg_label->setFont(font_px(msg_label->font(), fit.px));
    const QFontMetrics fm(msg_label->font());
    const double text_h = fm.boundingRect(QRect(0, 0, std::max(1, static_cast<int>(container.width())), 10000),
                                          Qt::AlignCenter | Qt::TextWordWrap, msg_label->text())
                              .height();
    const QRect msg = at(0.2, container.width(), std::max(row, text_h + 4));
    msg_label->setGeometry(msg);
    // The logo is 200 dp, smaller only where the link and the status line
    // would cover it.
    const double gap = 2 * std::min(container.center().y() - web_label->geometry().bottom(),
                                    msg.top() - container.center().y()) - widget_kit::dp(8);
    const double logo = std::max(widget_kit::dp(48), std::min(widget_kit::dp(kLogoDp), gap));
    logo_splash->setGeometry(at(0.5, logo, logo));
}

}  // namespace tessaro
