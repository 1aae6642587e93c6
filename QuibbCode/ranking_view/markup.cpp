/*
 * Scans the markup once from left to right, escaping the text between tags and turning each
 * recognised tag into its HTML counterpart; tags are translated one at a time, so the caller must
 * balance them.
 */
#include "ranking_view/markup.h"

#include <QRegularExpression>

namespace ranking_view {

QString markup_to_rich_text(const QString& markup) {
    // Seven hex digits match neither length, so such a tag stays text.
    static const QRegularExpression tag(
        QStringLiteral(R"(\[(?:color=#?([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})|/color|b|/b|i|/i|u|/u)\])"));
    QString out;
    qsizetype at = 0;
    // Escaping comes first; done after, it would turn the inserted line break into visible text.
    auto plain = [&out](QStringView text) { out += text.toString().toHtmlEscaped().replace(QLatin1Char('\n'), "<br>"); };
    for (auto it = tag.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        plain(QStringView(markup).mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
        const QString whole = m.captured(0);
        if (m.hasCaptured(1)) {
            // For example, "FF000080" becomes "80FF0000".
            QString hex = m.captured(1);
            // Markup colours are RRGGBB[AA]; Qt's are #AARRGGBB.
            if (hex.size() == 8) hex = hex.right(2) + hex.left(6);
            out += QStringLiteral("<span style=\"color:#%1\">").arg(hex);
        } else if (whole == QLatin1String("[/color]")) {
            out += QStringLiteral("</span>");
        } else {
            out += QLatin1Char('<') + whole.mid(1, whole.size() - 2) + QLatin1Char('>');
        }
    }
    plain(QStringView(markup).mid(at));
    return out;
}

}  // namespace ranking_view
