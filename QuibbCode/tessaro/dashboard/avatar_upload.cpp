// Avatar upload: the picker on the packaged avatars folder, the upload on a
// worker, the new picture in the dashboard and on the table's seat.
#include <exception>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro_storage/named_logger.h"
#include "debounce_util/debounce_util.h"
#include "widget_kit/async_image.h"
#include "widget_kit/avatar_picker.h"

namespace tessaro::dashboard {

using namespace widget_kit;

// Opens the picker and leaves the rest to on_avatar_chosen, which runs when a file is picked.
void upload_avatar(const StatePtr& state, QAbstractButton*) {
    const DashboardDeps& deps = state->deps;
    const bool chinese = state->chinese();
    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    QString start;
    // A start folder that cannot be found is only logged; the picker then opens with an empty
    // start path.
    try {
        if (deps.avatar_folder) start = deps.avatar_folder();
    } catch (const std::exception& e) {
        tessaro_log::root()->error("Avatar picker without its start folder: {}", e.what());
    }
    AvatarPickerOptions options;
    options.start_path = start;
    options.title = pick(chinese, "选择图片文件", "Select Image File");
    options.language = QString::fromStdString(state->language);
    options.font_size = look.font_size;
    options.size_hint_x = 0.6;
    options.size_hint_y = 0.8;
    // Dereferences the title, so options.title must be set before this line.
    options.popup = popup_options(*options.title, look, 0.6, 0.8);
    options.popup.auto_dismiss = false;
    auto* picker = new AvatarPicker(options);
    picker->setObjectName(QStringLiteral("avatar_picker"));
    delete_when_dismissed(picker);
    QPointer<AvatarPicker> weak(picker);
    debounce_util::bind_debounced_once(
        picker, &AvatarPicker::on_choose,
        [state, weak](const QString& path) {
            // The picker may already be deleted when the choice arrives; then no upload starts.
            if (weak) on_avatar_chosen(state, weak.data(), path);
        },
        2);
    open_over_table(picker, deps);
}

// Uploads the file on a worker and applies the answer on the GUI thread. The picker is held by a
// guarded pointer, as it may go away in between.
void on_avatar_chosen(const StatePtr& state, AvatarPicker* instance, const QString& path) {
    QPointer<AvatarPicker> picker(instance);
    // Select and the list wait for the upload's answer.
    if (picker && picker->content()) picker->content()->setEnabled(false);
    auto api = state->deps.api;
    const std::string file = path.toStdString();
    in_background<api_link::MessageErrorResult>(
        state->deps.workers,
        [api, file](std::stop_token) {
            // A missing client is reported as an error result, so it takes the same path as a
            // failed upload.
            if (!api) return api_link::MessageErrorResult{"", "Unexpected error during upload"};
            return api->upload_avatar(file);
        },
        [state, picker, path](api_link::MessageErrorResult response) {
            const DashboardDeps& deps = state->deps;
            auto log = tessaro_log::root();
            // Message and error are tested separately: an answer with both shows both, and one
            // with neither just closes the picker.
            if (!response.message.empty()) {
                // The pictures are set from the local file that was uploaded, not fetched from the
                // service. The dashboard's image may be gone by now, and the table may be absent.
                if (state->avatar_img) state->avatar_img->set_source(path);
                if (deps.table) deps.table->show_seat0_avatar(path);
                show_message(deps, text_of(response.message));
                log->info("{}", response.message);
            }
            if (!response.error.empty()) {
                show_message(deps, text_of(response.error));
                log->warn("{}", response.error);
            }
            // Success and failure both close the picker, so its disabled content is never enabled
            // again; another try needs a new picker.
            if (picker) picker->dismiss();
        });
}

}  // namespace tessaro::dashboard
