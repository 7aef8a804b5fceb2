// SPDX-License-Identifier: MIT
#include "ui/preview_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QStatusBar>
#include <QVBoxLayout>
#include <new>

#include "settings/settings.h"
#include "ui/data_list_model.h"
#include "ui/face_list.h"
#include "ui/preview_view.h"
#include "ui/translations.h"

namespace {

QString count(std::size_t n) {
    return numbersLocale().toString(qulonglong(n));
}

// The preview's size and place, kept beside the settings file but not in it: tx.ini keeps the
// layout older versions read.
QSettings placeKept() {
    const QString folder = QFileInfo(QString::fromStdString(tidex::settingsPath())).path();
    return QSettings(folder + "/preview.ini", QSettings::IniFormat);
}

QString corner(const std::array<double, 3>& p) {
    return QString("(%1, %2, %3)")
        .arg(QString::number(p[0], 'g', 7), QString::number(p[1], 'g', 7), QString::number(p[2], 'g', 7));
}

}  // namespace

PreviewWindow::PreviewWindow(DataListModel* model, Renderer renderer, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), faceLimit_(tidex::kPreviewFaceLimit) {
    setObjectName("PreviewWindow");
    setWindowTitle(tr("Tidex Preview"));
    setWindowIcon(QIcon(":/tidex/icon.png"));
    openGL_ = renderer == Renderer::Automatic && GlPreviewView::available();
    if (openGL_)
        view_ = new GlPreviewView(this);
    else
        view_ = new PainterPreviewView(this);
    view_->widget()->setObjectName("view");
    view_->widget()->setAccessibleName(tr("The faces in 3D"));
    view_->widget()->setAccessibleDescription(PreviewControls::help());

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(true);
    status_ = new QLabel(bar);
    status_->setObjectName("status");
    status_->setAccessibleName(tr("Faces and extent"));
    status_->setToolTip(PreviewControls::help());
    bar->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_->widget(), 1);
    layout->addWidget(bar);
    resize(kViewSize.width(), kViewSize.height() + bar->sizeHint().height());
    restoreGeometry(placeKept().value("geometry").toByteArray());

    // The read waits for the event loop, so the list shows its new lines first; a list about to
    // change is not read until it has.
    reading_.setSingleShot(true);
    reading_.setInterval(0);
    connect(&reading_, &QTimer::timeout, this, &PreviewWindow::showResult);
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, &reading_, &QTimer::stop);
    connect(model_, &QAbstractItemModel::modelReset, &reading_, qOverload<>(&QTimer::start));
    reading_.start();
}

PreviewWindow::~PreviewWindow() = default;

// Hidden or closed, by its own close box or with the main window: it opens there next time.
void PreviewWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) placeKept().setValue("geometry", saveGeometry());
}

QString PreviewWindow::statusText() const {
    return status_->text();
}

void PreviewWindow::showResult() {
    reading_.stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        tidex::FaceReader reader(model_->list(), 0, faceLimit_);
        view_->load(reader);
        showCounts(reader);
    } catch (const std::bad_alloc&) {
        status_->setText(tr("Not enough memory to show the faces"));
    } catch (const std::exception& error) {
        status_->setText(tr("Cannot show the faces: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    QApplication::restoreOverrideCursor();
}

void PreviewWindow::showCounts(const tidex::FaceReader& reader) {
    const tidex::FaceCounts& counts = reader.counts();
    const std::size_t all = counts.faces + counts.points;
    const std::size_t held = reader.written() + reader.points().size();
    QString text;
    if (all == 0)
        text = tr("No faces");
    else if (held < all)
        text = tr("showing %1 of %2 faces").arg(count(held), count(all));
    else
        text = (all == 1 ? tr("%1 face") : tr("%1 faces")).arg(count(all));
    if (counts.points > 0) text += tr(" (%1 drawn as points)").arg(count(counts.points));
    if (counts.skipped > 0) text += tr(", %1 skipped (cut off or unreadable)").arg(count(counts.skipped));
    if (!reader.bounds().empty)
        text += tr("  ·  from %1 to %2").arg(corner(reader.bounds().min), corner(reader.bounds().max));
    status_->setText(text);
}
