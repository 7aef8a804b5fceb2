// SPDX-License-Identifier: MIT
#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QQuaternion>
#include <QSize>
#include <QVector3D>

// How the preview looks at the model: an orthographic view around the model's centre, turned by
// an orbit, moved by a pan and scaled by a zoom. Orthographic, as drawings are read: sizes do not
// shrink with depth and the six standard views show true shapes.
class PreviewCamera {
  public:
    enum class View { Front, Back, Left, Right, Top, Bottom, Iso };

    // The model's box, in the coordinates of the corners; it is then fitted in the oblique view.
    void setModel(const QVector3D& min, const QVector3D& max, QSize viewport);
    // The whole model in view, as large as it fits, from where it is looked at now.
    void fit(QSize viewport);
    // One of the standard views, fitted.
    void setView(View view, QSize viewport);

    // Turns the model by a drag of the mouse, in pixels.
    void orbit(QPointF delta, QSize viewport);
    // Moves the model with the mouse, in pixels.
    void pan(QPointF delta, QSize viewport);
    // Wheel steps: positive zooms in, about the point under the mouse.
    void zoom(double steps, QPointF at, QSize viewport);

    // How many pixels a unit of the model covers.
    float pixelsPerUnit(QSize viewport) const;

    // Model coordinates to clip space, and to the view (whose z points at the viewer).
    QMatrix4x4 modelView() const;
    QMatrix4x4 projection(QSize viewport) const;

  private:
    float halfHeight() const;

    QVector3D min_, max_;
    QVector3D centre_;
    float radius_ = 1;
    QQuaternion rotation_;
    QVector3D pan_;  // in view units, x right and y up
    float zoom_ = 1;
};
