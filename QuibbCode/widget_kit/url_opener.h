#pragma once
// Opening an address in the system web browser, through a replaceable hook
// (tests install one that records instead of launching a browser).
#include <QString>

#include <functional>

namespace widget_kit {

using UrlOpener = std::function<void(const QString& address)>;

// Installs `opener` (an empty function restores the system browser) and
// returns the previous hook.
UrlOpener set_url_opener(UrlOpener opener);
// Asks the hook, or the system browser, to open `address`; returns at once.
void open_url(const QString& address);

}  // namespace widget_kit
