// SPDX-License-Identifier: MIT
#include "ui/layers_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/file_history.h"

namespace {

bool sameLayer(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

LayersDialog::LayersDialog(const QString& drawingName, const std::vector<tidex::LayerFaces>& layers,
                           const std::vector<std::string>& chosen, QWidget* parent)
    : QDialog(parent) {
    setObjectName("layersDialog");
    setWindowTitle("Layers");
    auto* caption = new QLabel("Layers of " + drawingName + " whose faces Super Clean writes:", this);
    caption->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setObjectName("layerList");
    list_->setAccessibleName("Layers");
    caption->setBuddy(list_);
    for (const tidex::LayerFaces& l : layers) {
        names_.push_back(l.name);
        // A name that is no text (bytes of another code page) is shown escaped, as file names are.
        const QString text =
            shownEntry(l.name) + " (" + QString::number(l.faces) + (l.faces == 1 ? " face)" : " faces)");
        auto* item = new QListWidgetItem(text, list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        bool on = chosen.empty();
        for (const std::string& c : chosen)
            if (sameLayer(c, l.name)) on = true;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    all_ = new QPushButton("All", this);
    all_->setObjectName("all");
    all_->setAccessibleName("Check all layers");
    none_ = new QPushButton("None", this);
    none_->setObjectName("none");
    none_->setAccessibleName("Check no layer");
    for (QPushButton* b : {all_, none_}) b->setAutoDefault(false);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* side = new QVBoxLayout;
    side->addWidget(all_);
    side->addWidget(none_);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addLayout(middle, 1);
    layout->addWidget(buttons_);

    connect(all_, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none_, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(list_, &QListWidget::itemChanged, this, &LayersDialog::choiceChanged);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Wide enough for the longest row, up to a width that still fits beside the window.
    const int rowWidth = list_->sizeHintForColumn(0) + 2 * list_->frameWidth() +
                         list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    list_->setMinimumWidth(std::min(rowWidth, 480));
    choiceChanged();
    list_->setCurrentRow(0);
    list_->setFocus();
}

QPushButton* LayersDialog::okButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

std::vector<std::string> LayersDialog::checkedLayers() const {
    std::vector<std::string> checked;
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->checkState() == Qt::Checked)
            checked.push_back(names_[static_cast<std::size_t>(row)]);
    return checked;
}

int LayersDialog::layerCount() const {
    return list_->count();
}

void LayersDialog::checkAll(bool on) {
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// A cleaning of no layer at all would write no face: OK waits for one to be checked.
void LayersDialog::choiceChanged() {
    okButton()->setEnabled(!checkedLayers().empty());
}
