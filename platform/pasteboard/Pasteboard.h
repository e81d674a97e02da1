#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class BitmapImageRep;
class QObject;

// A pasteboard: a set of declared types with the data given for each. The general pasteboard is the
// desktop clipboard (QClipboard): its types are MIME types, TIFF being "image/tiff". A private
// pasteboard lives in memory only, for example the one a service request carries.
//
// Declaring types empties the pasteboard and announces them; data can then be put for the declared
// types only. Once another program (or code of this one) takes the clipboard, the general
// pasteboard answers that owner's types and data and refuses data for the types it had declared.
// Main thread only.
class Pasteboard {
public:
    static const QString TIFFPboardType;

    // The desktop clipboard; null without a QGuiApplication.
    static Pasteboard* generalPasteboard();

    // A private pasteboard, empty.
    Pasteboard();
    ~Pasteboard();

    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // Empties the pasteboard and announces `types` (duplicates dropped, order kept). `owner` is
    // only remembered: data is always given with setDataForType().
    void declareTypesOwner(const QStringList& types, QObject* owner);
    // False for a type that is not declared (or no longer: the clipboard went to someone else).
    bool setDataForType(const QByteArray& data, const QString& type);
    // The data for `type` is the bitmap's TIFF (uncompressed). A private pasteboard keeps the
    // bitmap and makes the TIFF only when it is asked for, so that a service reply can stream it
    // to the caller without a second copy of the picture; the general pasteboard makes it at once.
    // False for a type that is not declared, or when the TIFF cannot be made.
    bool setBitmapForType(std::shared_ptr<BitmapImageRep> bitmap, const QString& type);
    // The bitmap given for `type`, handed over: the pasteboard holds no data for the type after it.
    // Null when the type's data was given as bytes.
    std::shared_ptr<BitmapImageRep> takeBitmapForType(const QString& type);
    // Empty when the type is not there or has no data yet.
    QByteArray dataForType(const QString& type) const;
    QStringList types() const;

    // The owner named by the last declaration, while this pasteboard still holds its types.
    QObject* owner() const;
    bool isGeneral() const { return m_general; }

private:
    explicit Pasteboard(bool general);

    // The general pasteboard holds its declared types while the clipboard shows what it put there.
    bool holdsClipboard() const;
    void forgetDeclaration();
    void publish();

    bool m_general = false;
    // Stamp of what this pasteboard last put on the clipboard; 0 for nothing. A stamp, not the
    // object's address: a later object of someone else's may come to lie at the same address.
    quint64 m_published = 0;
    QStringList m_types;
    QHash<QString, QByteArray> m_data;
    // Data given as a bitmap whose TIFF is not made yet (private pasteboards only).
    QHash<QString, std::shared_ptr<BitmapImageRep>> m_bitmaps;
    QPointer<QObject> m_owner;
};
