#pragma once
// An in-window list of the files of one folder: folders first (a click opens
// them, "../" goes up), then the files that match the filter patterns. A click
// on a file selects it; a double click submits the selection. The folder is
// read on a worker thread and its entries added a batch a frame, so that a
// large folder never holds the GUI thread.
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace widget_kit {

class AvatarListFileChooser : public QListWidget {
    Q_OBJECT

public:
    explicit AvatarListFileChooser(const QStringList& filters, QWidget* parent = nullptr);
    ~AvatarListFileChooser() override;

    QString path() const { return path_; }
    // Opens `folder`; the selection is cleared. The entries follow; listed()
    // tells when all are there.
    void set_path(const QString& folder);
    bool listing() const { return listing_; }
    QStringList selection() const { return selection_; }
    QStringList filters() const { return filters_; }

    // The row of the entry for `name` (a file or a folder of the current
    // folder, or ".." for the parent), or -1.
    int row_of(const QString& name) const;

signals:
    void selection_changed(const QStringList& selection);
    void submit(const QStringList& selection);
    void listed();

private:
    struct Link;
    struct Entry;
    void rebuild();
    void add_entry(const Entry& entry);
    void add_entries(unsigned generation, std::shared_ptr<const std::vector<Entry>> entries, std::size_t from);
    void set_selection(const QStringList& selection);
    void on_clicked(QListWidgetItem* item);
    void on_double_clicked(QListWidgetItem* item);

    QStringList filters_;
    QString path_;
    QStringList selection_;
    unsigned generation_ = 0;
    bool listing_ = false;
    std::shared_ptr<Link> link_;
};

}  // namespace widget_kit
