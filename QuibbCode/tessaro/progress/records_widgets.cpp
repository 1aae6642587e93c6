/*
 * Hangs a shared, constant copy of the records widgets on the table root, and loads or drops
 * promotion picture frames on demand.
 */
#include "tessaro/progress/records_widgets.h"

#include <memory>

#include "tessaro/table/game_screen.h"

namespace tessaro {

void register_records_widgets(GameScreen* root, const RecordsWidgets& widgets) {
    if (root) root->records = std::make_shared<const RecordsWidgets>(widgets);
}

RecordsWidgets records_widgets(const GameScreen* root) {
    return root && root->records ? *root->records : RecordsWidgets{};
}

void load_deferred_picture(widget_kit::AsyncImage* img) {
    if (!img || !img->source().isEmpty()) return;
    const QString file = img->property(kDeferredSource).toString();
    if (!file.isEmpty()) img->set_source(file);
}

void release_deferred_picture(widget_kit::AsyncImage* img) {
    // Without the property nothing is dropped, because load_deferred_picture would have no file to
    // bring back.
    if (img && !img->property(kDeferredSource).toString().isEmpty()) img->set_source(QString());
}

}  // namespace tessaro
