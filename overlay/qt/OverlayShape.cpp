#include "varelo/overlay/OverlayShape.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <unordered_set>

namespace varelo {
namespace {

constexpr double half = 0.5;

QPointF flip(Point p, const OverlayScene& s) {
    return {p.x, s.root.height - p.y};
}

QRegion disc(QPointF centre, double radius) {
    const int r = int(std::ceil(radius));
    return {QRect(int(std::lround(centre.x())) - r, int(std::lround(centre.y())) - r, 2 * r, 2 * r),
            QRegion::Ellipse};
}

// The area of a path stroked with round caps and joins.
QRegion stroked(const QPainterPath& path, double width) {
    const QRectF bounds = path.boundingRect();
    if (bounds.width() < 0.01 && bounds.height() < 0.01) {
        return disc(path.currentPosition(), width / 2);  // a dot
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return QRegion(stroker.createStroke(path).toFillPolygon().toPolygon(), Qt::WindingFill);
}

// One element of a stroke's path, from where the element before it ended.
// A stroke is the union of its elements, each with round caps: the same as
// the whole path with round joins.
QRegion element(const PenStroke& stroke, std::size_t index, const OverlayScene& s) {
    const Path& path = stroke.path();
    QPainterPath piece(flip(path[index - 1].to, s));
    const PathElement& e = path[index];
    if (e.kind == PathElement::Kind::quad) {
        piece.quadTo(flip(e.control, s), flip(e.to, s));
    } else {
        piece.lineTo(flip(e.to, s));
    }
    return stroked(piece, stroke.lineWidth());
}

bool counts(const Opacity& opacity) {
    return opacity.shown() >= half;
}

}  // namespace

QRegion OverlayShape::region(const OverlayScene& s) {
    QRegion region;
    if (counts(s.blank.opacity)) {
        return QRect(0, 0, int(std::ceil(s.root.width)), int(std::ceil(s.root.height)));
    }

    std::unordered_set<const PenStroke*> present;
    for (const auto& stroke : s.pen.strokes) {
        present.insert(stroke.get());
        const Path& path = stroke->path();
        if (!counts(stroke->opacity) || path.size() < 2) {
            continue;
        }
        // Every element but the last is final: the next point turns only
        // the closing line into a curve.
        StrokeShape& shape = strokes_[stroke.get()];
        for (; shape.settledElements + 1 < path.size() - 1; ++shape.settledElements) {
            shape.settled += element(*stroke, shape.settledElements + 1, s);
        }
        region += shape.settled;
        region += element(*stroke, path.size() - 1, s);
    }
    std::erase_if(strokes_, [&](const auto& entry) { return !present.contains(entry.first); });

    if (counts(s.spotlight.opacity)) {
        const QPointF c = flip(s.spotlight.centre, s);
        const double hole = s.spotlight.geometry.holeRadius;
        region += disc(c, hole + 2 * pointer::spotlightEdgeBand) - disc(c, hole);
    }
    if (counts(s.lens.opacity) && s.lens.diameter > 0) {
        region += disc(flip(s.lens.centre, s), s.lens.diameter / 2);
    }
    if (counts(s.trail.opacity) && s.trail.path.size() >= 2) {
        QPainterPath path(flip(s.trail.path[0], s));
        for (std::size_t i = 1; i < s.trail.path.size(); ++i) {
            path.lineTo(flip(s.trail.path[i], s));
        }
        region += stroked(path, s.trail.style.lineWidth);
    }
    if (counts(s.dot.opacity)) {
        region += disc(flip(s.dot.centre, s), s.dot.geometry.radius);
    }
    return region;
}

}  // namespace varelo
