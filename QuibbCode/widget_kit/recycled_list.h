#pragma once
// RecycledList: a vertical list of rows of one height that makes row widgets
// only for the rows on screen. Scrolling or a change of the data binds the
// widgets on screen to other rows instead of making new ones, so the cost of
// showing, scrolling and refilling follows the visible rows, not the count.
//
// The owner says how many rows there are, which kind each row is (rows of one
// kind share widgets), how to make a widget of a kind and how to bind a
// widget to a row. A row may also be a widget of its own (`own_widget`): that
// one is shown and placed while on screen and hidden otherwise, never bound.
// Rows stand `spacing` pixels apart from the top of the viewport down; the
// widgets are children of the viewport, which paints no background of its
// own. GUI thread only.
#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <unordered_map>
#include <vector>

namespace widget_kit {

class RecycledList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Source {
        // The kind of row `index`; rows of one kind share widgets.
        std::function<int(int index)> kind_of = [](int) { return 0; };
        // A new widget for rows of `kind`, a child of `parent`.
        std::function<QWidget*(int kind, QWidget* parent)> make;
        // Shows row `index` in `widget`, one of `kind_of(index)`.
        std::function<void(QWidget* widget, int index)> bind;
        // The row's own widget, or null for a row shown in a made one.
        std::function<QWidget*(int index)> own_widget = [](int) { return nullptr; };
    };

    explicit RecycledList(QWidget* parent = nullptr);

    void set_source(Source source);
    // A new count; every row on screen is bound again.
    void set_count(int count);
    int count() const { return count_; }
    // The data changed: every row on screen is bound again.
    void rebind();
    // Binds row `index` again when it is on screen.
    void rebind(int index);

    void set_row_height(int height);
    int row_height() const { return row_height_; }
    void set_spacing(int spacing);
    int spacing() const { return spacing_; }

    // The rows on screen, top to bottom, with their widgets.
    struct Shown {
        int index;
        QWidget* widget;
    };
    std::vector<Shown> shown() const;
    // The widget showing row `index`, or null when it is off screen.
    QWidget* widget_of(int index) const;
    // The row a widget shows, or -1.
    int index_of(const QWidget* widget) const;
    // Every widget made so far, shown or spare (for styling).
    std::vector<QWidget*> made() const;
    // Drops every made widget (deleted later, so one running a handler
    // finishes it); the rows on screen get new ones.
    void discard_made();

    // Scrolls so that row `index` is on screen.
    void scroll_to(int index);
    // The height of all rows with their spacing.
    int content_height() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void update_range();
    // Places and binds the rows on screen; with `all`, rebinds every one.
    void layout_rows(bool all);
    int pitch() const { return row_height_ + spacing_; }

    Source source_;
    int count_ = 0;
    int row_height_ = 32;
    int spacing_ = 0;
    // Row index -> widget on screen.
    std::unordered_map<int, QWidget*> on_screen_;
    // Spare made widgets by kind.
    std::unordered_map<int, std::vector<QWidget*>> spare_;
    std::unordered_map<const QWidget*, int> kind_of_widget_;
    std::vector<QWidget*> made_;
    std::vector<QPointer<QWidget>> own_shown_;
    int first_ = 0;
    int last_ = -1;
    bool laying_out_ = false;
};

}  // namespace widget_kit
