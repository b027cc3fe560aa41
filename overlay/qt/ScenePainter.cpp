#include "varelo/overlay/ScenePainter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace varelo {
namespace {

// In shaped mode, what is drawn reaches a pixel past the window's shape, so
// that every pixel the shape lets through is painted.
constexpr double shapedOverdraw = 2;

QColor toQColor(Rgba c, double alphaFactor = 1) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue),
                            float(std::clamp(c.alpha * alphaFactor, 0.0, 1.0)));
}

struct Flip {
    double height;
    QPointF operator()(Point p) const { return {p.x, height - p.y}; }
};

QPen roundPen(QColor color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A disc of the colour blurred outward by about `blur`: the glow of a dot or
// the shadow of the lens, drawn from `inner` (under what covers it) out.
void paintGlow(QPainter& p, QPointF centre, double inner, double blur, QColor color,
               double opacity) {
    const double outer = inner + 2 * blur;
    if (!(outer > 0)) {
        return;
    }
    QRadialGradient g(centre, outer);
    auto at = [&](double distance, double alpha) {
        QColor c = color;
        c.setAlphaF(float(std::clamp(alpha * opacity, 0.0, 1.0)));
        g.setColorAt(std::clamp(distance / outer, 0.0, 1.0), c);
    };
    at(0, 0.5);
    at(inner, 0.5);
    at(inner + 0.5 * blur, 0.16);
    at(inner + blur, 0.03);
    at(outer, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, outer, outer);
}

void paintBlank(QPainter& p, const OverlayScene& s, const QRect& area, OverlayMode mode) {
    const double shown = s.blank.opacity.shown();
    if (shown <= 0 || (mode == OverlayMode::shaped && shown < 0.5)) {
        return;
    }
    p.fillRect(area, toQColor(s.blank.color, mode == OverlayMode::shaped ? 1 : shown));
}

// The elements of a stroke that reach into the area, as one path: a long
// drawing costs only what lies near the area. A stroke with round joins is
// the union of its elements with round caps, so the part drawn within the
// area is the same as the whole stroke's; one path keeps overlapping
// elements from blending twice.
QPainterPath partWithin(const PenStroke& stroke, const QRect& area, Flip flip) {
    const Path& path = stroke.path();
    const double reach = stroke.lineWidth() / 2 + 2 * pointer::strokeShadowRadius + 2;
    const QRectF near = QRectF(area).adjusted(-reach, -reach, reach, reach);
    QPainterPath part;
    bool open = false;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const QPointF from = flip(path[i - 1].to);
        const QPointF to = flip(path[i].to);
        QRectF bounds = QRectF(from, to).normalized();
        if (path[i].kind == PathElement::Kind::quad) {
            bounds |= QRectF(flip(path[i].control), QSizeF(0, 0));
        }
        if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).intersects(near)) {
            open = false;
            continue;
        }
        if (!open) {
            part.moveTo(from);
            open = true;
        }
        if (path[i].kind == PathElement::Kind::quad) {
            part.quadTo(flip(path[i].control), to);
        } else {
            part.lineTo(to);
        }
    }
    return part;
}

void paintStrokes(QPainter& p, const OverlayScene& s, const QRect& area, OverlayMode mode,
                  Flip flip) {
    for (const auto& stroke : s.pen.strokes) {
        const double shown = stroke->opacity.shown();
        if (shown <= 0 || (mode == OverlayMode::shaped && shown < 0.5)) {
            continue;
        }
        if (!ScenePainter::deviceRect(stroke->paintedBounds(), s).intersects(area)) {
            continue;
        }
        const QPainterPath path = partWithin(*stroke, area, flip);
        if (path.isEmpty()) {
            continue;
        }
        const double width = stroke->lineWidth();
        if (mode == OverlayMode::shaped) {
            p.strokePath(path, roundPen(toQColor(stroke->color()), width + 2 * shapedOverdraw));
            continue;
        }
        p.setOpacity(shown);
        // The shadow: black at 0.35, blurred by 2 points, under the line.
        p.strokePath(path, roundPen(QColor::fromRgbF(0, 0, 0, 0.35f * 0.3f),
                                    width + 2 * pointer::strokeShadowRadius));
        p.strokePath(path, roundPen(QColor::fromRgbF(0, 0, 0, 0.35f * 0.4f),
                                    width + pointer::strokeShadowRadius));
        p.strokePath(path, roundPen(toQColor(stroke->color()), width));
        p.setOpacity(1);
    }
}

void paintSpotlight(QPainter& p, const OverlayScene& s, const QRect& area, OverlayMode mode,
                    Flip flip) {
    const double shown = s.spotlight.opacity.shown();
    if (shown <= 0) {
        return;
    }
    const auto& g = s.spotlight.geometry;
    const QPointF centre = flip(s.spotlight.centre);
    if (mode == OverlayMode::shaped) {
        // Nothing can be dimmed: the edge of the lit circle is drawn
        // instead, light inside dark, so one of them stands out on any slide.
        if (shown >= 0.5) {
            const double band = pointer::spotlightEdgeBand;
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(24, 24, 24), 2 * band + 2 * shapedOverdraw));
            p.drawEllipse(centre, g.holeRadius + band, g.holeRadius + band);
            // From the overdraw inside the hole to the dark ring.
            p.setPen(QPen(Qt::white, band + shapedOverdraw));
            const double light = g.holeRadius + (band - shapedOverdraw) / 2;
            p.drawEllipse(centre, light, light);
        }
        return;
    }
    const double half = g.side / 2;
    const double rim = g.stops[2].location * half;
    p.setOpacity(shown);
    p.setPen(Qt::NoPen);
    QRadialGradient gradient(centre, std::max(rim, 1e-6));
    gradient.setColorAt(0, toQColor(g.stops[0].color));
    gradient.setColorAt(rim > 0 ? g.stops[1].location / g.stops[2].location : 0,
                        toQColor(g.stops[1].color));
    gradient.setColorAt(1, toQColor(g.stops[2].color));
    // Beyond the rim the layer is plain dimming: fill it as such, and keep
    // the gradient to the square around the hole.
    const QRectF hole(centre.x() - rim, centre.y() - rim, 2 * rim, 2 * rim);
    const QRect holeArea = hole.toAlignedRect() & area;
    if (!holeArea.isEmpty()) {
        p.fillRect(holeArea, gradient);
    }
    const QColor dim = toQColor(g.stops[3].color);
    QRegion outside(area);
    outside -= holeArea;
    for (const QRect& r : outside) {
        p.fillRect(r, dim);
    }
    p.setOpacity(1);
}

// Draws the part of the frame the contents rectangle names, stretched over
// the target. Only that part is read: its pixels are copied with their
// fourth byte made opaque, since a capture leaves it undefined.
void paintContents(QPainter& p, const CapturedFrame& frame, const Rect& contents,
                   const QRectF& target) {
    const double sx = contents.x * frame.width;
    const double sy = contents.y * frame.height;
    const double sw = contents.width * frame.width;
    const double sh = contents.height * frame.height;
    if (!(sw > 0) || !(sh > 0)) {
        return;
    }
    const QRect source =
        QRectF(sx, sy, sw, sh).toAlignedRect() & QRect(0, 0, frame.width, frame.height);
    if (source.isEmpty()) {
        return;
    }
    QImage part(source.size(), QImage::Format_RGB32);
    for (int row = 0; row < source.height(); ++row) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(
                             frame.pixels + std::size_t(source.y() + row) * frame.stride) +
                         source.x();
        auto* out = reinterpret_cast<std::uint32_t*>(part.scanLine(row));
        for (int col = 0; col < source.width(); ++col) {
            out[col] = in[col] | 0xff000000u;
        }
    }
    const double scaleX = target.width() / sw;
    const double scaleY = target.height() / sh;
    const QRectF placed(target.x() + (source.x() - sx) * scaleX,
                        target.y() + (source.y() - sy) * scaleY, source.width() * scaleX,
                        source.height() * scaleY);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(placed, part);
}

void paintLens(QPainter& p, const OverlayScene& s, OverlayMode mode, Flip flip) {
    const double shown = s.lens.opacity.shown();
    if (shown <= 0 || (mode == OverlayMode::shaped && shown < 0.5)) {
        return;
    }
    const QPointF centre = flip(s.lens.centre);
    const double radius = s.lens.diameter / 2;
    if (!(radius > 0)) {
        return;
    }
    const double reach = radius + (mode == OverlayMode::shaped ? shapedOverdraw : 0);
    if (mode == OverlayMode::translucent) {
        p.setOpacity(shown);
        paintGlow(p, centre, radius, pointer::lensShadowRadius, Qt::black,
                  pointer::lensShadowOpacity);
    }
    const QRectF target(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach);
    p.save();
    QPainterPath circle;
    circle.addEllipse(target);
    p.setClipPath(circle, Qt::IntersectClip);
    p.fillRect(target, toQColor(pointer::lensBackground));
    if (const auto& frame = s.lens.frame; frame && frame->pixels) {
        paintContents(p, *frame, s.lens.contentsRect,
                      QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    }
    p.restore();
    // The border lies inside the lens's edge.
    const double border = pointer::lensBorderWidth;
    p.setPen(QPen(toQColor(pointer::lensBorderColor, mode == OverlayMode::shaped ? 1 / 0.9 : 1),
                  border + (mode == OverlayMode::shaped ? shapedOverdraw : 0)));
    p.setBrush(Qt::NoBrush);
    const double r = radius - border / 2 + (mode == OverlayMode::shaped ? shapedOverdraw / 2 : 0);
    p.drawEllipse(centre, r, r);
    p.setOpacity(1);
}

void paintTrail(QPainter& p, const OverlayScene& s, OverlayMode mode, Flip flip) {
    const double shown = s.trail.opacity.shown();
    const auto& points = s.trail.path;
    if (shown <= 0 || points.size() < 2 || (mode == OverlayMode::shaped && shown < 0.5)) {
        return;
    }
    QPainterPath path(flip(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) {
        path.lineTo(flip(points[i]));
    }
    const auto& style = s.trail.style;
    if (mode == OverlayMode::shaped) {
        p.strokePath(path, roundPen(toQColor(style.stroke.withAlpha(1)),
                                    style.lineWidth + 2 * shapedOverdraw));
        return;
    }
    p.setOpacity(shown);
    // The glow: the shadow colour blurred by r around the line.
    p.strokePath(path,
                 roundPen(toQColor(style.shadow, 0.12), style.lineWidth + 2 * style.shadowRadius));
    p.strokePath(path,
                 roundPen(toQColor(style.shadow, 0.25), style.lineWidth + style.shadowRadius));
    p.strokePath(path, roundPen(toQColor(style.stroke), style.lineWidth));
    p.setOpacity(1);
}

void paintDot(QPainter& p, const OverlayScene& s, OverlayMode mode, Flip flip) {
    const double shown = s.dot.opacity.shown();
    if (shown <= 0 || (mode == OverlayMode::shaped && shown < 0.5)) {
        return;
    }
    const auto& g = s.dot.geometry;
    const QPointF centre = flip(s.dot.centre);
    p.setPen(Qt::NoPen);
    if (mode == OverlayMode::translucent) {
        p.setOpacity(shown);
        paintGlow(p, centre, g.radius, g.shadowRadius, toQColor(g.color), 1);
    }
    const double r = g.radius + (mode == OverlayMode::shaped ? shapedOverdraw : 0);
    p.setBrush(toQColor(g.color));
    p.drawEllipse(centre, r, r);
    if (g.coreColor.alpha > 0) {
        const double core = g.coreSide / 2;
        p.setBrush(toQColor(g.coreColor, mode == OverlayMode::shaped ? 1 / g.coreColor.alpha : 1));
        p.drawEllipse(centre, core, core);
    }
    p.setOpacity(1);
}

}  // namespace

QRect ScenePainter::deviceRect(const Rect& rect, const OverlayScene& scene) {
    if (rect.empty()) {
        return {};
    }
    const double top = scene.root.height - rect.top();
    const int left = int(std::floor(rect.x));
    const int y = int(std::floor(top));
    return {left, y, int(std::ceil(rect.right())) - left, int(std::ceil(top + rect.height)) - y};
}

void ScenePainter::paint(QPainter& painter, const OverlayScene& scene, const QRect& area,
                         OverlayMode mode) {
    const Flip flip{scene.root.height};
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, mode == OverlayMode::translucent);
    // Bottom to top, as the layers are stacked.
    paintBlank(painter, scene, area, mode);
    paintStrokes(painter, scene, area, mode, flip);
    paintSpotlight(painter, scene, area, mode, flip);
    paintLens(painter, scene, mode, flip);
    paintTrail(painter, scene, mode, flip);
    paintDot(painter, scene, mode, flip);
    painter.restore();
}

}  // namespace varelo
