/*
 * Checks how an image window closes, shows its edited mark, snaps to a size and passes on focus
 * and main status. ImageWindowFixture supplies the window with its view and a delegate that
 * records calls, while AlertScript answers alert panels in advance and counts them. An edited
 * window asks before it closes, and saving goes through the delegate; once closed, the window lets
 * go of its delegate.
 */
#include "app/output/RepWindow.h"

#include "ImageWindowFixture.h"
#include "app/output/RepView.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/AlertScript.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<Image> onePage()
{
    return makeImage({makeGreyPage(120, 90)});
}

} // namespace

TEST(RepWindow, CloseCheckOfAnUnsavedImage)
{
    struct Case {
        const char* name;
        int answer;
        bool saveSucceeds;
        bool closes;
        int saves;
    };
    // The default answer is Save, the only one that calls the delegate's save; the window then
    // closes only if saving worked. The alternate answer closes without saving, the other one
    // keeps the window open.
    for (const Case c : {Case{"save fails or is cancelled", AlertDefaultReturn, false, false, 1},
                         Case{"saved", AlertDefaultReturn, true, true, 1},
                         Case{"don't save", AlertAlternateReturn, false, true, 0},
                         Case{"cancel", AlertOtherReturn, false, false, 0}}) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh window, since a closed one has lost its delegate.
        ImageWindowFixture fixture(onePage());
        RepWindow* window = fixture.window.get();
        window->setDocumentEdited(true);
        fixture.delegate.saveSucceeds = c.saveSucceeds;

        AlertScript alerts({c.answer});
        EXPECT_EQ(window->performClose(), c.closes);
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts.last().message, "Image is unsaved !");
        EXPECT_EQ(alerts.last().defaultButton, "Save");
        EXPECT_EQ(alerts.last().alternateButton, "Don't Save");
        EXPECT_EQ(alerts.last().otherButton, "Cancel");
        EXPECT_EQ(fixture.delegate.saveCalls, c.saves);
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_EQ(fixture.delegate.closedWindows, c.closes ? QList<RepWindow*>{window} : QList<RepWindow*>{});
        EXPECT_EQ(window->delegate(), c.closes ? nullptr : &fixture.delegate);
        if (!c.closes) {
            EXPECT_TRUE(window->isDocumentEdited()) << "the edited mark stays";
        }
    }
}

TEST(RepWindow, ClosesASavedImageWithoutAskingAndAForcedCloseWithoutTelling)
{
    // No answers are scripted, and the count at the end covers both blocks: neither way of closing
    // may ask.
    AlertScript alerts;
    {
        ImageWindowFixture fixture(onePage());
        EXPECT_TRUE(fixture.window->close()); // the close button's way
        EXPECT_EQ(fixture.delegate.closedWindows.size(), 1);
    }
    {
        ImageWindowFixture fixture(onePage());
        fixture.window->setDocumentEdited(true);
        // Even an edited window goes without a question, and the delegate does not hear of it.
        fixture.window->forcedClose();
        EXPECT_FALSE(fixture.window->isVisible());
        EXPECT_TRUE(fixture.delegate.closedWindows.isEmpty());
    }
    EXPECT_EQ(alerts.count(), 0);
}

TEST(RepWindow, ShowsTheEditedMarkInTheTitle)
{
    RepWindow window;
    window.setWindowTitle("Untitled 1");
    // [*] is Qt's placeholder for the modified mark. The window adds it itself, and title() leaves
    // it out.
    EXPECT_EQ(window.windowTitle(), "Untitled 1[*]");
    EXPECT_EQ(window.title(), "Untitled 1");
    window.setDocumentEdited(true);
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_TRUE(window.isDocumentEdited());
    window.setDocumentEdited(false);
    EXPECT_FALSE(window.isDocumentEdited());

    // A name with the placeholder's characters shows them as they are.
    window.setWindowTitle("scan [*] 2.tiff");
    EXPECT_EQ(window.title(), "scan [*] 2.tiff");
}

TEST(RepWindow, SnapsAResizeToTheDelegatesSize)
{
    ImageWindowFixture fixture(onePage());
    RepWindow* window = fixture.window.get();
    window->resize(window->size() + QSize(30, 20));
    EXPECT_TRUE(window->isSnapPending()) << "a resize waits to settle";

    fixture.delegate.snapTo = QSizeF(350, 260);
    const QSizeF proposed(window->frameGeometry().size());
    // Called directly, the snap need not wait for the resize to settle. The delegate gets the
    // frame size, decoration included, along with the held keys, and its answer of 350 × 260 is
    // applied to the frame as well.
    window->snapToDelegateSize(Qt::ShiftModifier);
    EXPECT_FALSE(window->isSnapPending());
    ASSERT_EQ(fixture.delegate.proposedSizes.size(), 1);
    EXPECT_EQ(fixture.delegate.proposedSizes.first(), proposed);
    EXPECT_EQ(fixture.delegate.heldModifiers.first(), Qt::ShiftModifier);
    EXPECT_EQ(window->frameGeometry().size(), QSize(350, 260));
    EXPECT_FALSE(window->isSnapPending()) << "its own resize does not snap again";
}

TEST(RepWindow, HandsFocusToTheViewAndTellsWhenItBecomesMain)
{
    ImageWindowFixture fixture(onePage());
    fixture.window->activateWindow();
    // Activation comes from the window system later on, so the test has to wait before it looks at
    // the delegate.
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.window.get()));
    EXPECT_GE(fixture.delegate.becameMainCalls, 1);
    EXPECT_TRUE(fixture.window->becomeFirstResponder());
    EXPECT_TRUE(fixture.view->hasFocus());
}
