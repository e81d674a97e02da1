#include "platform/ui/View.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Document : public View {
public:
    using View::View;
    bool flipped = false;
    bool isFlipped() const override { return flipped; }
};

class ViewScrollingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setFrameShape(QFrame::NoFrame);
        document = new Document;
        document->resize(1000, 2000);
        area.setWidget(document);
        area.resize(200, 300);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    }

    QScrollArea area;
    Document* document = nullptr;
};

} // namespace

TEST_F(ViewScrollingTest, ScrollPointPutsThePointAtTheBottomLeftOfTheVisibleArea)
{
    EXPECT_EQ(document->enclosingScrollArea(), &area);
    // At first the top-left corner shows: y 1700 … 2000 counted up from the bottom.
    EXPECT_EQ(document->visibleRect(), QRectF(0, 1700, 200, 300));

    document->scrollPoint(QPointF(100, 500));
    EXPECT_EQ(document->visibleRect(), QRectF(100, 500, 200, 300));
    EXPECT_EQ(area.horizontalScrollBar()->value(), 100);
    EXPECT_EQ(area.verticalScrollBar()->value(), 2000 - 500 - 300);

    // The scroll range limits it.
    document->scrollPoint(QPointF(-50, 1900));
    EXPECT_EQ(document->visibleRect(), QRectF(0, 1700, 200, 300));
    document->scrollPoint(QPointF(5000, -10));
    EXPECT_EQ(document->visibleRect(), QRectF(800, 0, 200, 300));

    // A flipped view counts from the top: its point becomes the top-left corner.
    document->flipped = true;
    document->scrollPoint(QPointF(10, 20));
    EXPECT_EQ(document->visibleRect(), QRectF(10, 20, 200, 300));
}

TEST_F(ViewScrollingTest, ViewsOutsideAScrollAreaStayPut)
{
    Document loose;
    loose.resize(50, 40);
    loose.scrollPoint(QPointF(10, 10));
    EXPECT_EQ(loose.enclosingScrollArea(), nullptr);
    EXPECT_EQ(loose.visibleRect(), QRectF(0, 0, 50, 40));

    // A child of the document is clipped by the viewport too.
    Document child(document);
    child.setGeometry(150, 250, 100, 100); // half out to the right and below
    EXPECT_EQ(child.enclosingScrollArea(), &area);
    EXPECT_EQ(child.visibleRect(), QRectF(0, 50, 50, 50));
    child.move(600, 0);
    EXPECT_TRUE(child.visibleRect().isEmpty());
}
