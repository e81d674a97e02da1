// The adapter switch in the running program: the start-up loads the real driver for the
// emulated scanner, and "Yes" on the switch has the main window clear its selection.
#include "app/shell/AppController.h"
#include "platform/app/Application.h"
#include "tests/krenn-options/KrennOptionsFixture.h"

#include <QRadioButton>

class KrennOptionStartupTest : public KrennOptionsFixture {
protected:
    void TearDown() override
    {
        if (Application* app = Application::shared())
            app->setDelegate(nullptr);
        KrennOptionsFixture::TearDown();
        Application::resetSharedForTesting();
    }
};

// "No" keeps the selection; "Yes" switches the bed to the adapter's area and the main window's
// clearSelection makes that whole area the scan area, however small the selection was.
TEST_F(KrennOptionStartupTest, AdapterSwitchClearsTheMainWindowSelection)
{
    ASSERT_TRUE(useScanner(QStringLiteral("Astra 1200S"),
                           {{QStringLiteral("TransparencyAdapter"), QStringLiteral("YES")}}));
    Application::resetSharedForTesting();
    Application* app = Application::shared();
    ASSERT_NE(app, nullptr);
    AppController controller(0);
    app->setDelegate(&controller);
    app->setFilesToOpen({});
    app->finishLaunching();
    EXPECT_EQ(alerts.count(), 0);

    GeneralScanController* c = controller.scanController();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->vendorName(), QStringLiteral("UMAX"));
    if (!controller.mainWindowController()) {
        app->setDelegate(nullptr);
        GTEST_SKIP() << "this program has no main window controller yet";
    }

    QRectF area(1.0, 1.5, 2.0, 3.0);
    c->setScanWindowRect(area);
    auto* adapter = control<QRadioButton>(*c, "radioAdapter");
    ASSERT_NE(adapter, nullptr);

    alerts.answer(AlertAlternateReturn);
    adapter->click();
    EXPECT_EQ(alerts.count(), 1);
    EXPECT_EQ(c->scanWindowRect(), area);

    alerts.answer(AlertDefaultReturn);
    adapter->click();
    EXPECT_EQ(alerts.count(), 2);
    const QRectF cleared = c->scanWindowRect();
    EXPECT_EQ(cleared.topLeft(), QPointF(0, 0));
    EXPECT_NEAR(cleared.width(), 6.30, 1e-4);
    EXPECT_NEAR(cleared.height(), 8.80, 1e-4);
    EXPECT_EQ(alerts.unanswered(), 0);
    app->setDelegate(nullptr);
}
