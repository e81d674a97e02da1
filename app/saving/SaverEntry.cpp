/*
 * Represents one saver bundle, from its description file to the live saver object. initForFile
 * must succeed first, as the other methods read the dictionary and path it stores. imageSaver()
 * then loads the bundle's code when first asked and ends in one of two lasting states: a kept
 * converter or a recorded failure.
 */
#include "app/saving/SaverEntry.h"

#include "app/saving/XLDImageSaver.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "platform/defaults/PropertyList.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString descriptionFileName = QStringLiteral("ImageSaver.dictionary");

// A description value as text; lists and dictionaries have none.
QString textValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

SaverEntry::SaverEntry() = default;

SaverEntry::~SaverEntry() = default;

bool SaverEntry::initForFile(const QString& bundlePath)
{
    if (bundlePath.isEmpty())
        return false;
    QString reason;
    const QString file = QDir(bundlePath).filePath(QStringLiteral("Resources/") + descriptionFileName);
    const QVariant description = PropertyList::readFromFile(file, &reason);
    // Catches an unreadable file as well as a value of another type. The fields are set only
    // afterwards, so a failed call leaves them as they were.
    if (description.typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << QStringLiteral("Unable to load ImageSaver.dictionary for %1 (%2)")
                                    .arg(bundlePath, reason.isEmpty() ? QStringLiteral("not a dictionary") : reason);
        return false;
    }
    dictionary = description.toMap();
    myFilename = bundlePath;
    return true;
}

QString SaverEntry::menuName() const
{
    return textValue(dictionary, QStringLiteral("MenuName"));
}

QString SaverEntry::menuShortCut() const
{
    return textValue(dictionary, QStringLiteral("MenuShortCut"));
}

int SaverEntry::saverVersion() const
{
    return NumberText::leadingInt(textValue(dictionary, QStringLiteral("Version")));
}

bool SaverEntry::loadOnStartup() const
{
    return NumberText::leadingInt(textValue(dictionary, QStringLiteral("LoadOnStartup"))) != 0;
}

QString SaverEntry::bundleName() const
{
    // Only the last extension is cut: "My.Tool.ImageSaver" gives "My.Tool".
    return QFileInfo(myFilename).completeBaseName();
}

XLDImageSaver* SaverEntry::fail(const QString& reason)
{
    // The stored reason also stops later attempts, so it must not be empty.
    m_failure = reason;
    qWarning().noquote() << QStringLiteral("%1: %2").arg(myFilename, reason);
    return nullptr;
}

XLDImageSaver* SaverEntry::imageSaver()
{
    if (converter)
        return converter.get();
    // A failure is final for this entry. An entry without a path gives null too, but records no
    // reason.
    if (!m_failure.isEmpty() || myFilename.isEmpty())
        return nullptr;

    const QString named = textValue(dictionary, QStringLiteral("ClassName"));
    // The fallback is only a label for the messages; the lookup below asks for principalClass()
    // when no name is given.
    const QString className = named.isEmpty() ? QStringLiteral("principalClass") : named;
    Bundle* bundle = Bundle::bundleWithPath(myFilename);
    // Loading logs its own reason (outside the allowed folders, no code, code that fails).
    const BundleClass* cls = nullptr;
    // Tested before load(), so that a bundle without an executable file gets a message of its own.
    if (!bundle || !QFileInfo(bundle->executablePath()).isFile())
        return fail(QStringLiteral("Can't locate class %1: the bundle has no code").arg(className));
    if (bundle->load())
        cls = named.isEmpty() ? bundle->principalClass() : bundle->classNamed(named);
    if (!cls)
        return fail(QStringLiteral("Can't locate class %1").arg(className));
    std::unique_ptr<QObject> object(cls->create());
    if (!object)
        return fail(QStringLiteral("Can't allocate class %1").arg(className));
    auto* typed = qobject_cast<XLDImageSaver*>(object.get());
    if (!typed)
        return fail(QStringLiteral("%1 does not conform to protocol XLDImageSaver").arg(cls->className()));
    // Ownership passes to the typed pointer only after the cast has succeeded; until then object
    // deletes the instance on an early return.
    object.release();
    std::unique_ptr<XLDImageSaver> instance(typed);
    if (!instance->init())
        return fail(QStringLiteral("Can't allocate class %1").arg(cls->className()));
    // Kept only after init() has agreed, so a non-null converter is one that has been initialised.
    converter = std::move(instance);
    return converter.get();
}
