#pragma once
// FriendRow: one entry of the friends list, a friend ("friend"), a request
// received ("inbox") or a request sent ("outbox"). Left to right: the online
// dot, the at-table mark, the name (with the level when the address is
// known) and five equal action slots: Accept, Decline, Cancel, Unfriend and
// the play-together label with its check box. Only the slots of the row's
// kind are shown; the others stay empty and take no clicks. A slot's widgets
// are built when it is first shown (or first asked for), so that a row holds
// only the widgets of the kinds it has shown. Every action goes to the
// controller, without debouncing; without a controller nothing happens.
// Names are plain text; a long one is clipped in its cell.
#include <array>
#include <string>

#include <QLabel>
#include <QString>
#include <QWidget>

#include "friends_view/list_row.h"
#include "friends_view/row_controller.h"
#include "friends_view/row_values.h"
#include "friends_view/view_style.h"
#include "widget_kit/kit_types.h"

namespace widget_kit {
class BoxLayout;
class RoundedButtonImg;
class RoundedLabel;
class ScalableCheckBox;
}  // namespace widget_kit

namespace friends_view {

using widget_kit::Rgba;

struct FriendRowData {
    RowController* controller = nullptr;
    QString kind;
    Json user_id = 0;
    Json request_id = 0;
    QString nickname{};
    QString email{};
    Json current_level = 1;
    bool online = false;
    bool in_table = false;
};

class FriendRow : public ListRow, public MarkColours {
public:
    explicit FriendRow(RowOptions options = {}, QWidget* parent = nullptr);

    void bind_data(const FriendRowData& data);
    void set_styles(const RowStyles& styles = {});
    void apply_visibility();
    void apply_styles();

    // Ticks or unticks the play-together box without telling the controller.
    void set_together_ticked(bool ticked);

    // set_actions_enabled switches the action slots together (a slot of
    // another kind stays disabled either way).

    // Properties.
    const QString& kind() const { return kind_; }
    void set_kind(const QString& kind) { kind_ = kind; }
    const Json& user_id() const { return user_id_; }
    void set_user_id(Json id) { user_id_ = std::move(id); }
    const Json& request_id() const { return request_id_; }
    void set_request_id(Json id) { request_id_ = std::move(id); }
    const QString& nickname() const { return nickname_; }
    void set_nickname(const QString& nickname) { nickname_ = nickname; }
    const QString& email() const { return email_; }
    void set_email(const QString& email) { email_ = email; }
    bool online() const { return online_; }
    void set_online(bool online) { online_ = online; }
    bool in_table() const { return in_table_; }
    void set_in_table(bool in_table) { in_table_ = in_table; }
    const Rgba& together_bg_color() const { return together_bg_color_; }

    // What is drawn.
    const Rgba& dot_color() const { return dot_color_; }
    const Rgba& table_color() const { return table_color_; }
    double name_font_size() const { return label_font_size_; }
    int mark_font_size() const { return mark_font_size_; }
    double action_font_size() const { return action_font_size_; }

    // Children. The slots' widgets are built by the first call that needs them.
    CellLabel* dot() const { return dot_; }
    CellLabel* table() const { return table_; }
    CellLabel* name_label() const { return name_label_; }
    widget_kit::RoundedButtonImg* btn_accept();
    widget_kit::RoundedButtonImg* btn_decline();
    widget_kit::RoundedButtonImg* btn_cancel();
    widget_kit::RoundedButtonImg* btn_unfriend();
    QWidget* box_together();
    widget_kit::RoundedLabel* lbl_together();
    widget_kit::ScalableCheckBox* ckb_together();
    // How many of the five slots are built.
    int built_slots() const;

private:
    enum Slot { kAccept, kDecline, kCancel, kUnfriend, kTogether, kSlotCount };
    QWidget* ensure_slot(Slot slot);
    bool slot_shown(Slot slot) const;
    widget_kit::RoundedButtonImg* make_button(const QString& text);
    void build_together();

    QString kind_ = QStringLiteral("friend");
    Json user_id_ = 0;
    Json request_id_ = 0;
    QString nickname_;
    QString email_;
    bool online_ = false;
    bool in_table_ = false;
    Rgba together_bg_color_;
    Rgba dot_color_;
    Rgba table_color_;
    int mark_font_size_ = 0;

    CellLabel* dot_;
    CellLabel* table_;
    CellLabel* name_label_;
    std::array<QWidget*, kSlotCount> slots_{};
    widget_kit::RoundedButtonImg* btn_accept_ = nullptr;
    widget_kit::RoundedButtonImg* btn_decline_ = nullptr;
    widget_kit::RoundedButtonImg* btn_cancel_ = nullptr;
    widget_kit::RoundedButtonImg* btn_unfriend_ = nullptr;
    QWidget* box_together_ = nullptr;
    widget_kit::RoundedLabel* lbl_together_ = nullptr;
    widget_kit::ScalableCheckBox* ckb_together_ = nullptr;
};

}  // namespace friends_view
