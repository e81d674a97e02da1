#pragma once

#include <array>
#include <cstdint>
#include <vector>

class QPainter;
class QPainterPath;

// Collects a user path — operands, operator codes and bounding box — and draws it in one call.
// The operator codes and operand order are those of the binary user path encoding:
//     0 setbbox, 1 moveto, 2 rmoveto, 3 lineto, 4 rlineto, 5 curveto, 6 rcurveto,
//     7 arc, 8 arcn, 9 arct, 10 closepath, 11 ucache.
//
// Use, while a view draws:
//     path.beginUserPath(false);
//     path.moveto(x, y); path.rlineto(dx, 0); path.rlineto(0, dy); path.closepath();
//     path.endUserPath(UserPath::UStroke);
//     path.sendUserPath();              // into View::currentPainter(), or sendUserPath(painter)
// The caller sets the pen (and brush, for the fills) on the painter before sending. A path is
// drawn only after endUserPath() with a non-zero action, and can be drawn again until the next
// beginUserPath().
//
// Memory: operands live in a float buffer of `max` floats, codes in a byte buffer of max / 2 + 2;
// a new builder has max 32. Both grow by doubling `max` only, and are reused from path to path,
// so once large enough drawing a path allocates nothing.
class UserPath {
public:
    // Actions of endUserPath(). 0: the path is not drawn.
    enum Action : int {
        NoAction = 0,
        UAppend = 176, // appends to a current path, which a QPainter has not: draws nothing
        UEOFill = 178,
        UFill = 179,
        UStroke = 183,
    };
    enum Op : std::uint8_t {
        SetBBox = 0,
        MoveTo = 1,
        RMoveTo = 2,
        LineTo = 3,
        RLineTo = 4,
        CurveTo = 5,
        RCurveTo = 6,
        Arc = 7,
        ArcN = 8,
        ArcT = 9,
        ClosePath = 10,
        UCache = 11,
    };
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };

    UserPath();
    ~UserPath();

    void growUserPath();
    void beginUserPath(bool cache);
    void endUserPath(int op);
    // Draws into View::currentPainter(); false when nothing was drawn (no action, no view drawing).
    bool sendUserPath();
    bool sendUserPath(QPainter& painter);
    // The path as it would be drawn (in the coordinates of the operands).
    QPainterPath painterPath() const;

    // Kept for callers that ask for it; drawing into a QPainter is always finished on return.
    void setSynchronous(bool flag) { ping = flag; }
    bool isSynchronous() const { return ping; }

    void checkBoundingBox(float x, float y);
    void addPts(float x, float y);
    void addOp(int op);
    void add(int op, float x, float y);

    void moveto(float x, float y);
    void rmoveto(float x, float y);
    void lineto(float x, float y);
    void rlineto(float x, float y);
    void curveto(float x1, float y1, float x2, float y2, float x3, float y3);
    void rcurveto(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3);
    void arc(float x, float y, float r, float angle1, float angle2);
    void arcn(float x, float y, float r, float angle1, float angle2);
    void arct(float x1, float y1, float x2, float y2, float r);
    void closepath();

    // Read-only views for owners and tests.
    const float* operands() const { return points.data(); }
    int operandCount() const { return numberOfPoints; }
    const std::uint8_t* opCodes() const { return ops.data(); }
    int opCount() const { return numberOfOps; }
    int capacity() const { return max; }
    int opCapacity() const { return int(ops.size()); }
    Point currentPoint() const { return cp; }
    // Lower-left x, lower-left y, upper-right x, upper-right y.
    const std::array<float, 4>& boundingBox() const { return bbox; }
    int action() const { return opForUserPath; }

private:
    static constexpr int InitialMax = 32;

    // Grows once when `count` more operands would not fit.
    void reserveOperands(int count);
    // Grows once when the code buffer is full.
    void reserveOp();
    void appendOp(int op);
    void appendOperand(float value);

    std::vector<float> points; // always `max` floats
    int numberOfPoints = 0;
    std::vector<std::uint8_t> ops; // always max / 2 + 2 bytes
    Point cp;
    int numberOfOps = 0;
    int max = InitialMax;
    std::array<float, 4> bbox{1000000.0f, 1000000.0f, -1000000.0f, -1000000.0f};
    int opForUserPath = 0;
    bool ping = false;
};
