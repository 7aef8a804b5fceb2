// SPDX-License-Identifier: MIT
// Draws Tidex's pictures: the program icon as a scalable SVG and in every size the desktop asks
// for, and the 84x52 logo, all from the numbers below. The build runs it into its own folder:
//   tidex_draw_pictures FOLDER          writes FOLDER/icons/tidex.svg, FOLDER/icons/tidex-SIZE.png and
//                                       FOLDER/logo.png
// The name is drawn as its outline, not as text, so the pictures look the same on every machine
// whatever fonts it has. The outline was taken once from DejaVu Sans Bold; after changing the
// name's font or place, take it again and paste it into kNameOutline:
//   QT_QPA_PLATFORM=offscreen tidex_draw_pictures --name-outline
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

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
constexpr qreal kShadowOffset = 1;

// "Tidex" in bold DejaVu Sans of kIconNameSize units, centred in kIconName: absolute M, L, C and Z
// only, as --name-outline writes it.
constexpr const char* kNameOutline =
    "M2.281 12.547L8.328 12.547L8.328 13.828L6.156 13.828L6.156 19.109L4.453 19.109"
    "L4.453 13.828L2.281 13.828L2.281 12.547ZM9.109 14.188L10.688 14.188L10.688 19.109"
    "L9.109 19.109L9.109 14.188ZM9.109 12.266L10.688 12.266L10.688 13.547L9.109 13.547"
    "L9.109 12.266ZM15.547 14.906L15.547 12.266L17.125 12.266L17.125 19.109L15.547 19.109"
    "L15.547 18.391C15.328 18.682 15.089 18.896 14.828 19.031"
    "C14.568 19.167 14.266 19.234 13.922 19.234C13.318 19.234 12.82 18.995 12.43 18.516"
    "C12.039 18.036 11.844 17.417 11.844 16.656C11.844 15.896 12.039 15.273 12.43 14.789"
    "C12.82 14.305 13.318 14.063 13.922 14.063C14.266 14.063 14.568 14.133 14.828 14.273"
    "C15.089 14.414 15.328 14.625 15.547 14.906ZM14.5 18.094"
    "C14.844 18.094 15.104 17.971 15.281 17.727C15.458 17.482 15.547 17.125 15.547 16.656"
    "C15.547 16.188 15.458 15.831 15.281 15.586C15.104 15.341 14.844 15.219 14.5 15.219"
    "C14.167 15.219 13.911 15.341 13.734 15.586C13.557 15.831 13.469 16.188 13.469 16.656"
    "C13.469 17.125 13.557 17.482 13.734 17.727C13.911 17.971 14.167 18.094 14.5 18.094Z"
    "M23.547 16.641L23.547 17.078L19.859 17.078C19.901 17.453 20.036 17.732 20.266 17.914"
    "C20.495 18.096 20.813 18.188 21.219 18.188C21.552 18.188 21.893 18.138 22.242 18.039"
    "C22.591 17.94 22.948 17.792 23.313 17.594L23.313 18.813"
    "C22.938 18.948 22.565 19.052 22.195 19.125C21.826 19.198 21.453 19.234 21.078 19.234"
    "C20.193 19.234 19.503 19.008 19.008 18.555C18.513 18.102 18.266 17.469 18.266 16.656"
    "C18.266 15.854 18.508 15.221 18.992 14.758C19.477 14.294 20.141 14.063 20.984 14.063"
    "C21.766 14.063 22.388 14.297 22.852 14.766C23.315 15.234 23.547 15.859 23.547 16.641Z"
    "M21.922 16.109C21.922 15.807 21.836 15.565 21.664 15.383"
    "C21.492 15.201 21.266 15.109 20.984 15.109C20.682 15.109 20.435 15.195 20.242 15.367"
    "C20.049 15.539 19.932 15.786 19.891 16.109L21.922 16.109ZM25.969 16.594L24.188 14.188"
    "L25.859 14.188L26.859 15.641L27.891 14.188L29.547 14.188L27.781 16.578L29.641 19.109"
    "L27.969 19.109L26.859 17.547L25.766 19.109L24.109 19.109L25.969 16.594Z";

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

// The outline as a painter path; empty when the text is not the path data --name-outline writes.
QPainterPath pathFrom(std::string_view d) {
    QPainterPath path;
    const char* at = d.data();
    const char* const end = d.data() + d.size();
    const auto number = [&]() -> std::optional<qreal> {
        while (at < end && *at == ' ') ++at;
        double value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc()) return std::nullopt;
        at = next;
        return value;
    };
    while (at < end) {
        const char command = *at++;
        const int count = command == 'M' || command == 'L' ? 2 : command == 'C' ? 6 : 0;
        qreal v[6];
        for (int i = 0; i < count; ++i) {
            const auto value = number();
            if (!value) return {};
            v[i] = *value;
        }
        switch (command) {
            case 'M':
                path.moveTo(v[0], v[1]);
                break;
            case 'L':
                path.lineTo(v[0], v[1]);
                break;
            case 'C':
                path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case 'Z':
                path.closeSubpath();
                break;
            default:
                return {};
        }
    }
    return path;
}

const QPainterPath& nameOutline() {
    static const QPainterPath outline = pathFrom(kNameOutline);
    return outline;
}

// The name with its shadow, the outline carried by `placed` from the icon's grid.
void drawName(QPainter& p, const QTransform& placed) {
    const QPainterPath name = placed.map(nameOutline());
    p.fillPath(name.translated(kShadowOffset, kShadowOffset), kShadow);
    p.fillPath(name, kName);
}

QImage drawLogo() {
    QImage image(84, 52, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 84, 52);
    fillBackground(p, box);
    drawMesh(p, box.adjusted(4, 2, -4, -2), kWire, 1.2);
    // The icon's name, scaled to 22 units and centred in the logo.
    const qreal scale = 22.0 / kIconNameSize;
    drawName(p, QTransform::fromTranslate(box.center().x(), box.center().y())
                    .scale(scale, scale)
                    .translate(-kIconName.center().x(), -kIconName.center().y()));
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
    if (size >= kNamedFrom) drawName(p, QTransform());
    return image;
}

QString point(const QPointF& at) {
    return QString::asprintf("%g,%g", at.x(), at.y());
}

// The 32-unit icon as SVG text, from the numbers the painter uses.
QByteArray iconSvg() {
    const Mesh mesh = meshIn(kIconMesh);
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
    svg += QString::asprintf("  <path transform=\"translate(%g,%g)\" fill=\"%s\" d=\"%s\"/>\n", kShadowOffset,
                             kShadowOffset, qPrintable(kShadow.name()), kNameOutline);
    svg += QString::asprintf("  <path fill=\"%s\" d=\"%s\"/>\n", qPrintable(kName.name()), kNameOutline);
    svg += "</svg>\n";
    return svg.toUtf8();
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The name's outline as kNameOutline holds it, from the font on this machine.
int printNameOutline(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(kIconNameSize);
    // Where a painter centring the text in kIconName would put its baseline.
    const QFontMetricsF metrics(font);
    const QPointF baseline(
        kIconName.center().x() - metrics.horizontalAdvance("Tidex") / 2,
        kIconName.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent());
    QPainterPath path;
    path.addText(baseline, font, "Tidex");
    const auto number = [](qreal v) {
        QString text = QString::number(v, 'f', 3);
        while (text.endsWith('0')) text.chop(1);
        if (text.endsWith('.')) text.chop(1);
        return text;
    };
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            d += QString(i ? "ZM%1 %2" : "M%1 %2").arg(number(e.x), number(e.y));
        } else if (e.isLineTo()) {
            d += QString("L%1 %2").arg(number(e.x), number(e.y));
        } else if (e.isCurveTo()) {
            const QPainterPath::Element c1 = path.elementAt(i + 1), c2 = path.elementAt(i + 2);
            d += QString("C%1 %2 %3 %4 %5 %6")
                     .arg(number(e.x), number(e.y), number(c1.x), number(c1.y), number(c2.x), number(c2.y));
            i += 2;
        }
    }
    std::printf("%sZ\n", qPrintable(d));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--name-outline") == 0) return printNameOutline(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tidex_draw_pictures FOLDER | --name-outline\n");
        return 2;
    }
    if (nameOutline().isEmpty()) {
        std::fprintf(stderr, "tidex_draw_pictures: kNameOutline is no path of M, L, C and Z\n");
        return 1;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool ok = folder.mkpath("icons") && drawLogo().save(folder.filePath("logo.png")) &&
              writeText(folder.filePath("icons/tidex.svg"), iconSvg());
    for (int size : kSizes) ok = ok && drawIcon(size).save(folder.filePath(QString("icons/tidex-%1.png").arg(size)));
    if (!ok)
        std::fprintf(stderr, "tidex_draw_pictures: cannot write the pictures into %s\n",
                     qPrintable(folder.path()));
    return ok ? 0 : 1;
}
