// SPDX-License-Identifier: MIT
// window_bench: the Tidex window cleaning one drawing, driven from outside as a user would.
//
//   window_bench INPUT OUTPUT FACES
//
// Opens Form1, shows its data list, types INPUT and OUTPUT into "File in" and "File out", sets
// "Strip Header", "Remove lines" with 2 in "# lines" and "Add xtra 3DFACE" (what the command-line
// benchmark passes to tidex-clean), clicks "Tidex it !", waits until the cleaning (which runs off
// the window's thread) is shown and the list has painted its first line. Prints the milliseconds from the
// click to that paint; exits 1 unless "# Faces" then shows FACES and the first line is the drawing's "0".
// Every widget is found by its object name and the list's lines through the window's item model, so nothing
// of the window's insides is needed. Run it with QT_QPA_PLATFORM=offscreen and a temporary XDG_CONFIG_HOME,
// as bench/run_window_bench.sh does.

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "ui/form1.h"

namespace {

template <class T>
T* child(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(name);
    if (found == nullptr) {
        std::fprintf(stderr, "window_bench: the window has no %s\n", name);
        std::exit(2);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_bench INPUT OUTPUT FACES\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString faces = QString::fromLocal8Bit(argv[3]);

    Form1 window;
    window.show();
    QApplication::processEvents();

    child<QAction>(&window, "show")->trigger();
    child<QComboBox>(&window, "Combo1")->setEditText(input);
    child<QComboBox>(&window, "Combo2")->setEditText(output);
    child<QCheckBox>(&window, "Check1")->setChecked(true);
    child<QCheckBox>(&window, "Check2")->setChecked(true);
    child<QLineEdit>(&window, "Text2")->setText("2");
    child<QCheckBox>(&window, "Check3")->setChecked(true);
    QPushButton* button = child<QPushButton>(&window, "Command3");
    QWidget* list = child<QWidget>(&window, "List1");
    QAbstractItemModel* model = window.findChild<QAbstractItemModel*>();
    if (model == nullptr) {
        std::fprintf(stderr, "window_bench: the window has no item model for its list\n");
        return 2;
    }
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(list);
    QWidget* canvas = scrollArea != nullptr ? scrollArea->viewport() : list;
    QLineEdit* faceCount = child<QLineEdit>(&window, "Text1");
    QApplication::processEvents();

    // A failed cleaning opens a warning box; close it rather than wait for a user. The progress
    // of a long cleaning is a modal window too, and closing it would cancel the cleaning.
    bool warned = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warned = true;
            std::fprintf(stderr, "window_bench: the window said: %s\n", qPrintable(box->text()));
            box->close();
        }
    });
    watch.start(50);

    QElapsedTimer clock;
    clock.start();
    button->click();
    // The cleaning runs off the window's thread; its result is applied by the event loop.
    while (window.isCleaning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The first line is on screen once the list has painted with it.
    QApplication::processEvents();
    canvas->repaint();
    const qint64 ms = clock.elapsed();

    const QModelIndex first = model->index(0, 0);
    const QString firstLine = first.isValid() ? first.data().toString() : QString();
    const bool shown = first.isValid() && list->isVisible();
    std::printf("%lld ms from the click to the first line shown; %s faces, %d lines\n",
                static_cast<long long>(ms), qPrintable(faceCount->text()), model->rowCount());
    if (warned || faceCount->text() != faces || firstLine != "0" || !shown) {
        std::fprintf(
            stderr,
            "window_bench: the cleaning did not show its result (warning box: %s, first line \"%s\")\n",
            warned ? "yes" : "no", qPrintable(firstLine));
        return 1;
    }
    return 0;
}
