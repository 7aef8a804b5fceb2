// SPDX-License-Identifier: MIT
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>

#include "ui/cleaning_run.h"
#include "ui/data_list_model.h"
#include "ui/file_history.h"
#include "ui/form2.h"
#include "ui/layout_scale.h"
#include "ui/layers_dialog.h"
#include "ui/list_box.h"
#include "ui/preview_window.h"
#include "ui/up_down.h"

// The pictures live in this static library; registering them here keeps the linker from
// dropping them.
static void initPictures() {
    Q_INIT_RESOURCE(tidex);
}

namespace {

// A cleaning shorter than this shows no progress at all: a dialog that flashes up is worse.
constexpr int kProgressDelayMs = 500;

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A box whose colour is fixed fixes its text colour too, or a dark theme's light text lands on it.
void paintBase(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    // A disabled box keeps its colour; only its text greys out, still readable on that colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colour);
        palette.setColor(group, QPalette::Text,
                         group == QPalette::Disabled ? QColor(0x6d, 0x6d, 0x6d) : Qt::black);
    }
    box->setPalette(palette);
}

// The data list as drawn; the hint line goes under it.
constexpr QRect kDataListDrawn{8, 156, 341, 136};

// The geometry is the drawn one, which the desktop's font scales.
template <typename Widget, typename... Args>
Widget* place(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    widget->setGeometry(tidex::scaled(geometry, tidex::layoutScale()));
    return widget;
}

QLabel* placeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* label = place<QLabel>(parent, name, geometry, caption);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QComboBox* placeFileBox(QWidget* parent, const char* name, QRect geometry) {
    auto* box = place<QComboBox>(parent, name, geometry);
    box->setEditable(true);
    // Only Browse, a drop and the settings add to a history; Enter adds nothing, and typing is
    // never completed from the history behind the user's back.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    // A long path does not fit the box; its tooltip shows all of it.
    QObject::connect(box, &QComboBox::editTextChanged, box, [box](const QString& text) {
        box->setToolTip(
            Qt::mightBeRichText(text) ? "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>" : text);
    });
    return box;
}

QPushButton* placeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* button = place<QPushButton>(parent, name, geometry, caption);
    button->setAutoDefault(false);
    return button;
}

// The first local file among dropped items, or nothing.
QString droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent), CommonDialog1(this), scale_(tidex::layoutScale()) {
    initPictures();
    buildWindow();
    buildFileControls();
    buildOptionsFrame();
    buildInfoFrame();
    buildDataList();
    buildHintLine();
    buildMenus();
    buildTabOrder();
    connectHandlers();
    buildCleaningRun();
    acceptFileDrops();
    fitFont();
    Form_Load();
    Combo1->setFocus();
}

Form1::~Form1() {
    // A cleaning still going is stopped before the window it reports to goes.
    delete run_;
    delete aboutWindow_;
    delete previewWindow_;
}

// Sizes and places are the designed ones at 15 twips to a pixel, scaled for the desktop's font.
void Form1::buildWindow() {
    setObjectName("Form1");
    setWindowTitle("Tidex");
    setWindowIcon(QIcon(":/tidex/icon.png"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    client_ = new QWidget(this);
    client_->setObjectName("client");
    client_->setFixedSize(tidex::scaled(QSize(361, kShownHeight), scale_));
    paintBackground(client_, QApplication::palette("QMenuBar").color(QPalette::Window));
    setCentralWidget(client_);
    // The window is as big as its client area and menu bar, never bigger or smaller.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Form1::buildFileControls() {
    // Labels first: a label lies beneath the boxes it overlaps.
    Label1 = placeLabel(client_, "Label1", tr("File in"), {12, 0, 129, 17});
    paintBackground(Label1, QApplication::palette("QMenuBar").color(QPalette::Window));
    Label2 = placeLabel(client_, "Label2", tr("File out"), {12, 48, 129, 25});
    paintBackground(Label2, QApplication::palette("QMenuBar").color(QPalette::Window));
    Combo1 = placeFileBox(client_, "Combo1", {12, 16, 137, 21});
    Combo2 = placeFileBox(client_, "Combo2", {12, 64, 137, 21});
    // A screen reader on Linux names a combo box by what it holds and takes its caption from the
    // label that is its buddy; elsewhere the accessible name is the caption.
    Label1->setBuddy(Combo1);
    Label2->setBuddy(Combo2);
    Combo1->setAccessibleName(Label1->text());
    Combo2->setAccessibleName(Label2->text());
    Combo1->lineEdit()->setAccessibleName(Label1->text());
    Combo2->lineEdit()->setAccessibleName(Label2->text());
    Command1 = placeButton(client_, "Command1", tr("Browse"), {156, 12, 73, 25});
    Command2 = placeButton(client_, "Command2", tr("Browse"), {156, 60, 73, 25});
    // Two buttons both heard as "Browse" say nothing of which box they fill.
    Command1->setAccessibleName(tr("Browse for %1").arg(Label1->text()));
    Command2->setAccessibleName(tr("Browse for %1").arg(Label2->text()));
    Command3 = placeButton(client_, "Command3", tr("Tidex it !"), {12, 100, 89, 41});

    Image1 = place<QLabel>(client_, "Image1", {124, 96, 88, 52});
    Image1->setFrameShape(QFrame::Box);
    Image1->setLineWidth(1);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(":/tidex/logo.png"));
    Image1->installEventFilter(this);
    Image1->setAccessibleName(tr("About Tidex"));
    Image1->setAccessibleDescription(tr("The Tidex logo: a click shows the About window"));
}

void Form1::buildOptionsFrame() {
    Frame2 = place<QGroupBox>(client_, "Frame2", {232, 0, 121, 109}, tr("Options"));
    paintBackground(Frame2, QApplication::palette("QMenuBar").color(QPalette::Window));
    Label4 = placeLabel(Frame2, "Label4", tr("# lines"), {52, 52, 33, 17});
    Check1 = place<QCheckBox>(Frame2, "Check1", {8, 16, 81, 17}, tr("Strip Header"));
    Check2 = place<QCheckBox>(Frame2, "Check2", {8, 32, 89, 17}, tr("Remove lines"));
    Text2 = place<QLineEdit>(Frame2, "Text2", {8, 48, 25, 19}, "0");
    paintBase(Text2, Qt::white);
    Text2->setEnabled(false);
    // Against the box's right edge, overlapping it by one pixel.
    UpDown1 = place<UpDown>(Frame2, "UpDown1", {32, 48, 16, 19});
    UpDown1->setRange(0, 10);
    UpDown1->setSingleStep(1);
    UpDown1->setBuddy(Text2);
    UpDown1->setEnabled(false);
    Label4->setBuddy(Text2);
    Text2->setAccessibleName(Label4->text());
    UpDown1->setAccessibleName(Label4->text());
    Check3 = place<QCheckBox>(Frame2, "Check3", {8, 68, 109, 17}, tr("Add xtra 3DFACE"));
    Check3->setChecked(true);
    Check4 = place<QCheckBox>(Frame2, "Check4", {8, 88, 101, 13}, tr("Super Clean"));
}

void Form1::buildInfoFrame() {
    Frame1 = place<QGroupBox>(client_, "Frame1", {232, 112, 121, 41}, tr("Dxf info"));
    paintBackground(Frame1, QApplication::palette("QMenuBar").color(QPalette::Window));
    Label3 = placeLabel(Frame1, "Label3", tr("# Faces"), {20, 16, 57, 17});
    Text1 = place<QLineEdit>(Frame1, "Text1", {64, 16, 45, 19});
    paintBase(Text1, QColor(0xE0, 0xE0, 0xE0));
    Label3->setBuddy(Text1);
    Text1->setAccessibleName(Label3->text());
}

void Form1::buildDataList() {
    model_ = new DataListModel(this);
    // A list box of our own: it keeps nothing per line, so millions of lines show at once.
    List1 = place<ListBox>(client_, "List1", kDataListDrawn);
    List1->setModel(model_);
    // Named as the menu names it: Options > Hide data / Show data.
    List1->setAccessibleName(tr("Data"));
}

// One line under the list, or under the controls while the list is hidden, over the top of the
// list that the taller window then uncovers; the full text is its tooltip, and the name a screen
// reader says.
void Form1::buildHintLine() {
    Label5 = placeLabel(client_, "Label5", QString(), {8, 0, 341, kHintHeight});
    paintBackground(Label5, QApplication::palette("QMenuBar").color(QPalette::Window));
    Label5->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label5->raise();
    Label5->hide();
}

void Form1::buildMenus() {
    options = menuBar()->addMenu(tr("Options"));
    options->setObjectName("options");
    clear = options->addAction(tr("Clear filenames"));
    clear->setObjectName("clear");
    show_ = options->addAction(tr("Show data"));
    show_->setObjectName("show");
    hide_ = options->addAction(tr("Hide data"));
    hide_->setObjectName("hide");
    preview = options->addAction(tr("Preview"));
    preview->setObjectName("preview");
    layers = options->addAction(tr("Layers..."));
    layers->setObjectName("layers");
    exit = options->addAction(tr("Exit"));
    exit->setObjectName("exit");
    help = menuBar()->addMenu(tr("Help"));
    help->setObjectName("help");
    about = help->addAction(tr("about"));
    about->setObjectName("about");
}

// The designed focus order; Qt skips the disabled controls.
void Form1::buildTabOrder() {
    const QWidget* order[] = {Combo1, Combo2,  Command1, Command2, Command3, Text1, Check1,
                              Check2, UpDown1, Text2,    List1,    Check3,   Check4};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

void Form1::connectHandlers() {
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    // toggled also fires when loading the settings changes the value, as a click would.
    connect(Check2, &QCheckBox::toggled, this, &Form1::Check2_Click);
    connect(UpDown1, &UpDown::changed, this, &Form1::UpDown1_Change);
    connect(clear, &QAction::triggered, this, &Form1::clear_Click);
    connect(show_, &QAction::triggered, this, &Form1::show_Click);
    connect(hide_, &QAction::triggered, this, &Form1::hide_Click);
    connect(preview, &QAction::triggered, this, &Form1::preview_Click);
    // Queued: the dialogs it opens wait for the user, and whoever triggered the item (a screen
    // reader's action, above all) has its answer first.
    connect(layers, &QAction::triggered, this, &Form1::layers_Click, Qt::QueuedConnection);
    connect(exit, &QAction::triggered, this, &Form1::exit_Click);
    connect(about, &QAction::triggered, this, &Form1::about_Click);
}

// The cleaning runs beside the window; its progress shows only once it takes a while.
void Form1::buildCleaningRun() {
    run_ = new CleaningRun(this);
    connect(run_, &CleaningRun::progressed, this, &Form1::cleaningProgressed);
    connect(run_, &CleaningRun::finished, this, &Form1::cleaningDone);
    progressDelay_ = new QTimer(this);
    progressDelay_->setSingleShot(true);
    progressDelay_->setInterval(kProgressDelayMs);
    connect(progressDelay_, &QTimer::timeout, this, &Form1::showProgress);
}

// Text boxes take text drops of their own; a dropped file is caught before they see it.
void Form1::acceptFileDrops() {
    setAcceptDrops(true);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->acceptDrops()) child->installEventFilter(this);
}

// The layout was drawn for a narrow 8-point face, and the boxes grow with the desktop's font by its
// ratio to that size. Keep the system's family and size (the drawn size for a font given in pixels,
// whose boxes keep their drawn sizes), and narrow it until every caption fits its box.
void Form1::fitFont() {
    QFont font = QApplication::font();
    if (font.pointSizeF() <= 0) font.setPointSizeF(tidex::kDrawnPointSize);
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
        font.setStretch(stretch);
        if (captionsFit(font)) break;
    }
    setFont(font);
}

bool Form1::captionsFit(const QFont& font) const {
    const QFontMetrics metrics(font);
    for (const QCheckBox* box : client_->findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.rect = QRect(QPoint(), box->size());
        option.text = box->text();
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        if (metrics.horizontalAdvance(box->text()) > text.width()) return false;
    }
    for (const QLabel* label : client_->findChildren<QLabel*>())
        if (metrics.horizontalAdvance(label->text()) > label->width()) return false;
    // "# Faces" lies under the face-count box that overlaps its right end.
    return metrics.horizontalAdvance(Label3->text()) <= Text1->x() - Label3->x();
}

tidex::CleanOptions Form1::optionsFromControls() const {
    tidex::CleanOptions options{.stripHeader = Check1->isChecked(),
                                .removeLines = Check2->isChecked(),
                                .linesToRemove = Text2->text().toStdString(),
                                .addExtraFace = Check3->isChecked(),
                                .superClean = Check4->isChecked()};
    // The layers picked for the drawing in "File in", as the listed names they are.
    if (const auto choice = layerChoices_.find(namedFile(Combo1)); choice != layerChoices_.end())
        options.layers = {.include = choice->second.names, .exclude = {}, .wholeNames = true};
    return options;
}

tidex::Settings Form1::settingsFromControls() const {
    const tidex::CleanOptions options = optionsFromControls();
    tidex::Settings record;
    record.stripHeader = options.stripHeader ? 1 : 0;
    record.removeLines = options.removeLines ? 1 : 0;
    record.linesToRemove = options.linesToRemove;
    record.addExtraFace = options.addExtraFace ? 1 : 0;
    record.superClean = options.superClean ? 1 : 0;
    record.inputHistory = historyEntries(Combo1);
    record.outputHistory = historyEntries(Combo2);
    return record;
}

void Form1::controlsFromSettings(const tidex::Settings& record) {
    Check1->setChecked(record.stripHeader != 0);
    Check2->setChecked(record.removeLines != 0);
    Text2->setText(QString::fromStdString(record.linesToRemove));
    Check3->setChecked(record.addExtraFace != 0);
    Check4->setChecked(record.superClean != 0);
    for (const std::string& entry : record.inputHistory) addHistoryEntry(Combo1, entry);
    for (const std::string& entry : record.outputHistory) addHistoryEntry(Combo2, entry);
}

void Form1::Form_Load() {
    const tidex::LoadResult result = tidex::loadSettings(tidex::settingsPath());
    if (result.outcome == tidex::LoadResult::Outcome::Read) {
        loaded_ = result.record;
        controlsFromSettings(result.record);
    } else if (result.outcome == tidex::LoadResult::Outcome::Created) {
        // What the new file holds is no other window's addition.
        loaded_ = tidex::loadSettings(tidex::settingsPath()).record;
    } else if (result.outcome == tidex::LoadResult::Outcome::Failed) {
        warn(QString::fromStdString(result.status.toString()));
    }
    Combo1->setEditText(Combo1->count() > 0 ? Combo1->itemText(0) : QString());
    Combo2->setEditText(Combo2->count() > 0 ? Combo2->itemText(0) : QString());
}

void Form1::Form_Unload() {
    tidex::Settings record = settingsFromControls();
    // Another Tidex window may have saved its histories since this one read them: keep its additions.
    const tidex::LoadResult now = tidex::loadSettings(tidex::settingsPath());
    if (now.outcome == tidex::LoadResult::Outcome::Read) {
        record.inputHistory =
            mergedHistory(record.inputHistory, loaded_.inputHistory, now.record.inputHistory);
        record.outputHistory =
            mergedHistory(record.outputHistory, loaded_.outputHistory, now.record.outputHistory);
    }
    const tidex::Status status = tidex::saveSettings(tidex::settingsPath(), record);
    if (!status.ok()) warn(QString::fromStdString(status.toString()));
}

void Form1::closeEvent(QCloseEvent* event) {
    // A cleaning still going is cancelled, which leaves its output as it was, before anything is saved.
    if (run_->isRunning()) {
        run_->cancel();
        run_->wait();
    }
    if (saveOnClose_) Form_Unload();
    // The program ends with this window, and the About window goes with it, shown or hidden.
    if (aboutWindow_) aboutWindow_->close();
    if (previewWindow_) previewWindow_->close();
    event->accept();
}

void Form1::Command1_Click() {
    browse(Combo1, &CommonDialog::ShowOpen);
}

// The output is named in a save dialog: it accepts a file that does not exist yet and asks
// before an existing one is replaced.
void Form1::Command2_Click() {
    // With no output named yet, the dialog proposes the cleaned file beside the drawing.
    if (Combo2->currentText().isEmpty() && !Combo1->currentText().isEmpty()) {
        const QString proposal = cleanedName(Combo1->currentText());
        CommonDialog1.setInitDir(folderOf(proposal));
        CommonDialog1.setProposedName(QFileInfo(proposal).fileName());
        if (!CommonDialog1.ShowSave()) return;
        Combo2->setEditText(CommonDialog1.FileName());
        Combo2->addItem(CommonDialog1.FileName());
        return;
    }
    browse(Combo2, &CommonDialog::ShowSave);
}

// The dialog starts where the box's entry is; a cancel leaves the box and its history as they were.
void Form1::browse(QComboBox* box, bool (CommonDialog::*show)()) {
    CommonDialog1.setInitDir(folderOf(box->currentText()));
    if (!(CommonDialog1.*show)()) return;
    box->setEditText(CommonDialog1.FileName());
    box->addItem(CommonDialog1.FileName());
}

// The pass runs off the user-interface thread, so the window keeps answering; its result is
// shown by cleaningDone(). A click while a cleaning runs starts nothing.
void Form1::Command3_Click() {
    if (run_->isRunning()) return;
    // Said before the drawing is read, not after a cleaning that had nowhere to go.
    if (Combo2->currentText().isEmpty())
        return warn(tr("No file is named in File out: name the file the cleaned drawing goes to."));
    const std::string input = namedFile(Combo1), output = namedFile(Combo2);
    // The system would see such a name cut at its NUL, and open some other file.
    for (const auto& [name, kind] : {std::pair{input, tidex::Status::Kind::OpenInput},
                                     std::pair{output, tidex::Status::Kind::OpenOutput}})
        if (name.find('\0') != std::string::npos)
            return warn(QString::fromStdString(
                tidex::Status::error(kind, name, "is no file name the system can open: it holds a NUL byte")
                    .toString()));
    // The result is the drawing's ENTITIES alone: replacing the drawing with it is for the user to say.
    if (tidex::outputIsInput(input, output) &&
        !confirm(tr("File out is the drawing in File in: replace it with its cleaned version?") + '\n' +
                 QString::fromStdString(tidex::shownFileName(input))))
        return;
    cleaningName_ = QFileInfo(Combo1->currentText()).fileName();
    cleaningOutputName_ = QFileInfo(Combo2->currentText()).fileName();
    cleaningFileName_ = input.substr(input.rfind('/') + 1);
    cleaningRead_ = cleaningSize_ = 0;
    const tidex::CleanOptions options = optionsFromControls();
    cleaningLayers_.clear();
    if (options.superClean && options.layers.any()) {
        const LayerChoice& choice = layerChoices_.at(input);
        cleaningLayers_ =
            std::to_string(choice.names.size()) + " of " + std::to_string(choice.of) + " layers";
    }
    run_->start(options, input, output);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    progressDelay_->start();
}

bool Form1::isCleaning() const {
    return run_->isRunning();
}

// A long file name would widen the progress dialog past the window; its middle gives way.
QString Form1::shortName(const QString& name) const {
    return fontMetrics().elidedText(name, Qt::ElideMiddle,
                                    fontMetrics().averageCharWidth() * kProgressNameChars);
}

void Form1::showProgress() {
    if (!run_->isRunning() || progress_) return;
    progress_ =
        new QProgressDialog(tr("Cleaning %1").arg(shortName(cleaningName_)), tr("Cancel"), 0, 0, this);
    progress_->setObjectName("progress");
    progress_->setWindowTitle("Tidex");
    // Not modal: Qt drops a close request to a window that a modal dialog blocks, and the close
    // box is to cancel the cleaning and close the window. The controls are greyed instead, which
    // keeps them from use as a modal dialog would.
    progress_->setWindowModality(Qt::NonModal);
    focusBeforeProgress_ = QApplication::focusWidget();
    client_->setEnabled(false);
    menuBar()->setEnabled(false);
    // The dialog goes when the cleaning has ended, not when the last byte has been read.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    connect(progress_, &QProgressDialog::canceled, run_, &CleaningRun::cancel);
    cleaningProgressed(cleaningRead_, cleaningSize_);
    progress_->show();
}

// In thousandths, so that a drawing of any size fits the dialog's int range; an input of unknown
// size (a pipe) shows a busy bar.
void Form1::cleaningProgressed(quint64 read, quint64 size) {
    cleaningRead_ = read;
    cleaningSize_ = size;
    if (!progress_) return;
    if (size == 0) {
        progress_->setRange(0, 0);
        return;
    }
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(std::min<quint64>(read, size) * 1000 / size));
    // The whole drawing is read; what is left is making the output whole, which a cancel can no
    // longer stop, so the dialog no longer offers it.
    if (read >= size) {
        progress_->setLabelText(tr("Writing %1").arg(shortName(cleaningOutputName_)));
        if (auto* cancel = progress_->findChild<QPushButton*>()) cancel->setEnabled(false);
    }
}

void Form1::cleaningDone() {
    progressDelay_->stop();
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
        client_->setEnabled(true);
        menuBar()->setEnabled(true);
        // Greying the control that had the focus took it away; it comes back as after a dialog.
        if (focusBeforeProgress_) focusBeforeProgress_->setFocus();
        focusBeforeProgress_ = nullptr;
    }
    QApplication::restoreOverrideCursor();
    const tidex::CleanResult& result = run_->result();
    // A cancelled cleaning changed nothing: the output, the list and the face count stay as they were.
    if (result.status.kind() != tidex::Status::Kind::Cancelled) {
        // A pass that never opened its input leaves the last result in view; one that did shows how
        // far it came, and the face count once it has read the whole drawing.
        if (result.started) {
            model_->beginResult();
            model_->list() = run_->takeList();
            model_->endResult();
            Text1->setText(result.counted ? QString::number(result.faces) : QString());
            // The hints go with the count they explain, and so does the choice of layers.
            std::vector<std::string> hints = tidex::noteLines(result.notes, cleaningFileName_, Check4->text().toStdString());
            if (!cleaningLayers_.empty()) hints.insert(hints.begin(), cleaningLayers_);
            showHints(hints);
        }
        if (!result.status.ok()) warn(QString::fromStdString(result.status.toString()));
    }
    emit cleaningFinished();
}

void Form1::Check2_Click() {
    const bool on = Check2->isChecked();
    Text2->setEnabled(on);
    UpDown1->setEnabled(on);
}

void Form1::UpDown1_Change() {
    UpDown1->setBuddy(Text2);
}

void Form1::clear_Click() {
    Combo1->clear();
    Combo1->clearEditText();
    Combo2->clear();
    Combo2->clearEditText();
}

void Form1::show_Click() {
    setClientHeight(kShownHeight);
}

// The short form ends just above the data list and keeps every other control in view.
void Form1::hide_Click() {
    setClientHeight(kHiddenHeight);
}

// Heights are drawn ones, scaled as the controls are, so the line meets the window's bottom edge.
void Form1::setClientHeight(int height) {
    clientHeight_ = height;
    const bool shown = height == kShownHeight;
    const int lineTop = shown ? kDataListDrawn.bottom() + 1 : height;
    Label5->setGeometry(
        tidex::scaled(QRect(kDataListDrawn.x(), lineTop, kDataListDrawn.width(), kHintHeight), scale_));
    client_->setFixedHeight(
        tidex::scaled(height + (Label5->isHidden() ? 0 : kHintHeight - (shown ? 10 : 0)), scale_));
}

// The count box's tooltip holds every hint and the line under the list as many as fit; nothing
// shows, and the window keeps its drawn size, when there are none.
void Form1::showHints(const std::vector<std::string>& lines) {
    QStringList hints;
    for (const std::string& line : lines) hints << QString::fromStdString(line);
    Text1->setToolTip(hints.join('\n'));
    const QString all = hints.join(' ');
    Label5->setText(Label5->fontMetrics().elidedText(all, Qt::ElideRight, Label5->width()));
    Label5->setToolTip(hints.join('\n'));
    Label5->setAccessibleName(all);
    Label5->setVisible(!hints.isEmpty());
    setClientHeight(clientHeight_);
}

// One preview, kept while hidden; after its close box it is made anew. It follows the list's
// results by itself.
void Form1::preview_Click() {
    if (!previewWindow_) {
        previewWindow_ = new PreviewWindow(model_);
        previewWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    previewWindow_->show();
    previewWindow_->raise();
    previewWindow_->activateWindow();
}

// Lists the layers of the drawing in "File in" for the user to pick. Reading them is a Super Clean
// without its output, which on a large drawing takes a while: it runs beside the window, behind a
// progress dialog that keeps the window from starting anything else meanwhile.
void Form1::layers_Click() {
    if (run_->isRunning()) return;
    const std::string input = namedFile(Combo1);
    if (input.empty()) return warn("No file is named in File in: name the drawing whose layers to pick.");
    tidex::DrawingLayers found;
    std::atomic<bool> cancel{false};
    QProgressDialog wait("Reading the layers of " + shortName(QFileInfo(Combo1->currentText()).fileName()),
                         "Cancel", 0, 0, this);
    wait.setObjectName("layersProgress");
    wait.setWindowTitle("Tidex");
    wait.setWindowModality(Qt::WindowModal);
    wait.setMinimumDuration(0);
    wait.setAutoClose(false);
    wait.setAutoReset(false);
    connect(&wait, &QProgressDialog::canceled, this, [&cancel] { cancel.store(true); });
    QEventLoop loop;
    std::thread worker([&] {
        tidex::CleanHooks hooks;
        hooks.cancel = &cancel;
        found = tidex::layersOfDrawing(input, hooks);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.show();
    loop.exec();
    worker.join();
    wait.hide();
    if (found.status.kind() == tidex::Status::Kind::Cancelled) return;
    if (!found.status.ok()) return warn(QString::fromStdString(found.status.toString()));
    const auto before = layerChoices_.find(input);
    LayersDialog dialog(
        QString::fromStdString(tidex::shownFileName(input.substr(input.rfind('/') + 1))), found.layers,
        before == layerChoices_.end() ? std::vector<std::string>{} : before->second.names, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::vector<std::string> checked = dialog.checkedLayers();
    // Every layer checked is no choice at all: layers the drawing gains later go in too.
    if (static_cast<int>(checked.size()) == dialog.layerCount())
        layerChoices_.erase(input);
    else
        layerChoices_[input] = {checked, dialog.layerCount()};
}

// Ends the program without saving the settings; closing the window saves them.
void Form1::exit_Click() {
    saveOnClose_ = false;
    close();
}

void Form1::about_Click() {
    showAbout();
}

void Form1::Image1_Click() {
    showAbout();
}

// One About window, kept while hidden; after its close box it is made anew.
void Form1::showAbout() {
    if (!aboutWindow_) {
        aboutWindow_ = new Form2;
        aboutWindow_->setAttribute(Qt::WA_DeleteOnClose);
        aboutWindow_->setFont(font());
    }
    aboutWindow_->show();
    aboutWindow_->raise();
    aboutWindow_->activateWindow();
}

void Form1::warn(const QString& message) {
    QMessageBox box(QMessageBox::Warning, "Tidex", message, QMessageBox::Ok, this);
    box.setObjectName("warning");
    box.exec();
}

// A question with Yes and No, No the default, so Enter or Escape leaves everything as it was.
bool Form1::confirm(const QString& question) {
    QMessageBox box(QMessageBox::Question, "Tidex", question, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("question");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint()))
            Image1_Click();
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (droppedFile(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = droppedFile(drop->mimeData());
            if (path.isEmpty()) return false;
            fileDropped(dropTarget(qobject_cast<QWidget*>(watched)), path);
            drop->acceptProposedAction();
            return true;
        }
        default:
            return QMainWindow::eventFilter(watched, event);
    }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) return;
    fileDropped(dropTarget(childAt(event->position().toPoint())), path);
    event->acceptProposedAction();
}

// "File out" takes a file dropped on it; everywhere else a dropped file is the input.
QComboBox* Form1::dropTarget(QWidget* under) const {
    return under && (under == Combo2 || Combo2->isAncestorOf(under)) ? Combo2 : Combo1;
}

// A drawing opened from the file manager is cleaned beside itself unless the user says otherwise;
// the output of whatever was cleaned last is no place for it.
void Form1::fileArgument(const QString& path) {
    fileDropped(Combo1, path);
    Combo2->setEditText(cleanedName(path));
}

void Form1::fileDropped(QComboBox* target, const QString& path) {
    target->setEditText(path);
    target->addItem(path);
}
