// SPDX-License-Identifier: MIT
// preview_bench: the preview window on a cleaned drawing, driven from outside as a user would.
//
//   preview_bench INPUT OUTPUT [SCREENSHOT.png]
//
// Opens Form1 and its "Preview" window, cleans INPUT into OUTPUT with "Strip Header", "Remove
// lines" 2 and "Add xtra 3DFACE", and measures:
//   - the time from the list's first paint of the result to the preview's first frame of it;
//   - the memory the preview added for the faces (peak resident memory while it read and drew
//     them, over the resident memory when the list showed the result), per face; beside it the
//     whole process's peak over that time, and what stays resident after the first frame, split
//     into the process's own memory (the faces) and the pages of files it maps (the data list);
//   - frames per second while the model is turned by a steady drag, and the same with no faces
//     loaded (the baseline: what the window and the platform alone allow, measured in the same run);
//   - the time the still model takes to be drawn whole, from its first frame.
// Writes SCREENSHOT.png of the preview window, drawn whole in its first view, when asked. Prints one line per
// figure, "name value", for bench/run_preview_bench.sh. Run it under xvfb-run with QT_QPA_PLATFORM=xcb to
// measure OpenGL on the software renderer.

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/form1.h"
#include "ui/preview_view.h"
#include "ui/preview_window.h"

namespace {

template <class T>
T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(name);
    if (found == nullptr) {
        std::fprintf(stderr, "preview_bench: the window has no %s\n", name);
        std::exit(2);
    }
    return found;
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts the peak resident memory afresh from the current one.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Turns the model by a steady drag for about two seconds; returns frames per second, and the
// faces a frame drew on average.
double orbitFps(GlPreviewView* view, double* facesPerFrame = nullptr) {
    int frames = 0;
    double faces = 0;
    auto counter = QObject::connect(view, &QOpenGLWidget::frameSwapped, [&] {
        ++frames;
        faces += double(view->drawnFaces());
    });
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    int step = 0;
    frames = 0;
    while (clock.elapsed() < 2000) {
        // A move for every frame, as a hand on the mouse gives faster than any frame rate here.
        const int before = frames;
        const double x = centre.x() + 100 * std::sin(++step * 0.05);
        send(QEvent::MouseMove, QPointF(x, centre.y()), Qt::NoButton, Qt::LeftButton);
        waitUntil([&] { return frames > before; }, 1000);
    }
    const double fps = frames * 1000.0 / double(clock.elapsed());
    if (facesPerFrame) *facesPerFrame = frames ? faces / frames : 0;
    send(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    QObject::disconnect(counter);
    return fps;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: preview_bench INPUT OUTPUT [SCREENSHOT.png]\n");
        return 2;
    }
    Form1 window;
    window.show();
    child<QAction>(&window, "show")->trigger();
    child<QAction>(&window, "preview")->trigger();
    PreviewWindow* preview = window.previewWindow();
    auto* view = dynamic_cast<GlPreviewView*>(preview->view());
    if (view == nullptr) {
        std::fprintf(stderr, "preview_bench: no OpenGL context here; run it under xvfb-run\n");
        return 2;
    }
    waitUntil([&] { return !preview->statusText().isEmpty() && view->complete(); }, 5000);
    std::printf("renderer %s\n", qPrintable(view->renderer().simplified().replace(' ', '_')));
    std::printf("view_size %dx%d\n", view->width(), view->height());
    const double emptyFps = orbitFps(view);

    child<QComboBox>(&window, "Combo1")->setEditText(QString::fromLocal8Bit(argv[1]));
    child<QComboBox>(&window, "Combo2")->setEditText(QString::fromLocal8Bit(argv[2]));
    child<QCheckBox>(&window, "Check1")->setChecked(true);
    child<QCheckBox>(&window, "Check2")->setChecked(true);
    child<QLineEdit>(&window, "Text2")->setText("2");
    child<QCheckBox>(&window, "Check3")->setChecked(true);
    QAbstractItemModel* model = window.findChild<QAbstractItemModel*>();
    auto* list = child<QAbstractScrollArea>(&window, "List1");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // A warning means the cleaning failed: close it rather than wait for a user. The progress
        // dialog stays: closing it would cancel the cleaning.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "preview_bench: the window warned: %s\n", qPrintable(box->text()));
            box->close();
        }
    });
    watch.start(50);

    // The moments the list first paints the result and the preview first shows it.
    QElapsedTimer clock;
    qint64 linePaintedMs = -1, frameMs = -1;
    long rssAtLineKb = 0, anonAtLineKb = 0, fileAtLineKb = 0;
    const QString before = preview->statusText();
    struct ListPaint : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted();
            return false;
        }
    } listPaint;
    listPaint.painted = [&] {
        if (linePaintedMs < 0 && model->rowCount() > 0) {
            linePaintedMs = clock.elapsed();
            rssAtLineKb = statusKb("VmRSS");
            anonAtLineKb = statusKb("RssAnon");
            fileAtLineKb = statusKb("RssFile");
            resetPeak();
        }
    };
    list->viewport()->installEventFilter(&listPaint);
    auto firstFrame = QObject::connect(view, &QOpenGLWidget::frameSwapped, [&] {
        if (frameMs < 0 && linePaintedMs >= 0 && preview->statusText() != before) frameMs = clock.elapsed();
    });
    clock.start();
    child<QPushButton>(&window, "Command3")->click();
    waitUntil([&] { return frameMs >= 0; }, 120000);
    QObject::disconnect(firstFrame);
    if (frameMs < 0) {
        std::fprintf(stderr, "preview_bench: the preview never showed the result (%s)\n",
                     qPrintable(preview->statusText()));
        return 1;
    }
    const long peakKb = statusKb("VmHWM");
    std::printf("status %s\n", qPrintable(preview->statusText()));
    std::printf("click_to_line_ms %lld\n", static_cast<long long>(linePaintedMs));
    std::printf("line_to_frame_ms %lld\n", static_cast<long long>(frameMs - linePaintedMs));
    std::printf("added_peak_kb %ld\n", peakKb - rssAtLineKb);
    std::printf("added_now_kb %ld\n", statusKb("VmRSS") - rssAtLineKb);
    std::printf("added_anon_kb %ld\n", statusKb("RssAnon") - anonAtLineKb);
    std::printf("added_file_kb %ld\n", statusKb("RssFile") - fileAtLineKb);
    std::printf("process_peak_kb %ld\n", peakKb);

    QElapsedTimer still;
    still.start();
    waitUntil([&] { return view->complete(); }, 600000);
    std::printf("whole_model_ms %lld\n", static_cast<long long>(still.elapsed()));
    if (argc == 4 && !preview->grab().save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "preview_bench: cannot write %s\n", argv[3]);
        return 1;
    }

    double facesPerFrame = 0;
    const double fps = orbitFps(view, &facesPerFrame);
    std::printf("orbit_fps %.1f\n", fps);
    std::printf("orbit_faces_per_frame %.0f\n", facesPerFrame);
    std::printf("empty_fps %.1f\n", emptyFps);
    return 0;
}
