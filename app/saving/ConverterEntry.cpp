/*
 * Finds image-converter bundles, reads their descriptions and turns an entry into a working
 * converter only when one is asked for. Listing a folder creates an entry per bundle, fills it
 * through initForFile() and drops those with an unsupported version; the class is not looked up at
 * that stage. The accessors read from the dictionary kept by initForFile(), which therefore has to
 * succeed before imageConverter() can find a class name.
 */
#include "app/saving/ConverterEntry.h"

#include "app/foundation/GeneralMethods.h"
#include "app/saving/XLDImageConverter.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "platform/defaults/PropertyList.h"

#include <QDebug>
#include <QDir>
#include <QObject>

namespace {

const QString descriptionFileName = QStringLiteral("ImageConverter.dictionary");
const QString bundleExtension = QStringLiteral("ImageConverter");

// A description value as text; lists and dictionaries have none.
QString textValue(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    // Only a string counts. A value of another type, a number included, reads as missing.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

// Constructor and destructor are defined here because the header only declares XLDImageConverter,
// and the unique_ptr needs the complete class to delete it.
ConverterEntry::ConverterEntry() = default;

ConverterEntry::~ConverterEntry() = default;

bool ConverterEntry::initForFile(const QString& bundlePath)
{
    if (bundlePath.isEmpty())
        return false;
    QString reason;
    const QVariant description =
        PropertyList::readFromFile(QDir(bundlePath).filePath(descriptionFileName), &reason);
    // The reason stays empty when the file was read but holds something else, such as a list; the
    // log line then says so. The members are set only after this check, so a failed call leaves
    // the entry as it was.
    if (description.typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << QStringLiteral("Can't read %1 of %2: %3")
                                    .arg(descriptionFileName, bundlePath,
                                         reason.isEmpty() ? QStringLiteral("not a dictionary") : reason);
        return false;
    }
    dictionary = description.toMap();
    myFilename = bundlePath;
    return true;
}

QString ConverterEntry::name() const
{
    return textValue(dictionary, QStringLiteral("Name"));
}

QString ConverterEntry::extension() const
{
    return textValue(dictionary, QStringLiteral("Extension"));
}

int ConverterEntry::converterVersion() const
{
    return NumberText::leadingInt(textValue(dictionary, QStringLiteral("Version")));
}

XLDImageConverter* ConverterEntry::imageConverter()
{
    // Only success is remembered. After a failure the next call goes through all the steps again
    // and logs again.
    if (converter)
        return converter.get();

    const QString className = textValue(dictionary, QStringLiteral("ClassName"));
    if (className.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Can't read classname in dictionary of %1").arg(name());
        return nullptr;
    }
    Bundle* bundle = Bundle::bundleWithPath(myFilename);
    const BundleClass* cls = bundle ? bundle->classNamed(className) : nullptr;
    if (!cls) {
        qWarning().noquote() << QStringLiteral("Can't locate class %1").arg(className);
        return nullptr;
    }
    // Held as a QObject until its type is known, so the early returns below delete it.
    std::unique_ptr<QObject> object(cls->create());
    if (!object) {
        qWarning().noquote() << QStringLiteral("Can't allocate class %1").arg(className);
        return nullptr;
    }
    auto* typed = qobject_cast<XLDImageConverter*>(object.get());
    if (!typed) {
        qWarning().noquote()
            << QStringLiteral("%1 does not conform to protocol XLDImageConverter").arg(className);
        return nullptr;
    }
    // Ownership moves to the typed pointer only after the cast has succeeded. Releasing earlier
    // would leak an object of the wrong class.
    object.release();
    std::unique_ptr<XLDImageConverter> instance(typed);
    // The instance is stored only after init() agrees. A refused one is deleted on return and
    // converter stays null.
    if (!instance->init()) {
        qWarning().noquote() << QStringLiteral("Can't allocate class %1").arg(className);
        return nullptr;
    }
    converter = std::move(instance);
    return converter.get();
}

std::vector<std::unique_ptr<ConverterEntry>> ConverterEntry::convertersInFolder(const QString& folder)
{
    std::vector<std::unique_ptr<ConverterEntry>> entries;
    const auto files = GeneralMethods::getFilesForPathOfType(folder, bundleExtension);
    if (!files) {
        qWarning().noquote() << "No ImageConverter-bundles found";
        return entries;
    }
    for (auto it = files->constBegin(); it != files->constEnd(); ++it) {
        auto entry = std::make_unique<ConverterEntry>();
        // No log line here, since initForFile() has already written one for an unreadable
        // description.
        if (!entry->initForFile(it.key()))
            continue;
        // A description without a version reads as 0 and is left out here too.
        if (entry->converterVersion() != SupportedVersion) {
            qWarning().noquote() << QStringLiteral("%1 has wrong version : %2 - shoud have : %3")
                                        .arg(entry->name())
                                        .arg(entry->converterVersion())
                                        .arg(SupportedVersion);
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::unique_ptr<ConverterEntry>> ConverterEntry::installedConverters()
{
    const Bundle* main = Bundle::mainBundle();
    // Without a main bundle the list is empty and nothing is logged.
    return main ? convertersInFolder(main->resourcePath()) : std::vector<std::unique_ptr<ConverterEntry>>{};
}
