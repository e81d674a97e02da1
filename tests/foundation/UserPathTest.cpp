/*
 * Exercises UserPath through its whole cycle: beginUserPath resets it, operators append codes and
 * operands while the current point and bounding box follow along, endUserPath sets the action, and
 * sendUserPath draws. The first tests read the recorded buffers and derived values directly. The
 * later ones draw into a white image, or into a view, and look at single pixels. The path outlives
 * its drawing, so it can be sent again or ended with another action.
 */
#include "app/foundation/UserPath.h"

#include "platform/ui/View.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Copies the codes, so a whole sequence can be compared at once and the result stays valid when
// the path grows or is begun again.
std::vector<int> codesOf(const UserPath& path)
{
    return std::vector<int>(path.opCodes(), path.opCodes() + path.opCount());
}

std::vector<float> operandsOf(const UserPath& path)
{
    return std::vector<float>(path.operands(), path.operands() + path.operandCount());
}

QImage whiteImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

bool isBlack(const QImage& image, int x, int y)
{
    // Exact black only: a pixel that is partly covered and blended to gray counts as not black.
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

// A right triangle: (5, 5) to (35, 5) to (35, 35) and closed back to (5, 5).
void triangle(UserPath& path, int action)
{
    path.beginUserPath(false);
    path.moveto(5, 5);
    path.rlineto(30, 0);
    path.rlineto(0, 30);
    path.closepath();
    path.endUserPath(action);
}

// Strokes a path into the current view while it draws.
class PathView : public View {
public:
    UserPath path;
    // Carries the result out of drawRect to the test. It starts as false, so a view that never
    // draws fails as well.
    bool sent = false;

protected:
    void drawRect(QPainter& painter, const QRectF&) override
    {
        painter.fillRect(bounds(), Qt::white);
        painter.setPen(QPen(Qt::black, 1));
        // Without a painter argument the path goes to the view that is drawing at the moment, so
        // this call only works from inside drawRect. The pen has to be set before it.
        sent = path.sendUserPath();
    }
};

} // namespace

TEST(UserPathTest, ANewBuilderAndTheCachingCodes)
{
    UserPath path;
    EXPECT_EQ(path.capacity(), 32);
    EXPECT_EQ(path.opCapacity(), 18);
    EXPECT_FALSE(path.isSynchronous());

    struct Case {
        bool cache;
        std::vector<int> codes;
    };
    // Caching puts code 11 in front of code 0. Code 0 is present from the start, yet no operand is
    // counted for it.
    for (const Case& c : {Case{true, {11, 0}}, Case{false, {0}}}) {
        SCOPED_TRACE(c.cache);
        // Dirties the codes, operands, current point, box and action, so the checks below prove
        // that beginUserPath resets each of them.
        path.moveto(1, 1); // left over from an earlier path
        path.endUserPath(UserPath::UStroke);
        path.beginUserPath(c.cache);
        EXPECT_EQ(codesOf(path), c.codes);
        EXPECT_EQ(path.operandCount(), 0);
        EXPECT_EQ(path.action(), 0);
        EXPECT_EQ(path.currentPoint().x, 0.0f);
        // The empty box is inside out, minimum above maximum, so the first point added becomes
        // both corners.
        EXPECT_EQ(path.boundingBox(), (std::array<float, 4>{1e6f, 1e6f, -1e6f, -1e6f}));
    }
}

TEST(UserPathTest, TheSixteenthTwoOperandOperatorDoublesTheBuffers)
{
    UserPath path;
    path.beginUserPath(false);
    // Fifteen operators use 30 of the 32 operand places, so nothing grows yet. The last one stores
    // 14 and -14 at indices 28 and 29.
    for (int i = 0; i < 15; ++i)
        path.lineto(float(i), float(-i));
    EXPECT_EQ(path.operandCount(), 30);
    EXPECT_EQ(path.capacity(), 32);
    EXPECT_EQ(path.opCapacity(), 18);

    // The growth comes when the count reaches the capacity, 30 + 2 = 32, not when it passes it.
    // The code buffer holds half the operand capacity plus 2: 18 for 32, then 34 for 64.
    path.rlineto(1, 1);
    EXPECT_EQ(path.capacity(), 64);
    EXPECT_EQ(path.opCapacity(), 34);
    EXPECT_EQ(path.operandCount(), 32);
    const std::vector<float> operands = operandsOf(path);
    EXPECT_EQ(operands[0], 0.0f);
    EXPECT_EQ(operands[29], -14.0f) << "kept across the growth";
    // Sixteen operators and the leading code 0.
    EXPECT_EQ(codesOf(path).size(), 17u);

    // The buffers are kept for the next path.
    path.beginUserPath(true);
    EXPECT_EQ(path.capacity(), 64);
}

TEST(UserPathTest, CurrentPointAndBoundingBoxOfTheOperators)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the path to
        // build on is passed in.
        void (*build)(UserPath&);
        UserPath::Point cp;
        // In the order minimum x, minimum y, maximum x, maximum y.
        std::array<float, 4> bbox;
        std::vector<int> codes;
        int operands;
    };
    const Case cases[] = {
        {"moveto rmoveto",
         [](UserPath& p) {
             p.moveto(10, 10);
             p.rmoveto(5, -3);
         },
         {15, 7},
         {10, 7, 15, 10},
         {0, 1, 2},
         4},
        {"moveto rcurveto",
         [](UserPath& p) {
             p.moveto(0, 0);
             // All three offset pairs count from the point before the curve. The box takes in the
             // control points, so its top is 2, from (2, 2), although the curve itself stays below
             // that.
             p.rcurveto(1, 1, 2, 2, 3, 0);
         },
         {3, 0},
         {0, 0, 3, 2},
         {0, 1, 6},
         8},
        {"curveto: one code for six operands",
         [](UserPath& p) { p.curveto(1, 5, -2, 3, 4, 0); },
         {4, 0},
         {-2, 0, 4, 5},
         {0, 5},
         6},
        {"arct",
         [](UserPath& p) {
             p.moveto(0, 0);
             // The box covers both given points, and the second one, (10, 10), becomes the current
             // point.
             p.arct(10, 0, 10, 10, 2);
         },
         {10, 10},
         {0, 0, 10, 10},
         {0, 1, 9},
         7},
        {"closepath after moveto",
         [](UserPath& p) {
             p.moveto(2, 3);
             p.closepath();
         },
         {2, 3},
         {2, 3, 2, 3},
         {0, 1, 10},
         2},
    };
    // One path serves all rows, so each row also relies on beginUserPath clearing the one before.
    UserPath path;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path.beginUserPath(false);
        c.build(path);
        EXPECT_EQ(path.currentPoint().x, c.cp.x);
        EXPECT_EQ(path.currentPoint().y, c.cp.y);
        EXPECT_EQ(path.boundingBox(), c.bbox);
        EXPECT_EQ(codesOf(path), c.codes);
        EXPECT_EQ(path.operandCount(), c.operands);
    }
}

TEST(UserPathTest, ArcEndPointUses57Point3DegreesPerRadian)
{
    UserPath path;
    path.beginUserPath(false);
    path.arc(50, 50, 10, 0, 90);
    EXPECT_EQ(path.boundingBox(), (std::array<float, 4>{40, 40, 60, 60}));
    // 90 / 57.3 is 1.570681, a little less than a quarter turn in radians. Its cosine of about
    // 0.000116 times the radius 10 gives 50.0012. The sine is so near 1 that y is exactly 60 as a
    // float. The box above is that of the full circle, not of the quarter drawn.
    EXPECT_NEAR(path.currentPoint().x, 50.0012, 1e-4);
    EXPECT_NE(path.currentPoint().x, 50.0f);
    EXPECT_EQ(path.currentPoint().y, 60.0f);
    EXPECT_EQ(operandsOf(path), (std::vector<float>{50, 50, 10, 0, 90}));

    // Drawn as a true circle, counter-clockwise with y up; arcn goes the other way round.
    const QPainterPath drawn = (path.endUserPath(UserPath::UStroke), path.painterPath());
    EXPECT_NEAR(drawn.elementAt(0).x, 60.0, 1e-9);
    EXPECT_NEAR(drawn.currentPosition().x(), 50.0, 1e-6);
    EXPECT_NEAR(drawn.currentPosition().y(), 60.0, 1e-6);
    EXPECT_NEAR(drawn.pointAtPercent(0.5).y(), 50 + 10 * std::sin(M_PI / 4), 1e-3);

    path.beginUserPath(false);
    // Clockwise from 0 to 90 degrees is the long way, 270 degrees. Halfway lies at -135 degrees,
    // left of and below the centre, which tells it apart from the short arc.
    path.arcn(50, 50, 10, 0, 90);
    const QPainterPath clockwise = path.painterPath();
    EXPECT_NEAR(clockwise.pointAtPercent(0.5).x(), 50 - 10 * std::cos(M_PI / 4), 1e-3);
    EXPECT_NEAR(clockwise.pointAtPercent(0.5).y(), 50 - 10 * std::sin(M_PI / 4), 1e-3);
}

TEST(UserPathTest, ManyCodesWithoutOperandsGrowTheBuffers)
{
    UserPath path;
    path.beginUserPath(true);
    path.moveto(0, 0);
    for (int i = 0; i < 100; ++i)
        path.closepath();
    // Codes 11 and 0, the moveto and 100 closepaths make 103, while the operands stay at 2. Growth
    // therefore can't depend on the operand count alone.
    EXPECT_EQ(path.opCount(), 103);
    EXPECT_GE(path.opCapacity(), 103);
    EXPECT_EQ(path.operandCount(), 2);

    // The code buffer full while the operand buffer has room: the next operator still fits.
    UserPath full;
    full.beginUserPath(false);
    full.moveto(0, 0);
    // Stops with the code buffer exactly full and only 2 of 32 operand places used, so the lineto
    // below has to grow the buffers because of the codes.
    while (full.opCount() < full.opCapacity())
        full.closepath();
    EXPECT_EQ(full.capacity(), 32);
    full.lineto(1, 1);
    EXPECT_LE(full.opCount(), full.opCapacity());
    EXPECT_EQ(full.capacity(), 64);
    EXPECT_EQ(codesOf(full).back(), int(UserPath::LineTo));
    EXPECT_EQ(operandsOf(full), (std::vector<float>{0, 0, 1, 1}));
}

TEST(UserPathTest, APathIsDrawnOnlyWhenEndedWithAnAction)
{
    UserPath path;
    QImage image = whiteImage(40, 40);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    path.beginUserPath(false);
    path.moveto(5, 5);
    path.rlineto(30, 0);
    EXPECT_FALSE(path.sendUserPath(painter)) << "begun, not ended";
    // 0 is also the action after beginUserPath, so ending with it leaves nothing to draw.
    path.endUserPath(0);
    EXPECT_FALSE(path.sendUserPath(painter));
    // The painter open on the image doesn't count here: this form looks for a view.
    EXPECT_FALSE(path.sendUserPath()) << "no view is drawing";
    painter.end();
    EXPECT_EQ(image, whiteImage(40, 40));
}

TEST(UserPathTest, StrokeDrawsTheOutlineWithThePen)
{
    UserPath path;
    triangle(path, UserPath::UStroke);
    QImage image = whiteImage(40, 40);
    {
        // The inner scope ends the painter before any pixel is read.
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        EXPECT_TRUE(path.sendUserPath(painter));
        EXPECT_TRUE(path.sendUserPath(painter)) << "kept until the next beginUserPath";
    }
    EXPECT_TRUE(isBlack(image, 20, 5));   // the first rlineto
    EXPECT_TRUE(isBlack(image, 35, 20));  // the second
    EXPECT_TRUE(isBlack(image, 20, 20));  // closepath back to the start, on the diagonal
    EXPECT_FALSE(isBlack(image, 30, 12)); // inside: a stroke does not fill
    EXPECT_FALSE(isBlack(image, 10, 30)); // outside

    // The same points get a new action without being built again.
    path.endUserPath(UserPath::UFill);
    image = whiteImage(40, 40);
    {
        QPainter painter(&image);
        // With no pen, black inside the triangle can only come from the fill.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        EXPECT_TRUE(path.sendUserPath(painter));
    }
    EXPECT_TRUE(isBlack(image, 30, 12));
    EXPECT_FALSE(isBlack(image, 10, 30));
}

TEST(UserPathTest, SendsIntoTheViewThatIsDrawing)
{
    PathView view;
    view.resize(40, 40);
    triangle(view.path, UserPath::UStroke);
    // grab() runs drawRect before it returns, so both the flag and the image are ready below.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(view.sent);
    // y up: the first side runs along y = 5 from the bottom.
    EXPECT_TRUE(isBlack(image, 20, 39 - 5) || isBlack(image, 20, 40 - 5));
    // Row 5 from the top is where the first side would run if y pointed down, so this catches a
    // view that isn't flipped.
    EXPECT_FALSE(isBlack(image, 20, 5));
}
