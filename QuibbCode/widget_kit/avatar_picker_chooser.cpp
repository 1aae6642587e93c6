#include "widget_kit/avatar_picker_chooser.h"

#include <QDir>
#include <QFileInfo>

namespace widget_kit {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kIsDirRole = Qt::UserRole + 1;

}  // namespace

AvatarListFileChooser::AvatarListFileChooser(const QStringList& filters, QWidget* parent)
    : QListWidget(parent), filters_(filters), path_(QDir::currentPath()) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemClicked, this, &AvatarListFileChooser::on_clicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &AvatarListFileChooser::on_double_clicked);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> items = selectedItems();
        QStringList paths;
        for (const QListWidgetItem* item : items)
            if (!item->data(kIsDirRole).toBool()) paths.append(item->data(kPathRole).toString());
        set_selection(paths);
    });
    rebuild();
}

void AvatarListFileChooser::set_path(const QString& folder) {
    path_ = QDir(folder).absolutePath();
    rebuild();
}

int AvatarListFileChooser::row_of(const QString& name) const {
    const QString wanted = QDir(path_).absoluteFilePath(name);
    for (int i = 0; i < count(); ++i)
        if (QDir::cleanPath(item(i)->data(kPathRole).toString()) == QDir::cleanPath(wanted)) return i;
    return -1;
}

void AvatarListFileChooser::rebuild() {
    {
        const QSignalBlocker blocker(this);
        clear();
    }
    const QDir dir(path_);
    auto add = [this](const QString& label, const QString& path, bool is_dir) {
        auto* entry = new QListWidgetItem(label, this);
        entry->setData(kPathRole, path);
        entry->setData(kIsDirRole, is_dir);
        // Folders open on a click and are never part of the selection.
        if (is_dir) entry->setFlags(Qt::ItemIsEnabled);
    };
    if (!dir.isRoot()) add(QStringLiteral("../"), dir.absoluteFilePath(QStringLiteral("..")), true);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                   QDir::Name | QDir::IgnoreCase))
        add(info.fileName() + QLatin1Char('/'), info.absoluteFilePath(), true);
    for (const QFileInfo& info :
         dir.entryInfoList(filters_, QDir::Files, QDir::Name | QDir::IgnoreCase))
        add(info.fileName(), info.absoluteFilePath(), false);
    set_selection({});
}

void AvatarListFileChooser::set_selection(const QStringList& selection) {
    if (selection == selection_) return;
    selection_ = selection;
    emit selection_changed(selection_);
}

void AvatarListFileChooser::on_clicked(QListWidgetItem* item) {
    if (item && item->data(kIsDirRole).toBool()) set_path(item->data(kPathRole).toString());
}

void AvatarListFileChooser::on_double_clicked(QListWidgetItem* item) {
    if (item && !item->data(kIsDirRole).toBool()) emit submit(selection_);
}

}  // namespace widget_kit
