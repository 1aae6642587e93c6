// Application objects one after another in one process: the kit's load pools
// and its GUI clock serve each of them, and each one's end waits for the
// pooled work still running. Its own program, as the kit's test program holds
// one application for its whole run.
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/async_image.h"
#include "widget_kit/avatar_picker.h"
#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/pool_exit.h"

using namespace widget_kit;

namespace {

int app_argc = 1;
char app_name[] = "second_application";
char* app_argv[] = {app_name, nullptr};

// Takes connections on 127.0.0.1 and never answers.
struct SilentServer {
    kit_test::LoopbackListener listener{16};
    const int port = listener.port;
};

// Stands for pooled work of the kit still running when an application goes.
// Registered pools live as long as the process. One thread: a task queued
// behind a running one waits in the queue.
QThreadPool* slow_pool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// A queued task that tells whether the pool dropped it unrun (its clear()).
class QueuedMark : public QRunnable {
public:
    explicit QueuedMark(std::atomic<bool>& dropped) : dropped_(dropped) {}
    ~QueuedMark() override {
        if (!ran_) dropped_ = true;
    }
    void run() override { ran_ = true; }

private:
    std::atomic<bool>& dropped_;
    bool ran_ = false;
};

struct Pictures {
    QTemporaryDir dir;
    QString still = kit_test::write_png(dir.path(), "still.png", QSize(8, 8), Qt::red);
    QString animation = kit_test::write_frames_zip(dir.path(), "anim.zip", {"a.png", "b.png"}, {Qt::red, Qt::blue});
};

// Spins the application's own event loop (no manual run of the kit's
// callbacks) until `spy` fired.
bool arrives(QSignalSpy& spy) { return spy.count() > 0 || spy.wait(10000); }

// One application's life: a file, an animation, the picker's listing and
// preview, and a transfer still hanging at its end.
void live_one_application(const Pictures& pictures, const SilentServer& server, int round, bool quit) {
    SCOPED_TRACE(round);
    auto app = std::make_unique<QApplication>(app_argc, app_argv);
    if (round == 0) drain_pool_at_exit(slow_pool());  // later applications are hooked by the kit's own pools
    {
        AsyncImage still({.source = pictures.still});
        QSignalSpy loaded(&still, &AsyncImage::loaded);
        ASSERT_TRUE(arrives(loaded));
        EXPECT_EQ(still.picture().frame_count(), 1);

        AvatarListFileChooser chooser({"*.png"});
        QSignalSpy listed(&chooser, &AvatarListFileChooser::listed);
        chooser.set_path(pictures.dir.path());
        ASSERT_TRUE(arrives(listed));
        EXPECT_GE(chooser.row_of("still.png"), 0);

        AvatarPreviewImage preview;
        QSignalSpy decoded(&preview, &AvatarPreviewImage::decoded);
        preview.set_source(pictures.still);
        preview.reload();
        ASSERT_TRUE(arrives(decoded));
        EXPECT_TRUE(decoded.first().first().toBool());

        // Still playing, and a transfer still waiting, when the application goes.
        AsyncImage animation({.source = pictures.animation, .anim_delay = 0.02});
        animation.resize(20, 20);
        animation.show();
        QSignalSpy animation_loaded(&animation, &AsyncImage::loaded);
        ASSERT_TRUE(arrives(animation_loaded));
        QSignalSpy stepped(&animation.picture(), &AnimatedPicture::changed);
        ASSERT_TRUE(arrives(stepped));
        AsyncImage hung({.source = QStringLiteral("http://127.0.0.1:%1/a.png").arg(server.port)});
        EXPECT_TRUE(hung.loading());
    }
    // A task still running when the application's end begins: it runs on
    // until the end has cleared the pool's queue (the mark queued behind it
    // dropped), and the end must then wait for it.
    std::atomic<bool> started{false}, finished{false}, dropped{false};
    slow_pool()->start([&started, &finished, &dropped] {
        started = true;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!dropped && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = dropped.load();
    });
    slow_pool()->start(new QueuedMark(dropped));
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (quit) {
        QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
        QApplication::exec();
    }
    app.reset();
    EXPECT_TRUE(finished) << "the application's end did not wait for the pooled work";
    slow_pool()->waitForDone();
}

}  // namespace

TEST(ApplicationObjects, EachOneInTurnLoadsAndDrainsThePools) {
    const Pictures pictures;
    const SilentServer server;
    // Ended by destruction alone, then by quitting first, then by destruction again.
    for (int round = 0; round < 3; ++round) {
        live_one_application(pictures, server, round, round == 1);
        if (::testing::Test::HasFatalFailure()) return;
    }
}
