#pragma once
// A label used as a message line. Every writer of the line goes through
// write_line() and every reader through line_text(), so that the line holds
// one order of writes whichever code writes it.
//
// With holding on, the line shows a text at once when it showed none during
// the last kLineFrameSeconds of game time; a text written sooner waits for
// the frame's end, where the last text written shows (and starts the next
// frame). So the line changes, and paints, at most once a frame however many
// texts come; a text the next one replaces within a frame is neither laid
// out nor painted, and once a frame has passed with no write the label shows
// the last text written. Without holding (the default) a write shows at once.
//
// A write made on the label itself (QLabel::setText, clear) is taken in its
// place in that order: a text waiting when it came is dropped, and one
// written after it waits as any other. Such a write of the very text the line
// showed last cannot be told from none.
#include <QLabel>
#include <QString>

#include <optional>

namespace widget_kit {

// The game time of one frame of a holding line.
inline constexpr double kLineFrameSeconds = 1.0 / 60;

class LineLabel : public QLabel {
public:
    explicit LineLabel(const QString& text = {}, QWidget* parent = nullptr);

    void set_holding(bool on);
    bool holding() const { return holding_; }

    void write(const QString& text);
    // The last text written: the one waiting for its frame, else the label's.
    QString line() const;

private:
    void show_now(const QString& text);
    void end_frame();
    // Shows the text waiting, if any, unless the label itself was written since.
    void show_waiting();

    bool holding_ = false;
    bool frame_open_ = false;
    QString shown_;  // the label's text as this line left it
    std::optional<QString> waiting_;
};

// Writes `text` on the line: through the label's LineLabel::write when it is
// one, else with setText. Null: nothing.
void write_line(QLabel* label, const QString& text);
// The line's last text written (LineLabel::line), else the label's text;
// empty for null.
QString line_text(const QLabel* label);

}  // namespace widget_kit
