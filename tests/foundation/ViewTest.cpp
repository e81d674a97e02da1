/*
 * Checks that View lets a widget work in coordinates with the origin at the bottom-left and y up,
 * while Qt's geometry, grabs and events stay y down. A recording subclass paints a red square on
 * white and notes each rect, painter state and mouse point it is handed. The tests drive it
 * through geometry calls, grabs, the event loop and sent mouse events, then compare its notes and
 * the grabbed pixels with values worked out by hand.
 */
#include "platform/ui/View.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Fills a 10 x 10 square at its origin and writes down what it is told.
class SquareView : public View {
public:
    using View::View;
    bool flipped = false;
    std::vector<QRectF> drawn;
    // In order of arrival: 'd' for a press, 'g' for a drag, 'u' for a release, with the point as
    // the view was given it.
    std::vector<std::pair<char, QPointF>> mouse;
    bool focusWasSet = false;

    bool isFlipped() const override { return flipped; }

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override
    {
        drawn.push_back(rect);
        // Has to be sampled here, during the draw: afterwards both the focus view and the current
        // painter are expected to be null again.
        focusWasSet = View::focusView() == this && View::currentPainter() == &painter;
        painter.fillRect(bounds(), Qt::white);
        painter.fillRect(QRectF(0, 0, 10, 10), Qt::red);
    }
    void mouseDown(QMouseEvent*, const QPointF& at) override { mouse.emplace_back('d', at); }
    void mouseDragged(QMouseEvent*, const QPointF& at) override { mouse.emplace_back('g', at); }
    void mouseUp(QMouseEvent*, const QPointF& at) override { mouse.emplace_back('u', at); }
};

bool isRed(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 0, 0);
}

} // namespace

TEST(ViewTest, FrameIsCountedUpFromTheSuperviewsBottom)
{
    QWidget super;
    super.resize(200, 100);
    SquareView view(&super);
    view.setGeometry(10, 20, 100, 50);
    // Superview height less widget top less widget height: 100 - 20 - 50 = 30.
    EXPECT_EQ(view.frame(), QRectF(10, 30, 100, 50));
    EXPECT_EQ(view.bounds(), QRectF(0, 0, 100, 50));

    view.setFrame(QRectF(5, 0, 40, 30));
    // The same sum backwards: 100 - 0 - 30 = 70.
    EXPECT_EQ(view.geometry(), QRect(5, 70, 40, 30));
    // The view is now 30 high, so widget y 0 becomes 30, and a rect from 0 to 5 has its top edge
    // at 30 - 5 = 25.
    EXPECT_EQ(view.convertFromWidget(QPointF(3, 0)), QPointF(3, 30));
    EXPECT_EQ(view.convertRectToWidget(QRectF(0, 0, 10, 5)), QRectF(0, 25, 10, 5));
}

TEST(ViewTest, DrawingHasItsOriginAtTheBottomLeft)
{
    SquareView view;
    view.resize(40, 30);
    QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Rows 0 to 9 counted up are image rows 29 down to 20 in a 30-pixel view, so row 19 is the
    // first one above the square.
    EXPECT_TRUE(isRed(image, 0, 29));
    EXPECT_TRUE(isRed(image, 9, 20));
    EXPECT_FALSE(isRed(image, 9, 19));
    EXPECT_FALSE(isRed(image, 0, 0));
    ASSERT_FALSE(view.drawn.empty());
    EXPECT_EQ(view.drawn.back(), QRectF(0, 0, 40, 30));
    EXPECT_TRUE(view.focusWasSet);
    EXPECT_EQ(View::currentPainter(), nullptr);
    EXPECT_EQ(View::focusView(), nullptr);

    view.flipped = true;
    image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(isRed(image, 0, 0));
    EXPECT_FALSE(isRed(image, 0, 29));
}

TEST(ViewTest, DisplayDrawsAtOnce)
{
    SquareView view;
    view.resize(40, 30);
    view.show();
    // Lets the paints caused by show() happen first, so that they are not counted as draws made by
    // display().
    QCoreApplication::processEvents();
    const std::size_t before = view.drawn.size();
    view.display();
    EXPECT_EQ(view.drawn.size(), before + 1);
    view.setNeedsDisplayInRect(QRectF(0, 0, 10, 10));
    EXPECT_EQ(view.drawn.size(), before + 1) << "setNeedsDisplay waits for the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(view.drawn.size(), before + 2);
    EXPECT_EQ(view.drawn.back(), QRectF(0, 0, 10, 10)) << "the area asked for, y up";
}

TEST(ViewTest, MouseLocationsAreYUp)
{
    SquareView view;
    view.resize(40, 30);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(5, 10));
    // The button is NoButton because a move changes none; the held left button in the next
    // argument is what makes it a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(6, 0), view.mapToGlobal(QPointF(6, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drag);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(7, 29));
    ASSERT_EQ(view.mouse.size(), 3u);
    // Each y is taken from the height of 30: 30 - 10 = 20, 30 - 0 = 30, 30 - 29 = 1.
    EXPECT_EQ(view.mouse[0], std::make_pair('d', QPointF(5, 20)));
    EXPECT_EQ(view.mouse[1], std::make_pair('g', QPointF(6, 30)));
    EXPECT_EQ(view.mouse[2], std::make_pair('u', QPointF(7, 1)));
}
