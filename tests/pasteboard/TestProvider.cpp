#include "tests/pasteboard/TestProvider.h"

#include "platform/pasteboard/Pasteboard.h"

const QString TestProvider::failureText = QStringLiteral("Error: couldn't scan image.");

TestProvider::TestProvider(const QByteArray& tiff) : m_tiff(tiff) {}

TestProvider::~TestProvider() = default;

bool TestProvider::performService(const QString& message, Pasteboard& pboard, const QString& userData,
                                  QString& error)
{
    m_requests.append({message, userData});
    if (m_whileRunning) {
        // Once only: a nested request must not run the action again.
        auto action = std::move(m_whileRunning);
        m_whileRunning = nullptr;
        action();
    }
    switch (m_behaviour) {
    case Behaviour::PutTiff:
        pboard.declareTypesOwner({Pasteboard::TIFFPboardType}, nullptr);
        return pboard.setDataForType(m_tiff, Pasteboard::TIFFPboardType);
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
