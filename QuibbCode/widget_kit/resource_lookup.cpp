/*
 * Turns a source text into the absolute path of an existing file; web addresses and names with no
 * file behind them give an empty string.
 */
#include "widget_kit/resource_lookup.h"

#include <QFileInfo>

namespace widget_kit {

bool is_web_address(const QString& source) {
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString resolve_resource(const QString& source) {
    if (source.isEmpty() || is_web_address(source)) return {};
    const QFileInfo direct(source);
    if (direct.isFile()) return direct.absoluteFilePath();
    // Only a relative name can be joined to the search prefix.
    if (direct.isRelative()) {
        const QFileInfo found(QStringLiteral("tessaro:") + source);
        if (found.isFile()) return found.absoluteFilePath();
    }
    return {};
}

}  // namespace widget_kit
