/*
 * Keeps one process-wide hook, empty until set, and passes an address to it when set, else to the
 * desktop's own URL handler.
 */
#include "widget_kit/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace widget_kit {

namespace {
UrlOpener& hook() {
    static UrlOpener current;
    return current;
}
}  // namespace

UrlOpener set_url_opener(UrlOpener opener) {
    UrlOpener previous = std::move(hook());
    hook() = std::move(opener);
    return previous;
}

void open_url(const QString& address) {
    if (hook()) {
        hook()(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

}  // namespace widget_kit
