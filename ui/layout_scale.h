// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QSize>

class QFont;

namespace tidex {

// The windows were drawn in pixels at 15 twips to a pixel, for an 8-point desktop font. A larger
// desktop font grows every box by its ratio to that size, so the captions grow and still fit; a
// smaller one keeps the drawn sizes, below which the style's own parts (check marks, arrows, frames)
// would crowd the text out. A font the desktop gives in pixels has no point size to compare, and
// keeps the drawn sizes too. A device-pixel ratio comes on top: Qt scales these pixels itself.
inline constexpr double kDrawnPointSize = 8;

double layoutScale(const QFont& desktop);
// Of the desktop's font as the application has it.
double layoutScale();

// A drawn length, position or box in pixels at the given scale. A box's edges are scaled, not its
// size, so boxes drawn edge to edge (or overlapping by a pixel) stay so at every scale.
int scaled(int drawn, double scale);
QRect scaled(const QRect& drawn, double scale);
QSize scaled(const QSize& drawn, double scale);

}  // namespace tidex
