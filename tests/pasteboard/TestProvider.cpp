/*
 * A services provider for tests: each request is first recorded, then an optional one-shot action
 * runs, and only then is the answer made from the behaviour set at that moment. The result goes
 * out through the pasteboard or the error string, and the return value tells success from failure.
 */
#include "tests/pasteboard/TestProvider.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/pasteboard/Pasteboard.h"

#include <utility>

const QString TestProvider::failureText = QStringLiteral("Error: couldn't scan image.");

TestProvider::TestProvider(const QByteArray& tiff) : m_tiff(tiff) {}

TestProvider::~TestProvider() = default;

void TestProvider::setBitmap(std::shared_ptr<BitmapImageRep> bitmap)
{
    m_bitmap = std::move(bitmap);
    // Switches the behaviour as well, so a different one must be set after this call, not before.
    m_behaviour = Behaviour::PutBitmap;
}

bool TestProvider::performService(const QString& message, Pasteboard& pboard, const QString& userData,
                                  QString& error)
{
    m_requests.append({message, userData});
    if (m_whileRunning) {
        // Once only: a nested request must not run the action again.
        auto action = std::move(m_whileRunning);
        // A moved-from std::function has an unspecified state; only this makes the test above
        // false for a nested request.
        m_whileRunning = nullptr;
        action();
    }
    switch (m_behaviour) {
    case Behaviour::PutTiff:
        pboard.declareTypesOwner({Pasteboard::TIFFPboardType}, nullptr);
        return pboard.setDataForType(m_tiff, Pasteboard::TIFFPboardType);
    case Behaviour::PutBitmap:
        pboard.declareTypesOwner({Pasteboard::TIFFPboardType}, nullptr);
        return pboard.setBitmapForType(std::move(m_bitmap), Pasteboard::TIFFPboardType);
    case Behaviour::FailWithText:
        error = failureText;
        return false;
    case Behaviour::FailSilently:
        return false;
    case Behaviour::PutNothing:
        return true;
    }
    return false;
}
