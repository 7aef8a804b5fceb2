// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>

#include "cleaning/clean_pass.h"
#include "settings/settings.h"
#include "ui/common_dialog.h"
#include "ui/form2.h"
#include "ui/preview_window.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QProgressDialog;
class QTimer;
class CleaningRun;
class DataListModel;

class ListBox;
class UpDown;

// The Tidex window: two file boxes with their histories, four options, the cleaning button, the
// face count and the kept lines. It loads the settings as it is built and saves them when it is
// closed; Exit leaves without saving.
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Client heights (under the menu bar) with the data list shown and hidden, in drawn pixels: a
    // desktop font larger than the drawn one scales them, as it scales every control.
    static constexpr int kShownHeight = 303;
    static constexpr int kHiddenHeight = 154;
    // What the hint line under the list adds to either while it has something to say.
    static constexpr int kHintHeight = 18;
    // The progress dialog shows about this many characters of a file name.
    static constexpr int kProgressNameChars = 40;

    // The About window while it exists (shown or hidden), for whoever wants to look at it.
    Form2* aboutWindow() const { return aboutWindow_; }
    // The preview of the faces while it exists.
    PreviewWindow* previewWindow() const { return previewWindow_; }

    // A drawing named on the command line: it fills "File in" as a dropped file does.
    void fileArgument(const QString& path);

    // A cleaning runs from the click on "Tidex it !" until its result is on screen.
    bool isCleaning() const;

  signals:
    // The result of a cleaning is on screen (or it was cancelled and nothing changed).
    void cleaningFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private slots:
    // One handler per event, named after its control and event; nothing outside calls them.
    void Form_Load();
    void Form_Unload();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Check2_Click();
    void UpDown1_Change();
    void clear_Click();
    void show_Click();
    void hide_Click();
    void preview_Click();
    void layers_Click();
    void exit_Click();
    void about_Click();
    void Image1_Click();

  private:
    void buildWindow();
    void buildFileControls();
    void buildOptionsFrame();
    void buildInfoFrame();
    void buildDataList();
    void buildHintLine();
    void buildMenus();
    void buildTabOrder();
    void connectHandlers();
    void buildCleaningRun();
    void acceptFileDrops();
    void fitFont();
    bool captionsFit(const QFont& font) const;

    // The option controls are read and set here and nowhere else.
    tidex::CleanOptions optionsFromControls() const;
    tidex::Settings settingsFromControls() const;
    void controlsFromSettings(const tidex::Settings& record);

    void setClientHeight(int height);
    void showHints(const std::vector<std::string>& lines);
    void showAbout();
    void warn(const QString& message);
    bool confirm(const QString& question);
    void fileDropped(QComboBox* target, const QString& path);
    void browse(QComboBox* box, bool (CommonDialog::*show)());
    QComboBox* dropTarget(QWidget* under) const;
    void showProgress();
    QString shortName(const QString& name) const;
    void cleaningProgressed(quint64 read, quint64 size);
    void cleaningDone();

    // The controls keep their designed names; beside each, what the user sees.
    QWidget* client_;       // the client area under the menu bar
    QComboBox* Combo1;      // "File in" box; its list is the input history
    QComboBox* Combo2;      // "File out" box; its list is the output history
    QLabel* Label1;         // "File in"
    QLabel* Label2;         // "File out"
    QPushButton* Command1;  // "Browse" for the input
    QPushButton* Command2;  // "Browse" for the output
    QPushButton* Command3;  // "Tidex it !", the cleaning button
    QLabel* Image1;         // the logo; a click shows the About window
    QGroupBox* Frame1;      // "Dxf info"
    QLabel* Label3;         // "# Faces"
    QLineEdit* Text1;       // the face count
    QGroupBox* Frame2;      // "Options"
    QCheckBox* Check1;      // "Strip Header"
    QCheckBox* Check2;      // "Remove lines"
    QLineEdit* Text2;       // the "# lines" box
    UpDown* UpDown1;        // the spinner of the "# lines" box
    QLabel* Label4;         // "# lines"
    QCheckBox* Check3;      // "Add xtra 3DFACE"
    QCheckBox* Check4;      // "Super Clean"
    ListBox* List1;         // the data list: the kept lines of the last cleaning
    QLabel* Label5;         // under the list: the hints of the last cleaning, hidden when it has none
    DataListModel* model_;  // what List1 shows

    QMenu* options;  // "Options"
    QAction* clear;  // "Clear filenames"
    QAction* show_;  // "Show data"
    QAction* hide_;  // "Hide data"
    QAction* exit;   // "Exit"
    QMenu* help;     // "Help"
    QAction* about;  // "about"

    QAction* preview;  // "Preview", in "Options" after "Hide data"
    QAction* layers;   // "Layers...", in "Options" after "Preview"

    CommonDialog CommonDialog1;
    double scale_;                         // the drawn layout's scale for the desktop's font
    CleaningRun* run_;                     // the cleaning off the user-interface thread
    QTimer* progressDelay_;                // a cleaning shows its progress only once it takes a while
    QProgressDialog* progress_ = nullptr;  // that progress, while it is shown
    QPointer<QWidget> focusBeforeProgress_;  // where the focus was when the progress came up
    QString cleaningName_;                 // the input's name, as the progress shows it
    QString cleaningOutputName_;           // the output's, once the whole input is read
    std::string cleaningFileName_;         // the input's file name, as its hints name it
    int clientHeight_ = kShownHeight;      // with the data list shown or hidden, without the hints
    quint64 cleaningRead_ = 0, cleaningSize_ = 0;
    QPointer<Form2> aboutWindow_;
    QPointer<PreviewWindow> previewWindow_;
    bool saveOnClose_ = true;
    // The layers picked for Super Clean, by the input's path, for as long as the window is open;
    // a drawing without an entry writes every layer.
    struct LayerChoice {
        std::vector<std::string> names;
        int of = 0;  // the layers listed when they were picked
    };
    std::map<std::string, LayerChoice> layerChoices_;
    std::string cleaningLayers_;  // "3 of 7 layers" for the cleaning running, or empty
    tidex::Settings loaded_;  // the histories as this window read them, to tell another window's additions
};
