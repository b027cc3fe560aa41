/*
 * Draws the program's icons in code. glyph works in a 24 x 24 coordinate box and appIconPixmap in
 * a 64 x 64 one; both take a transparent pixmap from canvas and scale the painter, so the same
 * coordinates serve any size. appIcon and trayIcon gather several sizes in one QIcon, from which
 * Qt picks a fitting one.
 */
#include "varelo/ui/Glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace varelo::ui {
namespace {

// Paints in a 24 x 24 box scaled to the pixmap.
QPixmap canvas(int size, qreal pixelRatio) {
    // The pixmap is sized in device pixels: a size of 24 at a ratio of 2 gives 48 x 48 pixels,
    // while the painter still sees 24 x 24 units.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new QPixmap has undefined contents, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The body is 9 wide and starts at left: 7.5 centres it in the box, as 7.5 + 9 + 7.5 = 24, and 12
// makes room for the waves.
void phoneShape(QPainter& p, const QColor& color, qreal left) {
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(left, 3, 9, 18), 2.2, 2.2);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(left + 3.5, 18), QPointF(left + 5.5, 18));
}

void circledDigit(QPainter& p, const QColor& color, int digit) {
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    QFont font = p.font();
    // Pixels here are units of the scaled box, so the digit grows with the glyph: 13 becomes 26 at
    // size 48. A point size would also depend on the screen's resolution.
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QString::number(digit));
}

// Each case sets its own pen and brush, as the painter arrives with defaults. The two tray glyphs
// and the check mark ignore color and use fixed ones.
void paint(QPainter& p, Glyph which, const QColor& color) {
    p.setRenderHint(QPainter::Antialiasing);
    switch (which) {
        case Glyph::trayIdle:
            p.setPen(QPen(QColor(120, 120, 128), 2.2));
            p.setBrush(QColor(250, 250, 250, 200));
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(120, 120, 128));
            p.drawEllipse(QRectF(9, 9, 6, 6));
            break;
        case Glyph::trayConnected:
            p.setPen(Qt::NoPen);
            p.setBrush(accent());
            p.drawEllipse(QRectF(2, 2, 20, 20));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(9, 9, 6, 6));
            break;
        case Glyph::phone:
            phoneShape(p, color, 7.5);
            break;
        case Glyph::phoneWaves:
            // The outer wave's pen stays inside the box's left edge.
            phoneShape(p, color, 12);
            p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
            // runs from 100 to 260 degrees, centred on 180, so it bulges to the left, away from
            // the phone; the outer one, from 110 to 250, does the same.
            p.drawArc(QRectF(4.5, 7, 7, 10), 100 * 16, 160 * 16);
            p.drawArc(QRectF(2, 4, 11, 16), 110 * 16, 140 * 16);
            break;
        case Glyph::play:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(1, 4, 22, 16), 3, 3);
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({QPointF(10, 8), QPointF(16, 12), QPointF(10, 16)}));
            break;
        case Glyph::slides:
            p.setPen(QPen(color, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(6, 3, 16, 12), 2, 2);
            // Without a brush the front slide does not cover the rear one, and both outlines stay
            // visible.
            p.drawRoundedRect(QRectF(2, 9, 16, 12), 2, 2);
            break;
        case Glyph::minusCircle:
            p.setPen(QPen(color, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
            break;
        // The braces give triangle its own scope; without them the later case labels would jump
        // past its initialisation, which C++ rejects.
        case Glyph::warning: {
            QPainterPath triangle;
            triangle.moveTo(12, 2);
            triangle.lineTo(23, 21);
            triangle.lineTo(1, 21);
            triangle.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(triangle);
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 9), QPointF(12, 14));
            // The round cap of the pen turns the point into a dot as wide as the line above it.
            p.drawPoint(QPointF(12, 18));
            break;
        }
        case Glyph::network:
            p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Both arcs share the centre (10, 14), with radii of 9 and 5, and span 45 to 135
            // degrees, the quarter facing up.
            p.drawArc(QRectF(1, 5, 18, 18), 45 * 16, 90 * 16);
            p.drawArc(QRectF(5, 9, 10, 10), 45 * 16, 90 * 16);
            p.drawPoint(QPointF(10, 17));
            p.drawLine(QPointF(20, 6), QPointF(20, 14));
            p.drawPoint(QPointF(20, 19));
            break;
        case Glyph::check:
            p.setPen(Qt::NoPen);
            p.setBrush(green());
            p.drawEllipse(QRectF(1, 1, 22, 22));
            p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
            break;
        case Glyph::step1:
            circledDigit(p, color, 1);
            break;
        case Glyph::step2:
            circledDigit(p, color, 2);
            break;
        case Glyph::step3:
            circledDigit(p, color, 3);
            break;
        case Glyph::step4:
            circledDigit(p, color, 4);
            break;
    }
}

}  // namespace

QPixmap glyph(Glyph which, int size, const QColor& color, qreal pixelRatio) {
    QPixmap pixmap = canvas(size, pixelRatio);
    QPainter p(&pixmap);
    // Dividing by 24.0 keeps the fraction: a size of 16 scales by 0.67, where whole-number
    // division would give 0 and an empty picture.
    p.scale(size / 24.0, size / 24.0);
    paint(p, which, color);
    return pixmap;
}

QPixmap appIconPixmap(int size, qreal pixelRatio) {
    QPixmap pixmap = canvas(size, pixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // A rounded tile, a presentation on it, and the laser dot.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(64, 140, 255));
    tile.setColorAt(1, QColor(30, 86, 214));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(12, 16, 40, 26), 3, 3);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(QRectF(30.5, 42, 3, 8));
    p.drawRoundedRect(QRectF(22, 49, 20, 3), 1.5, 1.5);
    QRadialGradient dot(38, 29, 7);
    dot.setColorAt(0, QColor(255, 59, 48));
    dot.setColorAt(0.45, QColor(255, 59, 48, 220));
    // The rim is the same red at zero alpha, so the dot fades out without a dark edge. The
    // gradient's radius of 7 matches the 14 wide ellipse below.
    dot.setColorAt(1, QColor(255, 59, 48, 0));
    p.setBrush(dot);
    p.drawEllipse(QRectF(31, 22, 14, 14));
    return pixmap;
}

QIcon appIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(appIconPixmap(size));
    }
    return icon;
}

QIcon trayIcon(bool phoneConnected) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        // The invalid colour does no harm, as neither tray glyph reads it.
        icon.addPixmap(
            glyph(phoneConnected ? Glyph::trayConnected : Glyph::trayIdle, size, QColor()));
    }
    return icon;
}

QColor green() {
    return {52, 168, 83};
}

QColor orange() {
    return {230, 120, 0};
}

QColor accent() {
    return {10, 110, 240};
}

}  // namespace varelo::ui
