/*
 * Sets up the state and test data that the saving tests share. Before each test a stored default
 * is removed and a fixed type list replaces the real one, which comes back afterwards. Panel
 * widgets are found by object name and driven as a user would drive them, signals included.
 * Converter bundles are written as bare descriptions without code, while the installed ones are
 * read once and shared.
 */
#include "SavingFixture.h"

#include "app/saving/FilterServiceTypes.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"
#include "platform/image/Image.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

SavePanelWidgets::SavePanelWidgets(QWidget* accessory)
{
    if (!accessory)
        return;
    format = accessory->findChild<QComboBox*>(QStringLiteral("formatButton"));
    extension = accessory->findChild<QLineEdit*>(QStringLiteral("formatExtensionText"));
    compression = accessory->findChild<QComboBox*>(QStringLiteral("compressionType"));
    factor = accessory->findChild<QLineEdit*>(QStringLiteral("compessionFactor"));
    factor2 = accessory->findChild<QSlider*>(QStringLiteral("compessionFactor2"));
}

// Setting the index from code does not emit activated, which Qt keeps for user choices, so it is
// emitted by hand. A failed ASSERT leaves only this function; the calling test runs on, marked as
// failed.
void SavePanelWidgets::choose(QComboBox* popup, int index)
{
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isEnabled());
    popup->setCurrentIndex(index);
    Q_EMIT popup->activated(index);
}

// setText does not emit editingFinished, so a panel listening for the end of editing needs it sent
// here.
void SavePanelWidgets::type(QLineEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->setText(text);
    Q_EMIT field->editingFinished();
}

void SavingTest::SetUp()
{
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SavePanelConverterPos"));
    FilterServiceTypes::setTypeListForTesting(knownTypes());
}

// The type list is set through a static call and would otherwise stay in force for later tests.
void SavingTest::TearDown()
{
    FilterServiceTypes::setTypeListForTesting(std::nullopt);
}

QStringList SavingTest::knownTypes()
{
    return {QStringLiteral("png"),   QStringLiteral("PNG"),         QStringLiteral("jpeg"),
            QStringLiteral("JPEG"),  QStringLiteral("odd"),         QStringLiteral("Odd Format"),
            QStringLiteral("short"), QStringLiteral("image format")};
}

// Filled on the first call and kept until the process ends, so loaded converters carry over
// between tests.
std::vector<std::unique_ptr<ConverterEntry>>& SavingTest::installed()
{
    static std::vector<std::unique_ptr<ConverterEntry>> entries = ConverterEntry::installedConverters();
    return entries;
}

// The pointers are borrowed: the vector must outlive the list.
QList<ConverterEntry*> SavingTest::pointers(const std::vector<std::unique_ptr<ConverterEntry>>& entries)
{
    QList<ConverterEntry*> list;
    for (const auto& entry : entries)
        list.append(entry.get());
    return list;
}

QString SavingTest::makeConverterBundle(const QString& folder, const QString& name,
                                        const QByteArray& description)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".ImageConverter"));
    QDir().mkpath(path);
    QFile file(QDir(path).filePath(QStringLiteral("ImageConverter.dictionary")));
    if (file.open(QIODevice::WriteOnly))
        file.write(description);
    return path;
}

std::shared_ptr<Image> twoPageImage()
{
    constexpr int greyWidth = 200;
    constexpr int greyHeight = 100;
    constexpr int rgbWidth = 300;
    constexpr int rgbHeight = 600;
    auto grey = BitmapImageRep::create(greyWidth, greyHeight, 8, 1, false, false,
                                       QString(NSCalibratedWhiteColorSpace));
    auto rgb =
        BitmapImageRep::create(rgbWidth, rgbHeight, 8, 3, false, false, QString(NSCalibratedRGBColorSpace));
    if (!grey || !rgb)
        return nullptr;
    for (qsizetype i = 0; i < grey->totalBytes(); ++i)
        grey->bitmapData()[i] = static_cast<unsigned char>(i % 251);
    // Values run from 0 to 252: byte 36 gives 252 and byte 37 wraps to 6. The pattern differs from
    // the grey page's.
    for (qsizetype i = 0; i < rgb->totalBytes(); ++i)
        rgb->bitmapData()[i] = static_cast<unsigned char>((i * 7) % 253);
    grey->setSize(QSizeF(144, 72)); // 100 dpi
    rgb->setSize(QSizeF(144, 288)); // 150 dpi
    auto image = std::make_shared<Image>();
    image->addRepresentation(grey);
    image->addRepresentation(rgb);
    return image;
}
