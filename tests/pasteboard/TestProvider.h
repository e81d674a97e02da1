#pragma once

#include "platform/pasteboard/ServicesProvider.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class BitmapImageRep;

// A small real provider: answers every request by putting a known TIFF on the request's
// pasteboard, or fails as told, and records what it was asked.
class TestProvider : public QObject, public ServicesProvider {
    Q_OBJECT
public:
    // PutBitmap hands the bitmap given with setBitmap() over to the pasteboard, once.
    enum class Behaviour { PutTiff, PutBitmap, FailWithText, FailSilently, PutNothing };

    struct Request {
        QString message;
        QString userData;
    };

    explicit TestProvider(const QByteArray& tiff);
    ~TestProvider() override;

    bool performService(const QString& message, Pasteboard& pboard, const QString& userData,
                        QString& error) override;

    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    void setBitmap(std::shared_ptr<BitmapImageRep> bitmap);
    // Called while the service runs, before it answers (a nested request, a wait).
    void setWhileRunning(std::function<void()> action) { m_whileRunning = std::move(action); }
    const QList<Request>& requests() const { return m_requests; }

    static const QString failureText;

private:
    QByteArray m_tiff;
    std::shared_ptr<BitmapImageRep> m_bitmap;
    Behaviour m_behaviour = Behaviour::PutTiff;
    std::function<void()> m_whileRunning;
    QList<Request> m_requests;
};
