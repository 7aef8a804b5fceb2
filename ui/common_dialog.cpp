#include "ui/common_dialog.h"

#include <QFileDialog>

namespace {

CommonDialog::Answerer& answerer() {
    static CommonDialog::Answerer instance;
    return instance;
}

}  // namespace

void CommonDialog::setAnswerer(Answerer answerer_) {
    answerer() = std::move(answerer_);
}

bool CommonDialog::show(Kind kind) {
    std::optional<QString> chosen;
    if (answerer()) {
        chosen = answerer()(kind);
    } else {
        const QString name = kind == Kind::Open ? QFileDialog::getOpenFileName(parent_)
                                                : QFileDialog::getSaveFileName(parent_);
        if (!name.isEmpty()) chosen = name;
    }
    if (!chosen) return false;
    fileName_ = *chosen;
    return true;
}
