#pragma once
// The application object the launcher runs after the module's start-up.
#include <memory>

class QApplication;
class QWidget;

namespace tessaro {

class RavelinApp {
public:
    RavelinApp();
    virtual ~RavelinApp();
    RavelinApp(const RavelinApp&) = delete;
    RavelinApp& operator=(const RavelinApp&) = delete;

    // On the calling thread, which becomes the GUI thread: build(),
    // on_start(), the event loop until the application quits or its window
    // is closed, on_stop(). Uses the QApplication that exists, or creates one
    // from the arguments given to the start-up.
    void run();

protected:
    virtual void build();
    virtual void on_start() {}
    virtual void on_stop() {}

    QWidget* window() const { return window_.get(); }

private:
    std::unique_ptr<QApplication> owned_app_;
    std::unique_ptr<QWidget> window_;
};

// The start-up of the module: the layout bootstrap, then it registers the asset folders, fixes the data
// directory, sets up the log file and empties it down to its first line. Throws what they throw.
void initialize(int argc, char** argv);

}  // namespace tessaro
