#pragma once
// The cells' colour markup ("[color=FFD700]1[/color]", "[b]…[/b]") as Qt rich
// text. Everything outside the tags is escaped, so the result shows it
// literally; an unknown or malformed tag stays as typed.
#include <QString>

namespace ranking_view {

QString markup_to_rich_text(const QString& markup);

}  // namespace ranking_view
