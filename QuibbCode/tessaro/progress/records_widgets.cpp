#include "tessaro/progress/records_widgets.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tessaro/table/game_screen.h"

namespace tessaro {

namespace {

std::vector<std::pair<QPointer<GameScreen>, RecordsWidgets>>& registry() {
    static std::vector<std::pair<QPointer<GameScreen>, RecordsWidgets>> r;
    return r;
}

}  // namespace

void register_records_widgets(GameScreen* root, const RecordsWidgets& widgets) {
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& e) { return !e.first || e.first == root; }), r.end());
    if (root) r.emplace_back(root, widgets);
}

RecordsWidgets records_widgets(const GameScreen* root) {
    for (const auto& [key, widgets] : registry())
        if (key && key.data() == root) return widgets;
    return {};
}

void load_deferred_picture(widget_kit::AsyncImage* img) {
    if (!img || !img->source().isEmpty()) return;
    const QString file = img->property(kDeferredSource).toString();
    if (!file.isEmpty()) img->set_source(file);
}

void release_deferred_picture(widget_kit::AsyncImage* img) {
    if (img && !img->property(kDeferredSource).toString().isEmpty()) img->set_source(QString());
}

}  // namespace tessaro
