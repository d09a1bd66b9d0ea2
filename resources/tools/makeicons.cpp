// Draws Pellucidora's compiled-in pictures: the action icons, the two keyword marks and the splash screen.
// It is run by hand, never by the normal build; from the repository root:
//   cmake -S resources/tools -B /tmp/makeicons-build -G Ninja && ninja -C /tmp/makeicons-build
//   QT_QPA_PLATFORM=offscreen /tmp/makeicons-build/makeicons resources
// It writes resources/icons/*.png and resources/splash_screen.png. The splash screen's text is set in DejaVu Sans
// (Debian package fonts-dejavu-core); without that font the title falls back to whatever font Qt finds.
//
// Every icon is drawn on a 32 by 32 grid: objects (folders, sheets, bubbles) have a soft fill and a 2 px outline
// in the primary blue; what an action does (arrows, badges) is drawn solid in a signal colour, set off from the
// object by a transparent gap.

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor kPrimary(0x2f, 0x6d, 0xb5);
const QColor kPrimaryFill(0xdc, 0xe8, 0xf7);
const QColor kPrimaryMid(0x7f, 0xa9, 0xdc);
const QColor kPaper(0xfb, 0xfd, 0xff);
const QColor kTextLine(0x9d, 0xbc, 0xe3);
const QColor kAccent(0xe8, 0x86, 0x2a);
const QColor kAccentDark(0xb8, 0x60, 0x14);
const QColor kWood(0xf6, 0xdd, 0xb4);
const QColor kGraphite(0x2a, 0x3c, 0x55);
const QColor kGreen(0x3b, 0x9a, 0x4c);
const QColor kRed(0xd8, 0x47, 0x3b);

constexpr int kIconSize = 32;
// Outline of every object, in pixels of the 32 px grid.
constexpr qreal kStroke = 2.0;
// Width of arrow shafts and of the glyphs inside badges.
constexpr qreal kMarkStroke = 3.0;
// Transparent gap kept around a badge or overlay.
constexpr qreal kGap = 1.5;

QPen roundPen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A fill a little lighter at the top than at the bottom, so flat shapes do not look dead.
QBrush softBrush(const QColor& color, const QRectF& bounds)
{
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0, color.lighter(112));
    gradient.setColorAt(1, color);
    return gradient;
}

void drawObject(QPainter& p, const QPainterPath& path, const QColor& fill, qreal stroke = kStroke)
{
    p.setPen(roundPen(kPrimary, stroke));
    p.setBrush(softBrush(fill, path.boundingRect()));
    p.drawPath(path);
}

void drawSolid(QPainter& p, const QPainterPath& path, const QColor& color)
{
    // A pen of the same colour rounds the corners and puts straight edges on whole pixels when the shape's edges lie
    // on whole coordinates; the shape grows by 1 px on every side.
    p.setPen(roundPen(color, 2.0));
    p.setBrush(softBrush(color, path.boundingRect()));
    p.drawPath(path);
}

// Clears the pixels under and around a shape that is about to be drawn over others.
void clearAround(QPainter& p, const QPainterPath& path, qreal outline)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(roundPen(Qt::black, outline + 2 * kGap));
    p.setBrush(Qt::black);
    p.drawPath(path);
    p.restore();
}

QPainterPath polygonPath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// An arrow from `from` to `to` as one filled shape.
QPainterPath arrowShape(QPointF from, QPointF to, qreal shaft, qreal headLength, qreal headWidth)
{
    const qreal dx = to.x() - from.x();
    const qreal dy = to.y() - from.y();
    const qreal length = std::hypot(dx, dy);
    const qreal s = shaft / 2;
    const qreal w = headWidth / 2;
    const qreal b = length - headLength;
    const QPainterPath local
        = polygonPath({ { 0, -s }, { b, -s }, { b, -w }, { length, 0 }, { b, w }, { b, s }, { 0, s } });
    QTransform transform;
    transform.translate(from.x(), from.y());
    transform.rotate(std::atan2(dy, dx) * 180 / M_PI);
    return transform.map(local);
}

// Pixel-aligned line arrow for use inside badges: a shaft and an open head.
QPainterPath lineArrow(QPointF from, QPointF to, qreal head)
{
    const qreal angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    QPainterPath path(from);
    path.lineTo(to);
    for (const qreal side : { 0.75 * M_PI, -0.75 * M_PI }) {
        path.moveTo(to);
        path.lineTo(to.x() + head * std::cos(angle + side), to.y() + head * std::sin(angle + side));
    }
    return path;
}

QPainterPath folderBack(const QRectF& r)
{
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    return polygonPath(
        { { x, y }, { x + 0.36 * w, y }, { x + 0.44 * w, y + 3 }, { x + w, y + 3 }, { x + w, y + h }, { x, y + h } });
}

QPainterPath folderFront(const QRectF& r)
{
    QPainterPath path;
    path.addRect(QRectF(r.left(), r.top() + 7, r.width(), r.height() - 7));
    return path;
}

void drawFolder(QPainter& p, const QRectF& r)
{
    drawObject(p, folderBack(r), kPrimaryFill);
    drawObject(p, folderFront(r), kPrimaryFill.lighter(104));
}

// A photograph: a white frame with a small landscape (hills under a sun) inside.
void drawPhoto(QPainter& p, const QRectF& r, qreal stroke = kStroke)
{
    QPainterPath frame;
    frame.addRoundedRect(r, stroke * 0.75, stroke * 0.75);
    drawObject(p, frame, kPaper, stroke);

    const qreal inset = stroke * 1.5;
    const QRectF view = r.adjusted(inset, inset, -inset, -inset);
    p.save();
    p.setClipRect(view);
    p.setPen(Qt::NoPen);
    p.setBrush(softBrush(kPrimaryFill, view));
    p.drawRect(view);
    const qreal x = view.left(), y = view.top(), w = view.width(), h = view.height();
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(x + 0.72 * w, y + 0.30 * h), 0.13 * w, 0.13 * w);
    p.setBrush(kPrimaryMid);
    p.drawPath(polygonPath({ { x, y + h }, { x, y + 0.65 * h }, { x + 0.32 * w, y + 0.38 * h },
        { x + 0.62 * w, y + 0.72 * h }, { x + 0.62 * w, y + h } }));
    p.setBrush(kPrimary);
    p.drawPath(polygonPath({ { x + 0.25 * w, y + h }, { x + 0.62 * w, y + 0.56 * h }, { x + 0.80 * w, y + 0.72 * h },
        { x + w, y + 0.60 * h }, { x + w, y + h } }));
    p.restore();
}

QPainterPath bubbleShape(const QRectF& r)
{
    QPainterPath body;
    body.addRoundedRect(r, 5, 5);
    const qreal x = r.left(), b = r.bottom();
    QPainterPath tail = polygonPath({ { x + 5, b - 1 }, { x + 4, b + 6 }, { x + 12, b - 1 } });
    return body.united(tail);
}

void drawBubble(QPainter& p, const QRectF& r)
{
    drawObject(p, bubbleShape(r), kPaper);
    p.setPen(roundPen(kTextLine, kStroke));
    const qreal left = r.left() + 5, right = r.right() - 5;
    p.drawLine(QPointF(left, r.top() + 6), QPointF(right, r.top() + 6));
    p.drawLine(QPointF(left, r.top() + 10), QPointF(right - 5, r.top() + 10));
}

// A disc in a signal colour carrying a white glyph; `glyph` is in the disc's own coordinates, centre at (0, 0).
void drawBadge(
    QPainter& p, QPointF centre, qreal radius, const QColor& color, const QPainterPath& glyph, qreal glyphStroke)
{
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    clearAround(p, disc, 0);
    QRadialGradient gradient(centre - QPointF(radius * 0.4, radius * 0.5), radius * 1.6);
    gradient.setColorAt(0, color.lighter(125));
    gradient.setColorAt(1, color.darker(108));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(disc);
    p.setPen(roundPen(Qt::white, glyphStroke));
    p.setBrush(Qt::NoBrush);
    p.drawPath(QTransform::fromTranslate(centre.x(), centre.y()).map(glyph));
}

QPainterPath plusGlyph(qreal arm)
{
    QPainterPath path(QPointF(-arm, 0));
    path.lineTo(arm, 0);
    path.moveTo(0, -arm);
    path.lineTo(0, arm);
    return path;
}

QPainterPath crossGlyph(qreal arm)
{
    QPainterPath path(QPointF(-arm, -arm));
    path.lineTo(arm, arm);
    path.moveTo(arm, -arm);
    path.lineTo(-arm, arm);
    return path;
}

QPainterPath tickGlyph(qreal size)
{
    QPainterPath path(QPointF(-0.95 * size, 0.05 * size));
    path.lineTo(-0.3 * size, 0.7 * size);
    path.lineTo(size, -0.65 * size);
    return path;
}

// The small badge in the lower right corner of an icon.
const QPointF kBadgeCentre(24, 24);
constexpr qreal kBadgeRadius = 7.5;

void drawCornerBadge(QPainter& p, const QColor& color, const QPainterPath& glyph)
{
    drawBadge(p, kBadgeCentre, kBadgeRadius, color, glyph, kStroke);
}

// Arc of a circle with an arrow head at its end. Angles as QPainterPath takes them: degrees, counter-clockwise from
// three o'clock; a negative span turns clockwise.
void drawArcArrow(QPainter& p, QPointF centre, qreal radius, qreal startAngle, qreal span)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, startAngle);
    // Stop the shaft a little short so its square end hides under the head.
    const qreal shortening = 10 * (span > 0 ? 1 : -1);
    arc.arcTo(box, startAngle, span - shortening);

    const qreal end = (startAngle + span) * M_PI / 180;
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // Direction of travel at the end of the arc, in screen coordinates.
    const qreal turn = span < 0 ? 1 : -1;
    const QPointF along(turn * std::sin(end), turn * std::cos(end));
    const QPointF across(-along.y(), along.x());
    const qreal headLength = 6, headWidth = 7.5;
    const QPointF base = tip - along * (headLength * 0.55);
    const QPainterPath head = polygonPath(
        { tip + along * (headLength * 0.45), base + across * (headWidth / 2), base - across * (headWidth / 2) });

    p.setPen(QPen(kAccent, kMarkStroke, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    drawSolid(p, head, kAccent);
}

// --- the icons ---

void nextImage(QPainter& p)
{
    drawSolid(p, arrowShape({ 5, 16 }, { 27, 16 }, 6, 11, 19), kAccent);
}

void previousImage(QPainter& p)
{
    drawSolid(p, arrowShape({ 27, 16 }, { 5, 16 }, 6, 11, 19), kAccent);
}

const QRectF kBadgedFolder(2, 5, 26, 20);

void previousDir(QPainter& p)
{
    drawFolder(p, kBadgedFolder);
    drawCornerBadge(p, kAccent, lineArrow({ 3.5, 0 }, { -3.5, 0 }, 3.5));
}

void upDir(QPainter& p)
{
    drawFolder(p, kBadgedFolder);
    drawCornerBadge(p, kAccent, lineArrow({ 0, 3.5 }, { 0, -3.5 }, 3.5));
}

void newDir(QPainter& p)
{
    drawFolder(p, kBadgedFolder);
    drawCornerBadge(p, kGreen, plusGlyph(3.8));
}

void windowFullscreen(QPainter& p)
{
    QPainterPath screen;
    screen.addRect(QRectF(10, 11, 12, 10));
    drawObject(p, screen, kPrimaryFill);
    const QPointF centre(16, 16);
    for (const QPointF corner : { QPointF(3, 3), QPointF(29, 3), QPointF(3, 29), QPointF(29, 29) }) {
        const QPointF from = centre + (corner - centre) * 0.42;
        drawSolid(p, arrowShape(from, corner - (corner - centre) * 0.06, 1.5, 6.5, 7.5), kAccent);
    }
}

void editComment(QPainter& p)
{
    drawBubble(p, QRectF(2, 3, 24, 18));

    // The pencil lies along its own x axis, point at the origin, then is turned to point down and left.
    QTransform place;
    place.translate(14.5, 28.5);
    place.rotate(-45);
    const qreal half = 3.2;
    const QPainterPath body = place.map(polygonPath({ { 6, -half }, { 19, -half }, { 19, half }, { 6, half } }));
    const QPainterPath cone = place.map(polygonPath({ { 0, 0 }, { 6, -half }, { 6, half } }));
    const QPainterPath point = place.map(polygonPath({ { 0, 0 }, { 2.4, -1.3 }, { 2.4, 1.3 } }));
    const QPainterPath ferrule
        = place.map(polygonPath({ { 19, -half }, { 21.5, -half }, { 21.5, half }, { 19, half } }));

    clearAround(p, body.united(cone).united(ferrule), 1.5);
    p.setPen(roundPen(kAccentDark, 1.5));
    p.setBrush(softBrush(kAccent, body.boundingRect()));
    p.drawPath(body);
    p.setBrush(kWood);
    p.drawPath(cone);
    p.setBrush(kPrimaryMid);
    p.drawPath(ferrule);
    p.setPen(roundPen(kGraphite, 1.0));
    p.setBrush(kGraphite);
    p.drawPath(point);
}

void removeComments(QPainter& p)
{
    drawBubble(p, QRectF(2, 3, 24, 18));
    drawCornerBadge(p, kRed, crossGlyph(3));
}

void copyFiles(QPainter& p)
{
    drawPhoto(p, QRectF(3, 3, 17, 14));
    const QRectF front(11, 13, 18, 15);
    QPainterPath frontFrame;
    frontFrame.addRect(front);
    clearAround(p, frontFrame, kStroke);
    drawPhoto(p, front);
}

void moveFiles(QPainter& p)
{
    drawPhoto(p, QRectF(3, 5, 22, 18));
    drawCornerBadge(p, kAccent, lineArrow({ -3.5, 0 }, { 3.5, 0 }, 3.5));
}

// The rotation icons show a small picture and the turn it will take around it.
void rotationBase(QPainter& p)
{
    drawPhoto(p, QRectF(10, 12, 12, 12));
}

void rotate90(QPainter& p)
{
    rotationBase(p);
    drawArcArrow(p, { 16, 18 }, 11, 105, -105);
}

void rotate180(QPainter& p)
{
    rotationBase(p);
    drawArcArrow(p, { 16, 18 }, 11, 200, -220);
}

void rotate270(QPainter& p)
{
    rotationBase(p);
    drawArcArrow(p, { 16, 18 }, 11, 75, 105);
}

void save(QPainter& p)
{
    const QPainterPath tray
        = polygonPath({ { 3, 17 }, { 10, 17 }, { 12, 21 }, { 20, 21 }, { 22, 17 }, { 29, 17 }, { 29, 28 }, { 3, 28 } });
    drawObject(p, tray, kPrimaryFill);
    const QPainterPath arrow = arrowShape({ 16, 3 }, { 16, 19 }, 4, 7, 12);
    clearAround(p, arrow, 1.0);
    drawSolid(p, arrow, kAccent);
}

void slideshow(QPainter& p)
{
    p.setPen(roundPen(kPrimary, kStroke));
    p.drawLine(QPointF(16, 23), QPointF(16, 26));
    p.drawLine(QPointF(16, 26), QPointF(10, 30));
    p.drawLine(QPointF(16, 26), QPointF(22, 30));
    QPainterPath screen;
    screen.addRect(QRectF(3, 5, 26, 18));
    drawObject(p, screen, kPaper);
    QPainterPath roller;
    roller.addRoundedRect(QRectF(1.5, 2.5, 29, 3), 1.5, 1.5);
    drawObject(p, roller, kPrimary);
    drawSolid(p, polygonPath({ { 14, 10.5 }, { 20.5, 14 }, { 14, 17.5 } }), kAccent);
}

void keywords(QPainter& p)
{
    // A luggage tag lying diagonally, its eyelet at the top left.
    QTransform place;
    place.translate(16, 16);
    place.rotate(45);
    const QPainterPath tag
        = place.map(polygonPath({ { -13, 0 }, { -7, -6.5 }, { 12, -6.5 }, { 12, 6.5 }, { -7, 6.5 } }));
    QPainterPath hole;
    hole.addEllipse(place.map(QPointF(-6.5, 0)), 2, 2);
    drawObject(p, tag.subtracted(hole), kPrimaryFill);
    p.setPen(roundPen(kTextLine, kStroke));
    p.drawLine(place.map(QPointF(-1, -2)), place.map(QPointF(8, -2)));
    p.drawLine(place.map(QPointF(-1, 2)), place.map(QPointF(5, 2)));
    p.setPen(roundPen(kAccent, kStroke));
    p.setBrush(Qt::NoBrush);
    QPainterPath string(place.map(QPointF(-6.5, 0)));
    string.cubicTo(QPointF(1, 1), QPointF(2, 6), QPointF(2, 10));
    p.drawPath(string);
}

void keywordChecked(QPainter& p)
{
    drawBadge(p, { 16, 16 }, 14.5, kGreen, tickGlyph(7.5), 4);
}

void keywordUncheked(QPainter& p)
{
    drawBadge(p, { 16, 16 }, 14.5, kRed, crossGlyph(6.5), 4);
}

bool writeIcon(const QString& path, const std::function<void(QPainter&)>& draw)
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
}

// --- the splash screen ---

void drawShadowedPhoto(QPainter& p, QPointF centre, QSizeF size, qreal angle)
{
    p.save();
    p.translate(centre);
    p.rotate(angle);
    const QRectF r(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    p.setPen(Qt::NoPen);
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0x1c, 0x3a, 0x60, 10));
        p.drawRoundedRect(r.translated(2, 4).adjusted(-i, -i, i, i), 4 + i, 4 + i);
    }
    QPainterPath frame;
    frame.addRoundedRect(r, 3, 3);
    p.setPen(QPen(kPrimary.lighter(150), 1));
    p.setBrush(kPaper);
    p.drawPath(frame);
    drawPhoto(p, r.adjusted(7, 7, -7, -7), 1.5);
    p.restore();
}

bool writeSplash(const QString& path)
{
    const QSize size(480, 300);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient background(0, 0, 0, size.height());
    background.setColorAt(0, QColor(0xf8, 0xfb, 0xff));
    background.setColorAt(1, QColor(0xd6, 0xe4, 0xf6));
    p.fillRect(image.rect(), background);

    drawShadowedPhoto(p, { 128, 156 }, { 150, 116 }, -14);
    drawShadowedPhoto(p, { 136, 148 }, { 150, 116 }, 7);
    drawShadowedPhoto(p, { 132, 152 }, { 156, 120 }, -3);

    const qreal textLeft = 262;
    const qreal textWidth = size.width() - textLeft - 24;
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(40);
    while (QFontMetricsF(title).horizontalAdvance(QStringLiteral("Pellucidora")) > textWidth)
        title.setPixelSize(title.pixelSize() - 1);
    p.setFont(title);
    p.setPen(kPrimary);
    const qreal baseline = 150;
    p.drawText(QPointF(textLeft, baseline), QStringLiteral("Pellucidora"));

    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(textLeft + 1, baseline + 12, 46, 4), 2, 2);

    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setPixelSize(18);
    p.setFont(subtitle);
    p.setPen(QColor(0x4a, 0x5d, 0x75));
    p.drawText(QPointF(textLeft, baseline + 44), QStringLiteral("Picture manager"));

    p.setPen(QPen(kPrimary, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    p.end();
    return image.convertToFormat(QImage::Format_RGB32).save(path, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicons RESOURCES-FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "makeicons: cannot make %s/icons\n", argv[1]);
        return 1;
    }

    const std::initializer_list<std::pair<const char*, std::function<void(QPainter&)>>> icons = {
        { "nextImage", nextImage },
        { "previousImage", previousImage },
        { "previousDir", previousDir },
        { "upDir", upDir },
        { "window_fullscreen", windowFullscreen },
        { "editComment", editComment },
        { "removeComments", removeComments },
        { "copyFiles", copyFiles },
        { "moveFiles", moveFiles },
        { "newDir", newDir },
        { "rotate90", rotate90 },
        { "rotate180", rotate180 },
        { "rotate270", rotate270 },
        { "save", save },
        { "slideshow", slideshow },
        { "keywords", keywords },
        { "keywordChecked", keywordChecked },
        { "keywordUncheked", keywordUncheked },
    };
    bool ok = true;
    for (const auto& [name, draw] : icons) {
        const QString path = out.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(name)));
        if (!writeIcon(path, draw)) {
            std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    const QString splash = out.filePath(QStringLiteral("splash_screen.png"));
    if (!writeSplash(splash)) {
        std::fprintf(stderr, "makeicons: cannot write %s\n", qPrintable(splash));
        ok = false;
    }
    return ok ? 0 : 1;
}
