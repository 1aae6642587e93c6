#pragma once
// Finds a file named by a source text: an existing path as given, else a name
// looked up on the "tessaro" resource search path (registered by the asset
// locator with QDir::addSearchPath). Empty when nothing is found.
#include <QString>

namespace widget_kit {

QString resolve_resource(const QString& source);
bool is_web_address(const QString& source);

}  // namespace widget_kit
