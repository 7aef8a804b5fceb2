// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "cleaning/clean_pass.h"

class QDialogButtonBox;
class QListWidget;
class QPushButton;

// The layers of one drawing, each with a check box and the faces Super Clean writes on it: the
// user picks the layers whose faces the next cleanings of that drawing write.
class LayersDialog : public QDialog {
    Q_OBJECT
  public:
    // chosen: the layers checked so far (by name, case ignored); every layer when it is empty.
    LayersDialog(const QString& drawingName, const std::vector<tidex::LayerFaces>& layers,
                 const std::vector<std::string>& chosen, QWidget* parent = nullptr);

    // The checked layers' names, in the list's order.
    std::vector<std::string> checkedLayers() const;
    int layerCount() const;

    QListWidget* list() const { return list_; }
    QPushButton* allButton() const { return all_; }
    QPushButton* noneButton() const { return none_; }
    QPushButton* okButton() const;

  private:
    void checkAll(bool on);
    void choiceChanged();

    std::vector<std::string> names_;
    QListWidget* list_;
    QPushButton* all_;
    QPushButton* none_;
    QDialogButtonBox* buttons_;
};
