// Draws Tidex's pictures: the program icon in every size the desktop asks for, the same icon as
// a scalable SVG, and the 84x52 logo. The files beside this one are its output; run it again after
// changing a picture:
//   QT_QPA_PLATFORM=offscreen ./tidex_draw_pictures resources/
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <cstdio>

namespace {

// The icon is drawn on a 32-unit grid and scaled; the SVG says the same in the same units.
constexpr int kGrid = 32;
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// Below this size the name is a smudge; the mesh alone says what the program is.
constexpr int kNamedFrom = 32;

const QColor kSkyTop(0x1f, 0x4e, 0x9a);
const QColor kSkyBottom(0x0b, 0x1d, 0x3f);
const QColor kWire(0x7f, 0xb2, 0xff);
const QColor kShadow(0x10, 0x10, 0x10);
const QColor kName(0xff, 0xd2, 0x3f);
const QRectF kIconFrame(0.5, 0.5, 31, 31);
constexpr qreal kIconRadius = 5;
const QRectF kIconMesh(2, 1, 28, 30);
constexpr qreal kIconWire = 1.4;
const QRectF kIconName(0, 8, 32, 16);
constexpr int kIconNameSize = 9;

// A few triangles of a wire mesh, the kind of faces Tidex keeps: the outer corners a, b, c and
// the inner point m joined to each.
struct Mesh {
    QPointF a, b, c, m;
};

Mesh meshIn(const QRectF& box) {
    const auto at = [&box](qreal x, qreal y) {
        return box.topLeft() + QPointF(box.width() * x, box.height() * y);
    };
    return {at(0.10, 0.90), at(0.50, 0.12), at(0.90, 0.90), at(0.55, 0.62)};
}

void drawMesh(QPainter& p, const QRectF& box, const QColor& colour, qreal width) {
    const Mesh mesh = meshIn(box);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({mesh.a, mesh.b, mesh.c}));
    p.drawLine(mesh.a, mesh.m);
    p.drawLine(mesh.b, mesh.m);
    p.drawLine(mesh.c, mesh.m);
}

void fillBackground(QPainter& p, const QRectF& box) {
    QLinearGradient sky(box.topLeft(), box.bottomLeft());
    sky.setColorAt(0.0, kSkyTop);
    sky.setColorAt(1.0, kSkyBottom);
    p.fillRect(box, sky);
}

void drawName(QPainter& p, const QRectF& box, int pixelSize) {
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(kShadow);
    p.drawText(box.translated(1, 1), Qt::AlignCenter, "Tidex");
    p.setPen(kName);
    p.drawText(box, Qt::AlignCenter, "Tidex");
}

QImage drawLogo() {
    QImage image(84, 52, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 84, 52);
    fillBackground(p, box);
    drawMesh(p, box.adjusted(4, 2, -4, -2), kWire, 1.2);
    drawName(p, box, 22);
    return image;
}

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(size) / kGrid, qreal(size) / kGrid);
    QPainterPath rounded;
    rounded.addRoundedRect(kIconFrame, kIconRadius, kIconRadius);
    p.setClipPath(rounded);
    fillBackground(p, QRectF(0, 0, kGrid, kGrid));
    // A wire never thinner than one pixel, or the small icons lose it.
    drawMesh(p, kIconMesh, kWire, std::max(kIconWire, qreal(kGrid) / size));
    if (size >= kNamedFrom) drawName(p, kIconName, kIconNameSize);
    return image;
}

QString point(const QPointF& at) {
    return QString::asprintf("%g,%g", at.x(), at.y());
}

// The 32-unit icon as SVG text, from the numbers the painter uses.
QByteArray iconSvg() {
    const Mesh mesh = meshIn(kIconMesh);
    const QPointF name = kIconName.center();
    QString svg;
    svg += QString::asprintf(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
        kGrid, kGrid, kGrid, kGrid);
    svg += QString::asprintf(
        "  <defs>\n"
        "    <linearGradient id=\"sky\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"%d\">\n"
        "      <stop offset=\"0\" stop-color=\"%s\"/>\n"
        "      <stop offset=\"1\" stop-color=\"%s\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n",
        kGrid, qPrintable(kSkyTop.name()), qPrintable(kSkyBottom.name()));
    svg += QString::asprintf("  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"url(#sky)\"/>\n",
                             kIconFrame.x(), kIconFrame.y(), kIconFrame.width(), kIconFrame.height(),
                             kIconRadius);
    svg += QString::asprintf(
        "  <g fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\">\n",
        qPrintable(kWire.name()), kIconWire);
    svg += "    <polygon points=\"" + point(mesh.a) + " " + point(mesh.b) + " " + point(mesh.c) + "\"/>\n";
    svg += "    <path d=\"M" + point(mesh.a) + " L" + point(mesh.m) + " M" + point(mesh.b) + " L" +
           point(mesh.m) + " M" + point(mesh.c) + " L" + point(mesh.m) + "\"/>\n";
    svg += "  </g>\n";
    svg += QString::asprintf(
        "  <g font-family=\"DejaVu Sans\" font-weight=\"bold\" font-size=\"%d\" text-anchor=\"middle\" "
        "dominant-baseline=\"central\">\n",
        kIconNameSize);
    svg += QString::asprintf("    <text x=\"%g\" y=\"%g\" fill=\"%s\">Tidex</text>\n", name.x() + 1, name.y() + 1,
                             qPrintable(kShadow.name()));
    svg += QString::asprintf("    <text x=\"%g\" y=\"%g\" fill=\"%s\">Tidex</text>\n", name.x(), name.y(),
                             qPrintable(kName.name()));
    svg += "  </g>\n</svg>\n";
    return svg.toUtf8();
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."));
    bool ok = folder.mkpath("icons") && drawLogo().save(folder.filePath("logo.png")) &&
              writeText(folder.filePath("icons/tidex.svg"), iconSvg());
    for (int size : kSizes) ok = ok && drawIcon(size).save(folder.filePath(QString("icons/tidex-%1.png").arg(size)));
    if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", qPrintable(folder.path()));
    return ok ? 0 : 1;
}
