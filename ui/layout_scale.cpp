// SPDX-License-Identifier: MIT
#include "ui/layout_scale.h"

#include <QApplication>
#include <QFont>
#include <algorithm>

namespace tidex {

double layoutScale(const QFont& desktop) {
    const double points = desktop.pointSizeF();
    return points > 0 ? std::max(1.0, points / kDrawnPointSize) : 1.0;
}

double layoutScale() {
    return layoutScale(QApplication::font());
}

int scaled(int drawn, double scale) {
    return qRound(drawn * scale);
}

QRect scaled(const QRect& drawn, double scale) {
    const int left = scaled(drawn.x(), scale), top = scaled(drawn.y(), scale);
    return {left, top, scaled(drawn.x() + drawn.width(), scale) - left,
            scaled(drawn.y() + drawn.height(), scale) - top};
}

QSize scaled(const QSize& drawn, double scale) {
    return {scaled(drawn.width(), scale), scaled(drawn.height(), scale)};
}

}  // namespace tidex
