// Draws Tidex's two pictures: the 32x32 program icon and the 84x52 logo, both showing the name.
// The PNGs beside this file are its output; run it again after changing a picture:
//   QT_QPA_PLATFORM=offscreen ./tidex_draw_pictures resources/
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

namespace {

// A few triangles of a wire mesh, the kind of faces Tidex keeps.
void drawMesh(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
    const QPointF a = box.topLeft() + QPointF(box.width() * 0.10, box.height() * 0.90);
    const QPointF b = box.topLeft() + QPointF(box.width() * 0.50, box.height() * 0.12);
    const QPointF c = box.topLeft() + QPointF(box.width() * 0.90, box.height() * 0.90);
    const QPointF m = box.topLeft() + QPointF(box.width() * 0.55, box.height() * 0.62);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({a, b, c}));
    p.drawLine(a, m);
    p.drawLine(b, m);
    p.drawLine(c, m);
}

void fillBackground(QPainter& p, const QRectF& box) {
    QLinearGradient sky(box.topLeft(), box.bottomLeft());
    sky.setColorAt(0.0, QColor(0x1f, 0x4e, 0x9a));
    sky.setColorAt(1.0, QColor(0x0b, 0x1d, 0x3f));
    p.fillRect(box, sky);
}

void drawName(QPainter& p, const QRectF& box, int pixelSize) {
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(QColor(0x10, 0x10, 0x10));
    p.drawText(box.translated(1, 1), Qt::AlignCenter, "Tidex");
    p.setPen(QColor(0xff, 0xd2, 0x3f));
    p.drawText(box, Qt::AlignCenter, "Tidex");
}

QImage drawLogo() {
    QImage image(84, 52, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 84, 52);
    fillBackground(p, box);
    drawMesh(p, box.adjusted(4, 2, -4, -2), QColor(0x7f, 0xb2, 0xff), 1.2);
    drawName(p, box, 22);
    return image;
}

QImage drawIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0.5, 0.5, 31, 31), 5, 5);
    p.setClipPath(rounded);
    fillBackground(p, QRectF(0, 0, 32, 32));
    drawMesh(p, QRectF(2, 1, 28, 30), QColor(0x7f, 0xb2, 0xff), 1.4);
    drawName(p, QRectF(0, 8, 32, 16), 9);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."));
    const bool ok =
        drawIcon().save(folder.filePath("icon.png")) && drawLogo().save(folder.filePath("logo.png"));
    if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", qPrintable(folder.path()));
    return ok ? 0 : 1;
}
