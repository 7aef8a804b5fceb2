// SPDX-License-Identifier: MIT
#include "ui/preview_camera.h"

#include <algorithm>
#include <cmath>

namespace {

// A little room around the model when it is fitted.
constexpr float kFitMargin = 1.05f;
// Drawings have z up; every view keeps it up but the two that look along it.
QQuaternion viewRotation(PreviewCamera::View view) {
    const QQuaternion upright = QQuaternion::fromAxisAndAngle(1, 0, 0, -90);  // z up, looking along +y
    switch (view) {
        case PreviewCamera::View::Front:
            return upright;
        case PreviewCamera::View::Back:
            return QQuaternion::fromAxisAndAngle(0, 1, 0, 180) * upright;
        case PreviewCamera::View::Left:
            return QQuaternion::fromAxisAndAngle(0, 1, 0, 90) * upright;
        case PreviewCamera::View::Right:
            return QQuaternion::fromAxisAndAngle(0, 1, 0, -90) * upright;
        case PreviewCamera::View::Top:
            return QQuaternion();
        case PreviewCamera::View::Bottom:
            return QQuaternion::fromAxisAndAngle(1, 0, 0, 180);
        case PreviewCamera::View::Iso:
            return QQuaternion::fromAxisAndAngle(1, 0, 0, 35.264f) *
                   QQuaternion::fromAxisAndAngle(0, 1, 0, -45) * upright;
    }
    return {};
}

}  // namespace

void PreviewCamera::setModel(const QVector3D& min, const QVector3D& max, QSize viewport) {
    min_ = min;
    max_ = max;
    centre_ = (min + max) / 2;
    const float radius = (max - min).length() / 2;
    // A model of one point still needs a view of some size.
    radius_ = radius > 0 && std::isfinite(radius) ? radius : 1;
    setView(View::Iso, viewport);
}

// Fits the box as it looks from here, not a sphere around it: a long model seen end-on fills the
// view as well as one seen from the side.
void PreviewCamera::fit(QSize viewport) {
    float left = 0, right = 0, bottom = 0, top = 0;
    for (int i = 0; i < 8; ++i) {
        const QVector3D corner(i & 1 ? max_.x() : min_.x(), i & 2 ? max_.y() : min_.y(),
                               i & 4 ? max_.z() : min_.z());
        const QVector3D v = rotation_.rotatedVector(corner - centre_);
        if (i == 0 || v.x() < left) left = v.x();
        if (i == 0 || v.x() > right) right = v.x();
        if (i == 0 || v.y() < bottom) bottom = v.y();
        if (i == 0 || v.y() > top) top = v.y();
    }
    pan_ = -QVector3D((left + right) / 2, (bottom + top) / 2, 0);
    const float aspect = float(std::max(1, viewport.width())) / float(std::max(1, viewport.height()));
    const float needed = std::max((top - bottom) / 2, (right - left) / 2 / aspect);
    zoom_ = needed > radius_ * 1e-6f ? radius_ / needed : 1;
}

void PreviewCamera::setView(View view, QSize viewport) {
    rotation_ = viewRotation(view);
    fit(viewport);
}

float PreviewCamera::halfHeight() const {
    return radius_ * kFitMargin / zoom_;
}

void PreviewCamera::orbit(QPointF delta, QSize viewport) {
    // A drag across the whole height turns the model half round.
    const float degrees = 180.0f / std::max(1, viewport.height());
    const QQuaternion turn = QQuaternion::fromAxisAndAngle(0, 1, 0, float(delta.x()) * degrees) *
                             QQuaternion::fromAxisAndAngle(1, 0, 0, float(delta.y()) * degrees);
    rotation_ = (turn * rotation_).normalized();
}

void PreviewCamera::pan(QPointF delta, QSize viewport) {
    const float unitsPerPixel = 2 * halfHeight() / std::max(1, viewport.height());
    pan_ += QVector3D(float(delta.x()) * unitsPerPixel, -float(delta.y()) * unitsPerPixel, 0);
}

void PreviewCamera::zoom(double steps, QPointF at, QSize viewport) {
    const float factor = std::pow(1.2f, float(steps));
    const float newZoom = std::clamp(zoom_ * factor, 1e-3f, 1e6f);
    // The point under the mouse stays under it.
    const float unitsPerPixel = 2 * halfHeight() / std::max(1, viewport.height());
    const QVector3D under((float(at.x()) - viewport.width() / 2.0f) * unitsPerPixel,
                          (viewport.height() / 2.0f - float(at.y())) * unitsPerPixel, 0);
    const float kept = zoom_ / newZoom;
    pan_ += under * (kept - 1);
    zoom_ = newZoom;
}

float PreviewCamera::pixelsPerUnit(QSize viewport) const {
    return float(std::max(1, viewport.height())) / (2 * halfHeight());
}

QMatrix4x4 PreviewCamera::modelView() const {
    QMatrix4x4 matrix;
    matrix.translate(pan_);
    matrix.rotate(rotation_);
    matrix.translate(-centre_);
    return matrix;
}

QMatrix4x4 PreviewCamera::projection(QSize viewport) const {
    const float h = halfHeight();
    const float w = h * float(std::max(1, viewport.width())) / float(std::max(1, viewport.height()));
    // Depth covers the model however it is turned.
    const float depth = radius_ * 2;
    QMatrix4x4 matrix;
    matrix.ortho(-w, w, -h, h, -depth, depth);
    return matrix;
}
