/*
 * Swaps the shared poll interval for 0 and decodes the sample page before each test, then puts the
 * interval back.
 */
#include "tests/krenn/KrennPageTest.h"

#include "app/foundation/BarController.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"

void KrennPageTest::SetUp()
{
    KrennBusTest::SetUp();
    // Saved ahead of the ASSERTs: a failed one leaves SetUp early, yet TearDown still runs and
    // restores this value.
    m_savedPollInterval = BarController::pollInterval();
    BarController::setPollInterval(0);
    pagePath = Bundle::mainBundle()->pathForResourceOfType(QStringLiteral("sample-page"), QStringLiteral("tiff"));
    ASSERT_FALSE(pagePath.isEmpty()) << "sample-page.tiff is not in Resources/";
    const auto pages = BitmapImageRep::imageRepsWithContentsOfFile(pagePath);
    ASSERT_EQ(pages.size(), 1);
    // RGB32 pixels read back with alpha 255, so whole QRgb values can be compared.
    page = pages.first()->toQImage().convertToFormat(QImage::Format_RGB32);
}

void KrennPageTest::TearDown()
{
    BarController::setPollInterval(m_savedPollInterval);
    KrennBusTest::TearDown();
}
