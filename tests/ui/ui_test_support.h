// SPDX-License-Identifier: MIT
#pragma once

// What the window tests share: a fresh settings folder per test and a stand-in user who answers
// the modal windows (message boxes, file dialogs) the window opens while a test drives it.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tidex::test {

// Points XDG_CONFIG_HOME at a new empty folder for as long as it lives, so a test never reads
// or writes the user's own settings.
class ConfigHome {
  public:
    ConfigHome() {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", previous_); }

    QString settingsFile() const { return dir_.filePath("tidex/tx.ini"); }
    void writeSettings(const QByteArray& bytes) const {
        QDir().mkpath(dir_.filePath("tidex"));
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray settingsBytes() const {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

  private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

// Answers modal windows in order: each step waits until a modal window of its type is on top,
// then acts on it. Steps run from a timer, so they also run inside the modal's own event loop.
class ModalScript : public QObject {
  public:
    using Step = std::function<void(QWidget* modal)>;

    ModalScript() {
        connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
        timer_.start(5);
    }

    template <typename Modal>
    void then(std::function<void(Modal*)> act) {
        steps_.push_back([act](QWidget* modal) { act(static_cast<Modal*>(modal)); });
        kinds_.push_back(&Modal::staticMetaObject);
    }

    // Reads the text of the next message box and presses the given button.
    void answerMessage(QMessageBox::StandardButton button = QMessageBox::Ok) {
        then<QMessageBox>([this, button](QMessageBox* box) {
            messages.push_back(box->text());
            busyCursorAtMessage.push_back(QApplication::overrideCursor() != nullptr);
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        });
    }

    bool done() const { return next_ == steps_.size(); }

    QStringList messages;
    std::vector<bool> busyCursorAtMessage;

  private:
    void poll() {
        if (done()) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->inherits(kinds_[next_]->className())) return;
        // A timer never fires inside its own slot, so the step runs from a fresh one: a step may open
        // a nested modal window (a question of a file dialog) that the next step answers.
        const Step step = steps_[next_++];
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, this, [step, target] {
            if (target) step(target);
        });
    }

    QTimer timer_;
    std::vector<Step> steps_;
    std::vector<const QMetaObject*> kinds_;
    std::size_t next_ = 0;
};

// The desktop's font at another point size for as long as it lives; 0 keeps the platform's own.
class DesktopFont {
  public:
    explicit DesktopFont(double points) : previous_(QApplication::font()) {
        if (points <= 0) return;
        QFont font = previous_;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(previous_); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

  private:
    QFont previous_;
};

// The captions in a window that their boxes cut off, each measured in its own control's font: check
// boxes beside their mark, labels (wrapped ones in their height), buttons inside their margins and
// frame titles.
inline QStringList cutCaptions(const QWidget& window) {
    QStringList cut;
    for (const QCheckBox* box : window.findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.rect = box->rect();
        option.text = box->text();
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        if (box->fontMetrics().horizontalAdvance(box->text()) > text.width()) cut << box->text();
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        const QSize needs = label->wordWrap()
                                ? metrics.boundingRect(room, Qt::TextWordWrap, label->text()).size()
                                : QSize(metrics.horizontalAdvance(label->text()), metrics.height());
        if (needs.width() > room.width() || needs.height() > room.height()) cut << label->text();
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        if (button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin > button->width())
            cut << button->text();
    }
    for (const QGroupBox* frame : window.findChildren<QGroupBox*>())
        if (frame->fontMetrics().horizontalAdvance(frame->title()) > frame->width()) cut << frame->title();
    return cut;
}

// A whole file written or read back, for fixtures and for checking outputs byte for byte.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace tidex::test
