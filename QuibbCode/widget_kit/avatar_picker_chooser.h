#pragma once
// An in-window list of the files of one folder: folders first (a click opens
// them, "../" goes up), then the files that match the filter patterns. A click
// on a file selects it; a double click submits the selection.
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace widget_kit {

class AvatarListFileChooser : public QListWidget {
    Q_OBJECT

public:
    explicit AvatarListFileChooser(const QStringList& filters, QWidget* parent = nullptr);

    QString path() const { return path_; }
    // Opens `folder`; the selection is cleared.
    void set_path(const QString& folder);
    QStringList selection() const { return selection_; }
    QStringList filters() const { return filters_; }

    // The row of the entry for `name` (a file or a folder of the current
    // folder, or ".." for the parent), or -1.
    int row_of(const QString& name) const;

signals:
    void selection_changed(const QStringList& selection);
    void submit(const QStringList& selection);

private:
    void rebuild();
    void set_selection(const QStringList& selection);
    void on_clicked(QListWidgetItem* item);
    void on_double_clicked(QListWidgetItem* item);

    QStringList filters_;
    QString path_;
    QStringList selection_;
};

}  // namespace widget_kit
