// Feedback: the dashboard closes, a form with a prefilled subject and
// message opens; Confirm sends both on a worker and shows the answer on the
// table's message line.
#include <QLineEdit>
#include <QTextEdit>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/units.h"

namespace tessaro::dashboard {

using namespace widget_kit;

namespace {

// Shared by the Confirm handler and the answer callback, so it outlives the popup when that is
// closed during a request. The QPointers turn null once their widgets are deleted, which is why
// each use tests them first.
struct FeedbackForm {
    std::string language;
    QPointer<QLineEdit> subject_input;
    QPointer<QTextEdit> message_input;
    QPointer<Popup> feedback_popup;
};

// Checks the input and copies what the request needs on the GUI thread, sends from a worker, then
// reports back in the second callback, which touches the widgets again.
void on_send(const StatePtr& state, const std::shared_ptr<FeedbackForm>& form, QAbstractButton* instance) {
    const DashboardDeps& deps = state->deps;
    const bool chinese = form->language == "CHN";
    const std::string subject =
        form->subject_input ? form->subject_input->text().trimmed().toStdString() : std::string();
    const std::string message =
        form->message_input ? form->message_input->toPlainText().trimmed().toStdString() : std::string();
    // Both texts are trimmed, so input of spaces or newlines counts as empty. Returning before the
    // button is disabled leaves the form open and usable for another try.
    if (subject.empty() || message.empty()) {
        show_message(deps, pick(chinese, "主题和内容不能为空。", "Subject and message cannot be empty."));
        return;
    }
    QPointer<QAbstractButton> pressed(instance);
    set_enabled(pressed, false);
    // The worker gets its own copies of these values and so never reads the state or the form from
    // its thread.
    auto api = deps.api;
    // The request carries the preferred language, with "en" when no callback is set; the form's
    // own language just picks the texts shown here.
    const std::string language = deps.preferred_language ? deps.preferred_language() : std::string("en");
    const std::string version = deps.app_version;
    const std::string platform = deps.platform;
    in_background<api_link::MessageErrorResult>(
        state->deps.workers,
        [api, language, subject, message, version, platform](std::stop_token) {
            if (!api) return api_link::MessageErrorResult{"", "Feedback submission failed. "};
            return api->send_feedback(language, subject, message, version, platform);
        },
        [state, form, pressed](api_link::MessageErrorResult resp) {
            // The popup closes on success and on failure alike, and may already be gone by now.
            // The service's message wins over its error: without an API client the message is
            // empty, so "Feedback submission failed. " is shown.
            set_enabled(pressed, true);
            show_message(state->deps, text_of(!resp.message.empty() ? resp.message : resp.error));
            dismiss(form->feedback_popup);
        });
}

}  // namespace

void send_feedback(const StatePtr& state, QAbstractButton*, const std::string& language, const QString& my_nickname) {
    dismiss(state->dashboard_popup);
    const DashboardDeps& deps = state->deps;
    const bool chinese = language == "CHN";
    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    const double F = look.font_size;
    auto form = std::make_shared<FeedbackForm>();
    form->language = language;

    PopupFrame frame(look);
    QWidget* content = frame.content();
    BoxLayout* box = frame.box();
    auto* subject_input = new QLineEdit(chinese ? QStringLiteral("来自") + my_nickname + QStringLiteral("的反馈")
                                                : QStringLiteral("Feedback from ") + my_nickname);
    subject_input->setObjectName(QStringLiteral("subject_input"));
    subject_input->setFont(font_with_px(F * 0.8));
    box->add_widget(subject_input, {.size_hint_x = 1.0, .size_hint_y = 0.2});
    auto* message_input = new QTextEdit;
    // Pasted formatting is dropped on entry, which matches on_send reading the field as plain
    // text.
    message_input->setAcceptRichText(false);
    message_input->setPlainText(pick(chinese, "您好！我对青岚扑克牌游戏有一些反馈意见。\n",
                                     "Hello! I have some feedback regarding the Tessaro poker card game.\n"));
    message_input->setObjectName(QStringLiteral("message_input"));
    message_input->setFont(font_with_px(F * 0.8));
    box->add_widget(message_input, {.size_hint_x = 1.0, .size_hint_y = 0.6});
    form->subject_input = subject_input;
    form->message_input = message_input;

    BoxLayout* row = frame.add_button_row(0.6, 0.2, 0.0);
    RoundedButtonImg* button_yes = frame.add_button(row, {.text = pick(chinese, "确定", "Confirm")}, 0.4, "feedback_confirm");
    RoundedButtonImg* button_no = frame.add_button(row, {.text = pick(chinese, "取消", "Cancel")}, 0.4, "feedback_cancel");

    auto* popup = new Popup(frame.options(pick(chinese, "反馈意见", "Send Feedback"), 0.4, 0.5, 0.5, false), content);
    popup->setObjectName(QStringLiteral("feedback_popup"));
    // Connected before the popup opens, so that Cancel, the answer callback and any other
    // dismissal all end in deletion.
    delete_when_dismissed(popup);
    form->feedback_popup = popup;
    // The two-second limit also covers clicks refused for empty input, where on_send returns
    // without disabling the button. The handler's captures keep the state and the form alive as
    // long as the connection exists.
    bind_debounced(button_yes, 2, [state, form](QAbstractButton* b) { on_send(state, form, b); });
    QPointer<Popup> weak(popup);
    bind_direct(button_no, [weak] { dismiss(weak); });
    // The result can be ignored: if there is no window the popup is deleted, and the form's
    // pointer to it clears itself.
    open_over_table(popup, deps);
}

}  // namespace tessaro::dashboard
