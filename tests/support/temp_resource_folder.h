#pragma once
// A temporary folder on the "tessaro" resource search path for as long as it
// lives, so that names written into it resolve like the program's assets.
// Shared by the kit tests and the kit screenshot tool.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kit_fixture {

class TempResourceFolder {
public:
    TempResourceFolder() { QDir::addSearchPath("tessaro", dir_.path()); }
    ~TempResourceFolder() {
        QStringList paths = QDir::searchPaths("tessaro");
        paths.removeAll(dir_.path());
        QDir::setSearchPaths("tessaro", paths);
    }
    TempResourceFolder(const TempResourceFolder&) = delete;
    TempResourceFolder& operator=(const TempResourceFolder&) = delete;

    QString path() const { return dir_.path(); }

    // Saves `image` as `name`, relative to the folder; subfolders are made.
    bool save_image(const QString& name, const QImage& image) const {
        const QString file = QDir(dir_.path()).filePath(name);
        return QDir().mkpath(QFileInfo(file).absolutePath()) && image.save(file);
    }

private:
    QTemporaryDir dir_;
};

}  // namespace kit_fixture
