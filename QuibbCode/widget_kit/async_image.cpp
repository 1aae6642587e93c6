#include "widget_kit/async_image.h"

#include <QPainter>
#include <QResizeEvent>
#include <QRunnable>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "services/http_fetch/http_fetch.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/pool_exit.h"
#include "widget_kit/resource_lookup.h"
#include "widget_kit/still_pictures.h"

namespace widget_kit {

// What a background load reaches back to: alive exactly as long as the widget.
struct AsyncImage::Link {
    explicit Link(AsyncImage* widget) : owner(widget) {}
    AsyncImage* owner;
    std::atomic<unsigned> generation{0};  // the widget's current load
};

namespace {

constexpr size_t kMaxDownload = 32u << 20;

// Raised when the loads running are abandoned (the application quits).
std::atomic<unsigned> abandon_epoch{0};

// Two pools for the whole process, never destroyed: a slow network load
// never delays a file, and nothing at exit waits for a transfer in progress.
QThreadPool* make_pool(int threads) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}
QThreadPool* file_pool() {
    static QThreadPool* const pool = make_pool(2);
    return pool;
}
QThreadPool* network_pool() {
    static QThreadPool* const pool = make_pool(4);
    return pool;
}

DecodedPicture fetch(const QString& address, QSize fit_within, std::function<bool()> abandoned) {
    http_fetch::Request request;
    request.url = address.toStdString();
    request.total_timeout = std::chrono::seconds(AsyncImage::kHttpTimeoutSeconds);
    request.follow_redirects = true;
    request.protocols = "http,https";
    request.max_body_bytes = kMaxDownload;
    request.cancelled = abandoned;
    const http_fetch::Response response = http_fetch::perform(request);
    DecodedPicture result;
    // Nothing decodes once the loads are abandoned: the toolkit may be going away.
    if (abandoned()) {
        result.error = QStringLiteral("cancelled");
        return result;
    }
    if (!response.ok()) {
        result.error = QString::fromStdString(response.error);
        return result;
    }
    if (response.status >= 400) {
        result.error = QStringLiteral("HTTP status %1").arg(response.status);
        return result;
    }
    return decode_picture_bytes(QByteArray::fromStdString(response.body), QUrl(address).path(), {}, fit_within);
}

// `abandoned` tells a transfer that nobody waits for its result any more.
DecodedPicture load(const QString& source, QSize fit_within, std::function<bool()> abandoned) {
    if (is_web_address(source)) return fetch(source, fit_within, std::move(abandoned));
    const QString path = resolve_resource(source);
    if (path.isEmpty()) {
        DecodedPicture missing;
        missing.error = QStringLiteral("not found");
        return missing;
    }
    return decode_picture_file(path, {}, fit_within);
}

}  // namespace

void abandon_image_loads() {
    ++abandon_epoch;
    file_pool()->clear();
    network_pool()->clear();
    // A file decode is bounded by the picture budget and must end before the
    // toolkit's image readers go; a transfer is not waited for (it aborts on
    // the epoch and decodes nothing).
    file_pool()->waitForDone();
}

AsyncImage::AsyncImage(AsyncImageOptions options, QWidget* parent)
    : QWidget(parent), fit_mode_(options.fit_mode), decode_within_(options.decode_within),
      decode_to_size_(options.decode_to_size), link_(std::make_shared<Link>(this)) {
    set_hints(this, options.hints);
    picture_.set_anim_delay(options.anim_delay);
    connect(&picture_, &AnimatedPicture::changed, this, &AsyncImage::repaint_picture);
    picture_.follow_visibility(this);
    if (!options.source.isEmpty()) set_source(options.source);
}

// A new frame or picture repaints where the old one lay and where the new one
// goes, not the whole box: less of the parents and of a popup's backdrop over
// the picture is drawn again.
void AsyncImage::repaint_picture() { update(painted_.united(picture_.area(QRectF(rect()), fit_mode_))); }

AsyncImage::~AsyncImage() { note_load(loading_, false); }

void AsyncImage::set_source(const QString& source) {
    source_ = source;
    emit source_changed(source);
    start_load();
}

void AsyncImage::reload() { start_load(); }

void AsyncImage::set_fit_mode(FitMode mode) {
    fit_mode_ = mode;
    update();
}

void AsyncImage::start_load() {
    const unsigned generation = ++generation_;
    if (source_.isEmpty()) {
        waits_for_size_ = false;
        note_load(loading_, false);
        picture_.clear();
        return;
    }
    // Decoded at the size drawn: not before that size is known.
    waits_for_size_ = decode_to_size_ && !testAttribute(Qt::WA_Resized) && !isVisible();
    if (waits_for_size_) {
        note_load(loading_, false);
        return;
    }
    note_load(loading_, true);
    link_->generation = generation;
    // The loads are abandoned when the application quits or goes away.
    on_application_exit(&abandon_epoch, abandon_image_loads);
    std::weak_ptr<Link> link = link_;
    const QString source = source_;
    const unsigned epoch = abandon_epoch;
    // Nobody waits for this load any more: the widget is gone, it has a newer
    // source, or the application quits.
    auto abandoned = [link, generation, epoch] {
        if (abandon_epoch != epoch) return true;
        const auto alive = link.lock();
        return !alive || alive->generation != generation;
    };
    QThreadPool* pool = is_web_address(source) ? network_pool() : file_pool();
    pool->start([link, source, fit = decode_bound(), generation, abandoned] {
        if (abandoned()) return;
        DecodedPicture picture;
        try {
            picture = load(source, fit, abandoned);
        } catch (const std::exception& e) {
            picture.frames.clear();
            picture.error = QString::fromUtf8(e.what());
        }
        if (abandoned()) return;
        post([link, generation, fit, picture = std::move(picture)]() mutable {
            if (auto alive = link.lock()) alive->owner->deliver(generation, std::move(picture), fit);
        });
    });
}

void AsyncImage::deliver(unsigned generation, DecodedPicture picture, QSize bound) {
    if (generation != generation_) return;  // an earlier source
    note_load(loading_, false);
    if (picture.ok()) {
        decoded_bound_ = bound;
        picture_.set_frames(std::move(picture.frames));
        emit loaded();
        check_drawn_size();  // resized while it loaded
    } else {
        picture_.clear();
        emit load_error(source_, picture.error);
    }
}

QSize AsyncImage::decode_bound() const {
    if (!decode_to_size_) return decode_within_;
    // Before a layout has sized it, its size says nothing of the size drawn.
    if (!testAttribute(Qt::WA_Resized)) return decode_within_;
    QSize drawn = (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
    if (decode_within_.isValid()) drawn = drawn.boundedTo(decode_within_);
    return drawn;
}

bool AsyncImage::decoded_for_other_size() const {
    if (!decode_to_size_ || picture_.is_null() || source_.isEmpty()) return false;
    const QSize want = decode_bound();
    // Decoded for this bound already (whatever size that gave).
    if (!want.isValid() || want == decoded_bound_) return false;
    const QSize have = picture_.current().size();
    // Frames smaller than the box that were cut down to their bound: too small now.
    const bool cut = decoded_bound_.isValid() &&
                     (have.width() >= decoded_bound_.width() || have.height() >= decoded_bound_.height());
    if (cut && (want.width() > decoded_bound_.width() || want.height() > decoded_bound_.height())) return true;
    // Frames well larger than the box: decoded again smaller.
    return have.width() > want.width() * 4 / 3 + 1 && have.height() > want.height() * 4 / 3 + 1;
}

void AsyncImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (waits_for_size_) start_load();
    else check_drawn_size();
}

void AsyncImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (waits_for_size_) start_load();
}

void AsyncImage::check_drawn_size() {
    if (!decode_to_size_ || resize_reload_due_ || !decoded_for_other_size()) return;
    // Once the layout has settled: one decode for a run of resizes.
    resize_reload_due_ = true;
    schedule_once(0, [this] {
        resize_reload_due_ = false;
        if (decoded_for_other_size() && !loading_) start_load();
    }, this);
}

void AsyncImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    picture_.paint(painter, QRectF(rect()), fit_mode_);
    painted_ = picture_.area(QRectF(rect()), fit_mode_);
}

RobustImage::RobustImage(AsyncImageOptions options, QWidget* parent)
    : AsyncImage(AsyncImageOptions{.fit_mode = options.fit_mode, .anim_delay = options.anim_delay,
                                   .hints = options.hints, .decode_within = options.decode_within,
                                   .decode_to_size = options.decode_to_size},
                 parent),
      fallback_source_(options.fallback_source) {
    connect(this, &AsyncImage::load_error, this, &RobustImage::on_error);
    if (!options.source.isEmpty()) set_source(options.source);
}

void RobustImage::on_error() {
    schedule_once(0, [this] { apply_fallback(); }, this);
}

void RobustImage::apply_fallback() {
    if (in_fallback_) return;
    if (fallback_source_.isEmpty()) {
        clear_picture();
        return;
    }
    if (source() == fallback_source_) return;  // the fallback failed too: no further attempt
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_fallback_};
    in_fallback_ = true;
    set_source(fallback_source_);
}

}  // namespace widget_kit
