#pragma once
// Picture names of cards and suit icons, what a card shows (`CardFace`), and
// the in-memory picture cache the table draws from (GUI thread): each face is
// decoded at the size it is drawn, once for every card showing it at that
// size, and kept past the cards showing it within a budget, so that a table
// resized back to a size it had draws from memory. The tables of one program
// share one cache, handed to them in their environment.
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "rules_engine/card_model.h"

namespace tessaro {

// "BJ.png", "RJ.png", or rank + suit digit + ".png" ("102.png" for 10♥; a
// suit without a digit gives 5).
std::string card_picture_name(rules_engine::Card card);
// Icon file in the card folder for a called or trump suit; none gives "empty.png".
std::string suit_icon_name(std::optional<rules_engine::Suit> suit);

// What a card shows: a picture file (full path), or a picture in memory
// (drawn scaled from it). A null face shows nothing.
class CardFace {
public:
    CardFace() = default;
    explicit CardFace(QString file) : file_(std::move(file)) {}
    explicit CardFace(QPixmap picture) : picture_(std::move(picture)) {}

    bool is_null() const { return file_.isEmpty() && picture_.isNull(); }
    const QString& file() const { return file_; }
    const QPixmap& picture() const { return picture_; }
    // Same file, or the same picture in memory.
    friend bool operator==(const CardFace& a, const CardFace& b) {
        return a.file_ == b.file_ && a.picture_.cacheKey() == b.picture_.cacheKey();
    }

private:
    QString file_;
    QPixmap picture_;
};

// A face's file to decode at the size a box draws it (PictureCache::job_for).
struct PictureJob {
    QString key;
    QString file;
    QSize size;
};

class PictureCache {
public:
    // `face` drawn in a `box`: filling it, or fitted inside with its aspect
    // ratio kept. A file is decoded at that size (the first time a card shows
    // it so); every card showing the face at that size shares the copy. Null
    // when the file cannot be read or the box is empty.
    QPixmap drawn(const CardFace& face, QSize box, bool fill);
    // The size the face is stored at (a file's read from its header, once).
    QSize stored_size(const CardFace& face);
    // What drawn(face, box, fill) would decode, so that it can be decoded
    // ahead, off this thread; none when the copy is kept already, the face is
    // a picture in memory or its file cannot be read.
    std::optional<PictureJob> job_for(const CardFace& face, QSize box, bool fill);
    // Decodes a job's file; any thread (it touches no cache). Null when unreadable.
    static QImage decode(const PictureJob& job);
    // Keeps a decoded job's copy as drawn() would have; nothing when the
    // copy is kept already or `image` is null.
    void adopt(const PictureJob& job, QImage image);
    // Lets go of the copies drawn so far. Cards still showing one keep it
    // until they go.
    void forget_drawn();
    // Files decoded so far.
    int decoded_count() const { return decoded_; }
    // The copies kept, and their bytes. Past kDrawnBudgetBytes the copies no
    // card shows go, the longest unused first, until the new one fits; those
    // on display stay, whatever their bytes. With what a round's table shows
    // (hand, bottom, trick), the budget keeps that table's faces at both of
    // 800x600 and 1600x1200: resizes between the two decode nothing.
    int drawn_count() const { return int(drawn_.size()); }
    qint64 drawn_bytes() const { return drawn_bytes_; }
    // Each kept copy's size (tests).
    QList<QSize> drawn_sizes() const;
    static constexpr qint64 kDrawnBudgetBytes = qint64(3) << 20;
    void clear();

    // The full path of a file below the asset base ("cards/21.png"), from
    // `locate` the first time it is asked for (a table laid out again asks
    // for every face it shows).
    const QString& located(const std::string& relpath, const std::function<std::string(std::string_view)>& locate);

private:
    struct Place {
        QString key;
        QSize size;
    };
    // The key and size of a face drawn in a box; none for a null face or box
    // or an unreadable file.
    std::optional<Place> place_of(const CardFace& face, QSize box, bool fill);
    static QImage decode(const QString& file, QSize size);
    QPixmap keep(const QString& key, QPixmap copy);
    struct Kept {
        QPixmap copy;
        quint64 used = 0;  // the use count at its last use
    };
    // Makes room for `bytes` within the budget from the copies no card shows.
    void make_room(qint64 bytes);

    QHash<QString, Kept> drawn_;
    quint64 uses_ = 0;
    QHash<QString, QSize> stored_;
    QHash<QString, QString> located_;
    int decoded_ = 0;
    qint64 drawn_bytes_ = 0;
};

}  // namespace tessaro
