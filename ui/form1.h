#pragma once

#include <QMainWindow>
#include <QPointer>

#include "ui/common_dialog.h"
#include "ui/form2.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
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

    // Client heights (under the menu bar) with the data list shown and hidden.
    static constexpr int kShownHeight = 303;
    static constexpr int kHiddenHeight = 154;

    // The About window while it exists (shown or hidden), for whoever wants to look at it.
    Form2* aboutWindow() const { return aboutWindow_; }

  public slots:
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
    void exit_Click();
    void about_Click();
    void Image1_Click();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildWindow();
    void buildFileControls();
    void buildOptionsFrame();
    void buildInfoFrame();
    void buildDataList();
    void buildMenus();
    void buildTabOrder();
    void connectHandlers();
    void acceptFileDrops();
    void fitFont();
    bool captionsFit(const QFont& font) const;

    void setClientHeight(int height);
    void showAbout();
    void warn(const QString& message);
    void fileDropped(QComboBox* target, const QString& path);
    QComboBox* dropTarget(QWidget* under) const;

    QWidget* client_;
    QComboBox* Combo1;
    QComboBox* Combo2;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    QLabel* Image1;
    QGroupBox* Frame1;
    QLabel* Label3;
    QLineEdit* Text1;
    QGroupBox* Frame2;
    QCheckBox* Check1;
    QCheckBox* Check2;
    QLineEdit* Text2;
    UpDown* UpDown1;
    QLabel* Label4;
    QCheckBox* Check3;
    QCheckBox* Check4;
    ListBox* List1;
    DataListModel* model_;

    QMenu* options;
    QAction* clear;
    QAction* show_;
    QAction* hide_;
    QAction* exit;
    QMenu* help;
    QAction* about;

    CommonDialog CommonDialog1;
    QPointer<Form2> aboutWindow_;
    bool saveOnClose_ = true;
};
