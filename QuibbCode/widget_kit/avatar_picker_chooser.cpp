/*
 * Keeps a list widget in step with one folder. Opening a folder clears the list at once and hands
 * the reading to a worker thread, which posts the result back to the GUI thread, where items are
 * created in batches until listed() is emitted. A generation number, raised on each rebuild, lets
 * batches of a folder left meanwhile be recognised and dropped. Clicks come back through the item
 * data: folders lead to another rebuild, files to a new selection.
 */
#include "widget_kit/avatar_picker_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <vector>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/pool_exit.h"
#include "widget_kit/still_pictures.h"

namespace widget_kit {

// Lets a worker refer to the chooser without keeping it alive: the chooser holds the owning
// pointer, workers hold weak ones, so a failed lock means the widget is gone.
struct AvatarListFileChooser::Link {
    AvatarListFileChooser* owner;
};

struct AvatarListFileChooser::Entry {
    QString label;
    QString path;
    bool is_dir;
};

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kIsDirRole = Qt::UserRole + 1;
// Entries added to the list in one pass of the event loop.
constexpr std::size_t kEntriesPerFrame = 400;

// Folder listings, for the whole process and never destroyed; drained at exit.
QThreadPool* listing_pool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // With one thread, listings run one after another in the order they were asked for.
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

}  // namespace

AvatarListFileChooser::AvatarListFileChooser(const QStringList& filters, QWidget* parent)
    : QListWidget(parent), filters_(filters), path_(QDir::currentPath()), link_(std::make_shared<Link>(Link{this})) {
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

// absolutePath() also resolves "..", so clicking "../" in /a/b turns /a/b/.. into /a and the dots
// never pile up in path_.
void AvatarListFileChooser::set_path(const QString& folder) {
    path_ = QDir(folder).absolutePath();
    rebuild();
}

// Both sides are cleaned because the parent entry is stored with its dots: in /a/b, ".." matches
// as /a on both sides. Rows whose batch has not arrived yet are not found.
int AvatarListFileChooser::row_of(const QString& name) const {
    const QString wanted = QDir(path_).absoluteFilePath(name);
    for (int i = 0; i < count(); ++i)
        if (QDir::cleanPath(item(i)->data(kPathRole).toString()) == QDir::cleanPath(wanted)) return i;
    return -1;
}

// Ends a listing still marked as running, since its remaining batches will not reach add_entries
// once the chooser is gone.
AvatarListFileChooser::~AvatarListFileChooser() { note_load(listing_, false); }

void AvatarListFileChooser::rebuild() {
    {
        // clear() would otherwise report a selection change in mid-rebuild; the set_selection call
        // below reports the emptied selection, once.
        const QSignalBlocker blocker(this);
        clear();
    }
    const unsigned generation = ++generation_;
    note_load(listing_, true);
    const QDir dir(path_);
    if (!dir.isRoot()) add_entry({QStringLiteral("../"), dir.absoluteFilePath(QStringLiteral("..")), true});
    set_selection({});

    // The folder is read on a worker; its entries arrive a batch a frame.
    std::weak_ptr<Link> link = link_;
    // The worker gets copies, so it never reads members that the GUI thread may be changing.
    const QString folder = path_;
    const QStringList filters = filters_;
    drain_pool_at_exit(listing_pool());
    listing_pool()->start([link, folder, filters, generation] {
        if (link.expired()) return;
        auto entries = std::make_shared<std::vector<Entry>>();
        const QDir listed(folder);
        for (const QFileInfo& info : listed.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
            entries->push_back({info.fileName() + QLatin1Char('/'), info.absoluteFilePath(), true});
        for (const QFileInfo& info : listed.entryInfoList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase))
            entries->push_back({info.fileName(), info.absoluteFilePath(), false});
        post([link, generation, entries] {
            if (auto alive = link.lock()) alive->owner->add_entries(generation, entries, 0);
        });
    });
}

void AvatarListFileChooser::add_entry(const Entry& e) {
    auto* entry = new QListWidgetItem(e.label, this);
    entry->setData(kPathRole, e.path);
    entry->setData(kIsDirRole, e.is_dir);
    // Folders open on a click and are never part of the selection.
    if (e.is_dir) entry->setFlags(Qt::ItemIsEnabled);
}

void AvatarListFileChooser::add_entries(unsigned generation, std::shared_ptr<const std::vector<Entry>> entries,
                                        std::size_t from) {
    if (generation != generation_) return;  // another folder was opened since
    // With 1000 entries the passes cover 0-399, 400-799 and 800-999; an empty folder finishes in
    // its first pass.
    const std::size_t to = std::min(entries->size(), from + kEntriesPerFrame);
    setUpdatesEnabled(false);
    for (std::size_t i = from; i < to; ++i) add_entry((*entries)[i]);
    setUpdatesEnabled(true);
    if (to < entries->size()) {
        schedule_once(0, [this, generation, entries, to] { add_entries(generation, entries, to); }, this);
        return;
    }
    note_load(listing_, false);
    emit listed();
}

void AvatarListFileChooser::set_selection(const QStringList& selection) {
    // An unchanged selection is not announced, so opening a folder with nothing selected emits
    // nothing.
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
