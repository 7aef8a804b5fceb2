// SPDX-License-Identifier: MIT
#include "ui/preview_camera.h"

#include <QtTest>

Q_DECLARE_METATYPE(PreviewCamera::View)

namespace {

// A model that is no cube and lies away from zero.
const QVector3D kMin(-3, 10, 2), kMax(7, 14, 30);

QVector3D clip(const PreviewCamera& camera, QSize viewport, const QVector3D& point) {
    return camera.projection(viewport).map(camera.modelView().map(point));
}

std::vector<QVector3D> boxCorners() {
    std::vector<QVector3D> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(
            {i & 1 ? kMax.x() : kMin.x(), i & 2 ? kMax.y() : kMin.y(), i & 4 ? kMax.z() : kMin.z()});
    return corners;
}

PreviewCamera fitted(QSize viewport = {640, 480}) {
    PreviewCamera camera;
    camera.setModel(kMin, kMax, viewport);
    return camera;
}

}  // namespace

class PreviewCameraTest : public QObject {
    Q_OBJECT

  private slots:
    void fitShowsTheWholeModel_data() {
        QTest::addColumn<PreviewCamera::View>("view");
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<bool>("turned");
        using View = PreviewCamera::View;
        const std::pair<const char*, View> views[] = {
            {"front", View::Front}, {"back", View::Back},     {"left", View::Left},  {"right", View::Right},
            {"top", View::Top},     {"bottom", View::Bottom}, {"oblique", View::Iso}};
        for (const auto& [name, view] : views) {
            QTest::addRow("%s, wide", name) << view << QSize(640, 480) << false;
            QTest::addRow("%s, tall", name) << view << QSize(200, 600) << false;
        }
        QTest::addRow("turned, moved, zoomed, then fitted") << View::Iso << QSize(640, 480) << true;
    }
    // Every corner of the model's box lies in view and in the depth range, and the box fills the
    // view's width or height, as seen from there.
    void fitShowsTheWholeModel() {
        QFETCH(PreviewCamera::View, view);
        QFETCH(QSize, viewport);
        QFETCH(bool, turned);
        PreviewCamera camera = fitted(viewport);
        camera.setView(view, viewport);
        if (turned) {
            camera.orbit({123, -45}, viewport);
            camera.pan({300, 200}, viewport);
            camera.zoom(5, {10, 10}, viewport);
            camera.fit(viewport);
        }
        float widest = 0;
        for (const QVector3D& corner : boxCorners()) {
            const QVector3D c = clip(camera, viewport, corner);
            QVERIFY2(std::abs(c.x()) <= 1 && std::abs(c.y()) <= 1 && std::abs(c.z()) <= 1,
                     qPrintable(QString("corner at %1, %2, %3").arg(c.x()).arg(c.y()).arg(c.z())));
            widest = std::max({widest, std::abs(c.x()), std::abs(c.y())});
        }
        QVERIFY2(widest >= 0.9f, qPrintable(QString::number(widest)));
    }

    void standardViews_data() {
        QTest::addColumn<PreviewCamera::View>("view");
        QTest::addColumn<QVector3D>("right");   // the model's direction that points right on screen
        QTest::addColumn<QVector3D>("up");      // ... and up
        QTest::addColumn<QVector3D>("toward");  // ... and at the viewer
        using View = PreviewCamera::View;
        QTest::newRow("front") << View::Front << QVector3D(1, 0, 0) << QVector3D(0, 0, 1)
                               << QVector3D(0, -1, 0);
        QTest::newRow("back") << View::Back << QVector3D(-1, 0, 0) << QVector3D(0, 0, 1)
                              << QVector3D(0, 1, 0);
        QTest::newRow("left") << View::Left << QVector3D(0, -1, 0) << QVector3D(0, 0, 1)
                              << QVector3D(-1, 0, 0);
        QTest::newRow("right") << View::Right << QVector3D(0, 1, 0) << QVector3D(0, 0, 1)
                               << QVector3D(1, 0, 0);
        QTest::newRow("top") << View::Top << QVector3D(1, 0, 0) << QVector3D(0, 1, 0) << QVector3D(0, 0, 1);
        QTest::newRow("bottom") << View::Bottom << QVector3D(1, 0, 0) << QVector3D(0, -1, 0)
                                << QVector3D(0, 0, -1);
    }
    // Drawings have z up: every side view keeps it up, and none is mirrored.
    void standardViews() {
        QFETCH(PreviewCamera::View, view);
        QFETCH(QVector3D, right);
        QFETCH(QVector3D, up);
        QFETCH(QVector3D, toward);
        const QSize viewport(400, 400);
        PreviewCamera camera = fitted(viewport);
        camera.setView(view, viewport);
        const QVector3D centre = (kMin + kMax) / 2;
        const QVector3D origin = clip(camera, viewport, centre);
        auto along = [&](const QVector3D& direction) {
            return clip(camera, viewport, centre + direction) - origin;
        };
        QVERIFY(along(right).x() > 0.01f && std::abs(along(right).y()) < 1e-4f);
        QVERIFY(along(up).y() > 0.01f && std::abs(along(up).x()) < 1e-4f);
        // Clip space's z grows away from the viewer.
        QVERIFY(along(toward).z() < -0.01f);
    }

    // The wheel zooms about the point under the mouse: that point stays where it is.
    void zoomKeepsThePointUnderTheMouse() {
        const QSize viewport(640, 480);
        PreviewCamera camera = fitted(viewport);
        camera.setView(PreviewCamera::View::Top, viewport);
        const QPointF mouse(500, 100);
        // The model point under the mouse before the zoom.
        const QVector3D target((float(mouse.x()) / 640 * 2 - 1), (1 - float(mouse.y()) / 480 * 2), 0);
        const QMatrix4x4 before = (camera.projection(viewport) * camera.modelView()).inverted();
        const QVector3D point = before.map(target);
        camera.zoom(3, mouse, viewport);
        const QVector3D after = clip(camera, viewport, point);
        QVERIFY(std::abs(after.x() - target.x()) < 1e-4f);
        QVERIFY(std::abs(after.y() - target.y()) < 1e-4f);
    }
};

QTEST_MAIN(PreviewCameraTest)
#include "preview_camera_test.moc"
