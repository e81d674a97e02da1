/*
 * Stores the declared types with their data, as bytes or as a bitmap, and mirrors the general
 * pasteboard to the desktop clipboard. Types must be declared before data is set. On the general
 * pasteboard each accepted change publishes a new mime object with a new stamp, and reads compare
 * stamps to choose between the members here and whatever the clipboard now shows.
 */
#include "platform/pasteboard/Pasteboard.h"

#include "platform/image/BitmapImageRep.h"
#include "platform/pasteboard/PasteboardMimeData.h"
#include "platform/pasteboard/ServiceNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const QString Pasteboard::TIFFPboardType = ServiceNames::tiffType();

namespace {

QClipboard* desktopClipboard()
{
    // A missing application or one without a GUI fails the cast, so QGuiApplication::clipboard()
    // is not called then.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

} // namespace

Pasteboard::Pasteboard() = default;

Pasteboard::Pasteboard(bool general) : m_general(general) {}

Pasteboard::~Pasteboard() = default;

Pasteboard* Pasteboard::generalPasteboard()
{
    if (!desktopClipboard())
        return nullptr;
    static Pasteboard general(true);
    return &general;
}

void Pasteboard::declareTypesOwner(const QStringList& types, QObject* owner)
{
    m_types.clear();
    for (const QString& type : types) {
        if (!type.isEmpty() && !m_types.contains(type))
            m_types.append(type);
    }
    m_data.clear();
    m_bitmaps.clear();
    m_owner = owner;
    // Published even though no data is there yet, so the clipboard already shows the new types and
    // this pasteboard counts as its holder.
    if (m_general)
        publish();
}

bool Pasteboard::setDataForType(const QByteArray& data, const QString& type)
{
    // Forgetting empties m_types, so the check below refuses the data until types are declared
    // again.
    if (m_general && !holdsClipboard())
        forgetDeclaration();
    if (!m_types.contains(type))
        return false;
    // dataForType() looks for a bitmap first, so one left here would hide the new bytes.
    m_bitmaps.remove(type);
    m_data.insert(type, data);
    if (m_general)
        publish();
    return true;
}

bool Pasteboard::setBitmapForType(std::shared_ptr<BitmapImageRep> bitmap, const QString& type)
{
    if (!bitmap)
        return false;
    if (m_general) {
        const QByteArray tiff = bitmap->TIFFRepresentation();
        return !tiff.isEmpty() && setDataForType(tiff, type);
    }
    if (!m_types.contains(type))
        return false;
    m_data.remove(type);
    m_bitmaps.insert(type, std::move(bitmap));
    return true;
}

std::shared_ptr<BitmapImageRep> Pasteboard::takeBitmapForType(const QString& type)
{
    // The type itself stays declared, so data can be set for it again.
    return m_bitmaps.take(type);
}

QByteArray Pasteboard::dataForType(const QString& type) const
{
    if (m_general && !holdsClipboard()) {
        QClipboard* clipboard = desktopClipboard();
        const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
        return mime && mime->hasFormat(type) ? mime->data(type) : QByteArray();
    }
    if (!m_types.contains(type))
        return {};
    // The TIFF is made anew on each call and not kept.
    if (const auto bitmap = m_bitmaps.value(type))
        return bitmap->TIFFRepresentation();
    return m_data.value(type);
}

QStringList Pasteboard::types() const
{
    if (m_general && !holdsClipboard()) {
        QClipboard* clipboard = desktopClipboard();
        const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
        return mime ? mime->formats() : QStringList();
    }
    return m_types;
}

QObject* Pasteboard::owner() const
{
    if (m_general && !holdsClipboard())
        return nullptr;
    return m_owner;
}

bool Pasteboard::holdsClipboard() const
{
    QClipboard* clipboard = desktopClipboard();
    if (!m_published || !clipboard)
        return false;
    // The cast fails for another program's data, and the stamp tells the latest publication from
    // an earlier one.
    const auto* mime = qobject_cast<const PasteboardMimeData*>(clipboard->mimeData());
    return mime && mime->stamp() == m_published;
}

void Pasteboard::forgetDeclaration()
{
    m_published = 0;
    m_types.clear();
    m_data.clear();
    m_bitmaps.clear();
    m_owner = nullptr;
}

// A fresh object each time, so that clipboard managers and other programs hear of the new data.
void Pasteboard::publish()
{
    QClipboard* clipboard = desktopClipboard();
    if (!clipboard)
        return;
    static quint64 lastStamp = 0;
    // Set before the clipboard changes, so that a read made during setMimeData() already compares
    // against the new stamp.
    m_published = ++lastStamp;
    // The clipboard takes ownership of the object, so it is not deleted here.
    clipboard->setMimeData(new PasteboardMimeData(m_types, m_data, m_published));
}
