/*
 * Records path operators into two parallel buffers, one of operator codes and one of float
 * operands, and replays them as a QPainterPath. beginUserPath empties the buffers, the drawing
 * methods append to them while keeping the current point and bounding box up to date, and
 * endUserPath notes how the path is to be painted. sendUserPath then builds the path and strokes
 * or fills it. Nothing marks where an operator's operands begin, so writer and reader must agree
 * on the count for each code.
 */
#include "app/foundation/UserPath.h"

#include "platform/ui/View.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
// Degrees per radian as the current point of an arc is tracked (not 180 / pi).
constexpr double DegreesPerRadian = 57.3;

// The number of floats painterPath takes from the operand buffer for a code. It must match what
// the recording method appends, or every later operator reads shifted numbers. An unknown code
// gives -1, which ends the replay.
int operandsOf(int op)
{
    switch (op) {
    case UserPath::MoveTo:
    case UserPath::RMoveTo:
    case UserPath::LineTo:
    case UserPath::RLineTo:
        return 2;
    case UserPath::CurveTo:
    case UserPath::RCurveTo:
        return 6;
    case UserPath::Arc:
    case UserPath::ArcN:
    case UserPath::ArcT:
        return 5;
    case UserPath::SetBBox:
    case UserPath::ClosePath:
    case UserPath::UCache:
        return 0;
    default:
        return -1;
    }
}

QPointF onCircle(const QPointF& centre, qreal r, qreal degrees)
{
    const qreal a = qDegreesToRadians(degrees);
    return centre + QPointF(r * std::cos(a), r * std::sin(a));
}

// An arc in y-up coordinates: counter-clockwise (arc) or clockwise (arcn) from angle1 to angle2,
// joined to the current point by a line, or starting the path.
void appendArc(QPainterPath& path, bool hasCurrent, const QPointF& centre, qreal r, qreal angle1,
               qreal angle2, bool clockwise)
{
    // A sweep that already has the right sign is kept, so 0 to 360 counter-clockwise stays a full
    // circle. From 350 to 10 the sweep is -340, which becomes 20 counter-clockwise but stays -340
    // clockwise.
    qreal sweep = angle2 - angle1;
    if (!std::isfinite(sweep) || !std::isfinite(r) || !std::isfinite(centre.x()) ||
        !std::isfinite(centre.y()))
        return;
    // The end angle moves by whole turns until it lies on the arc's side of the start angle.
    if (!clockwise && sweep < 0) {
        sweep = std::fmod(sweep, 360.0);
        if (sweep < 0)
            sweep += 360.0;
    } else if (clockwise && sweep > 0) {
        sweep = std::fmod(sweep, 360.0);
        if (sweep > 0)
            sweep -= 360.0;
    }
    const QPointF start = onCircle(centre, r, angle1);
    if (hasCurrent)
        path.lineTo(start);
    else
        path.moveTo(start);
    // QPainterPath counts angles clockwise in y-up terms (it assumes y down): negate them.
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -angle1, -sweep);
}

// An arc of radius r tangent to the lines p0-p1 and p1-p2, joined to p0 by a line.
void appendTangentArc(QPainterPath& path, const QPointF& p0, const QPointF& p1, const QPointF& p2, qreal r)
{
    const QPointF v1 = p0 - p1;
    const QPointF v2 = p2 - p1;
    const qreal l1 = std::hypot(v1.x(), v1.y());
    const qreal l2 = std::hypot(v2.x(), v2.y());
    // A zero length would divide by zero below. The tests are negated so that NaN, which fails
    // every comparison, also ends in the plain line.
    if (!(l1 > 0) || !(l2 > 0) || !(r > 0)) {
        path.lineTo(p1);
        return;
    }
    const QPointF u1 = v1 / l1;
    const QPointF u2 = v2 / l2;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would give
    // NaN.
    const qreal cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const qreal theta = std::acos(cosTheta);
    const qreal tanHalf = std::tan(theta / 2);
    if (!(tanHalf > 1e-9) || !std::isfinite(r / tanHalf)) { // collinear: no corner to round
        path.lineTo(p1);
        return;
    }
    // The tangent points lie d from the corner along each line, and the centre lies on the
    // bisector. For p0 (0,0), p1 (10,0), p2 (10,10) and r 2, theta is 90 degrees and d is 2, so
    // the arc runs from (8,0) to (10,2) around (8,2).
    const qreal d = r / tanHalf;
    const QPointF t1 = p1 + u1 * d;
    const QPointF t2 = p1 + u2 * d;
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = p1 + bisector * (r / std::sin(theta / 2));
    const qreal a1 = qRadiansToDegrees(std::atan2(t1.y() - centre.y(), t1.x() - centre.x()));
    const qreal a2 = qRadiansToDegrees(std::atan2(t2.y() - centre.y(), t2.x() - centre.x()));
    // Takes the short way round: from 170 to -170 degrees the difference of -340 becomes 20.
    qreal sweep = a2 - a1;
    if (sweep > 180)
        sweep -= 360;
    else if (sweep < -180)
        sweep += 360;
    path.lineTo(t1);
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -a1, -sweep);
}
} // namespace

UserPath::UserPath() : points(std::size_t(InitialMax)), ops(std::size_t(InitialMax / 2 + 2)) {}

UserPath::~UserPath() = default;

// Both sizes derive from max, so the buffers always grow together; resize keeps what is already
// recorded.
void UserPath::growUserPath()
{
    max *= 2;
    points.resize(std::size_t(max));
    ops.resize(std::size_t(max / 2 + 2));
}

// Grows even when the operands would just fit: with max 8 and 6 stored, asking for 2 doubles max
// to 16.
void UserPath::reserveOperands(int count)
{
    if (max <= numberOfPoints + count)
        growUserPath();
}

void UserPath::reserveOp()
{
    // Codes without operands (closepath, addOp) could otherwise fill the code buffer while the
    // operand buffer still has room, and the next operator would write past its end.
    if (numberOfOps >= int(ops.size()))
        growUserPath();
}

void UserPath::appendOp(int op)
{
    ops[std::size_t(numberOfOps++)] = std::uint8_t(op);
}

void UserPath::appendOperand(float value)
{
    points[std::size_t(numberOfPoints++)] = value;
}

// Starts a new recording but keeps the buffers' capacity. The box starts inside out, so the first
// point checked sets all four sides. The cache code, if wanted, comes before the bounding box
// code; neither has operands, as the box itself is held in bbox.
void UserPath::beginUserPath(bool cache)
{
    numberOfPoints = 0;
    numberOfOps = 0;
    cp = {};
    bbox = {1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
    if (cache)
        addOp(UCache);
    addOp(SetBBox);
    opForUserPath = 0;
}

// Only notes the painting operator; nothing is drawn until sendUserPath, which leaves the
// recording in place, so the same path can be sent again.
void UserPath::endUserPath(int op)
{
    opForUserPath = op;
}

void UserPath::checkBoundingBox(float x, float y)
{
    if (x < bbox[0])
        bbox[0] = x;
    if (y < bbox[1])
        bbox[1] = y;
    if (x > bbox[2])
        bbox[2] = x;
    if (y > bbox[3])
        bbox[3] = y;
}

void UserPath::addPts(float x, float y)
{
    reserveOperands(2);
    appendOperand(x);
    appendOperand(y);
}

void UserPath::addOp(int op)
{
    reserveOp();
    appendOp(op);
}

void UserPath::add(int op, float x, float y)
{
    reserveOperands(2);
    reserveOp();
    appendOp(op);
    appendOperand(x);
    appendOperand(y);
    checkBoundingBox(x, y);
}

void UserPath::moveto(float x, float y)
{
    add(MoveTo, x, y);
    cp = {x, y};
}

void UserPath::lineto(float x, float y)
{
    add(LineTo, x, y);
    cp = {x, y};
}

void UserPath::rmoveto(float x, float y)
{
    reserveOperands(2);
    reserveOp();
    appendOp(RMoveTo);
    appendOperand(x);
    appendOperand(y);
    // The operands stay relative in the buffer, but the box needs absolute points, so cp moves
    // first. From (10,10), an offset of (5,-3) checks (15,7).
    cp = {cp.x + x, cp.y + y};
    checkBoundingBox(cp.x, cp.y);
}

void UserPath::rlineto(float x, float y)
{
    reserveOperands(2);
    reserveOp();
    appendOp(RLineTo);
    appendOperand(x);
    appendOperand(y);
    cp = {cp.x + x, cp.y + y};
    checkBoundingBox(cp.x, cp.y);
}

void UserPath::curveto(float x1, float y1, float x2, float y2, float x3, float y3)
{
    // One code stands for all six operands.
    addPts(x1, y1);
    // The first two pairs go in without a code; add then writes the code and the last pair, which
    // keeps the six operands in order.
    addPts(x2, y2);
    add(CurveTo, x3, y3);
    // A Bézier curve stays within the hull of its end and control points, so including the control
    // points makes the box large enough, though often larger than the curve.
    checkBoundingBox(x1, y1);
    checkBoundingBox(x2, y2);
    cp = {x3, y3};
}

void UserPath::rcurveto(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3)
{
    reserveOperands(6);
    reserveOp();
    appendOp(RCurveTo);
    for (float value : {dx1, dy1, dx2, dy2, dx3, dy3})
        appendOperand(value);
    // All three offsets count from the point where the curve starts, not from one another, so cp
    // must not change until the box is done.
    checkBoundingBox(cp.x + dx1, cp.y + dy1);
    checkBoundingBox(cp.x + dx2, cp.y + dy2);
    checkBoundingBox(cp.x + dx3, cp.y + dy3);
    cp = {cp.x + dx3, cp.y + dy3};
}

void UserPath::arc(float x, float y, float r, float angle1, float angle2)
{
    reserveOperands(5);
    reserveOp();
    appendOp(Arc);
    for (float value : {x, y, r, angle1, angle2})
        appendOperand(value);
    // Two opposite corners cover the whole circle, whatever part of it the angles select.
    checkBoundingBox(x + r, y + r);
    checkBoundingBox(x - r, y - r);
    // The arc ends at angle2, and later relative operators count from there.
    cp = {float(x + r * std::cos(angle2 / DegreesPerRadian)),
          float(y + r * std::sin(angle2 / DegreesPerRadian))};
}

void UserPath::arcn(float x, float y, float r, float angle1, float angle2)
{
    reserveOperands(5);
    reserveOp();
    appendOp(ArcN);
    for (float value : {x, y, r, angle1, angle2})
        appendOperand(value);
    checkBoundingBox(x + r, y + r);
    checkBoundingBox(x - r, y - r);
    cp = {float(x + r * std::cos(angle2 / DegreesPerRadian)),
          float(y + r * std::sin(angle2 / DegreesPerRadian))};
}

void UserPath::arct(float x1, float y1, float x2, float y2, float r)
{
    reserveOperands(5);
    reserveOp();
    appendOp(ArcT);
    for (float value : {x1, y1, x2, y2, r})
        appendOperand(value);
    checkBoundingBox(x1, y1);
    checkBoundingBox(x2, y2);
    cp = {x2, y2};
}

void UserPath::closepath()
{
    addOp(ClosePath);
}

// Walks the codes while `at` keeps pace in the operands: SetBBox, MoveTo and CurveTo take 0, 2 and
// 6, leaving `at` at 8. On a mismatch the path built so far is returned.
QPainterPath UserPath::painterPath() const
{
    QPainterPath path;
    bool hasCurrent = false;
    int at = 0;
    for (int i = 0; i < numberOfOps; ++i) {
        const int op = ops[std::size_t(i)];
        const int count = operandsOf(op);
        if (count < 0 || at + count > numberOfPoints)
            break; // a code the builder never writes, or codes and operands out of step
        const float* v = points.data() + at;
        at += count;
        // Before the first point, relative operators count from the origin, matching the cp that
        // beginUserPath sets.
        const QPointF current = hasCurrent ? path.currentPosition() : QPointF();
        switch (op) {
        case MoveTo:
            path.moveTo(v[0], v[1]);
            break;
        case RMoveTo:
            path.moveTo(current + QPointF(v[0], v[1]));
            break;
        case LineTo:
        case RLineTo: {
            const QPointF to = op == LineTo ? QPointF(v[0], v[1]) : current + QPointF(v[0], v[1]);
            if (hasCurrent)
                path.lineTo(to);
            else
                path.moveTo(to);
            break;
        }
        case CurveTo:
        case RCurveTo: {
            const QPointF base = op == CurveTo ? QPointF() : current;
            if (!hasCurrent)
                path.moveTo(current);
            path.cubicTo(base + QPointF(v[0], v[1]), base + QPointF(v[2], v[3]), base + QPointF(v[4], v[5]));
            break;
        }
        case Arc:
        case ArcN:
            appendArc(path, hasCurrent, QPointF(v[0], v[1]), v[2], v[3], v[4], op == ArcN);
            break;
        case ArcT:
            // With no current point the path starts at the corner itself, so the first line has no
            // length and appendTangentArc adds no rounding.
            if (!hasCurrent)
                path.moveTo(v[0], v[1]);
            appendTangentArc(path, path.currentPosition(), QPointF(v[0], v[1]), QPointF(v[2], v[3]), v[4]);
            break;
        case ClosePath:
            if (hasCurrent)
                path.closeSubpath();
            break;
        default: // setbbox, ucache
            break;
        }
        // Asks the path rather than the code, because an arc with non-finite numbers adds nothing
        // and so gives no current point.
        hasCurrent = path.elementCount() > 0;
    }
    return path;
}

bool UserPath::sendUserPath()
{
    // Draws with the view's current painter, and reports false when there is none.
    QPainter* painter = View::currentPainter();
    if (!painter)
        return false;
    return sendUserPath(*painter);
}

bool UserPath::sendUserPath(QPainter& painter)
{
    switch (opForUserPath) {
    case UStroke:
        painter.strokePath(painterPath(), painter.pen());
        return true;
    case UFill:
    case UEOFill: {
        QPainterPath path = painterPath();
        // The two fills differ only where the path overlaps itself: with two nested circles drawn
        // the same way round, winding fills the inner one and odd-even leaves it as a hole.
        path.setFillRule(opForUserPath == UFill ? Qt::WindingFill : Qt::OddEvenFill);
        painter.fillPath(path, painter.brush());
        return true;
    }
    default: // 0: not to be drawn; uappend and others: nothing a painter can do
        return false;
    }
}
