#pragma once

#include "app/saving/ConverterEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class Image;
class QComboBox;
class QLineEdit;
class QSlider;
class QWidget;

// The widgets of a save dialog's accessory, found by their names as a user would find them.
struct SavePanelWidgets {
    explicit SavePanelWidgets(QWidget* accessory);

    QComboBox* format = nullptr;
    QLineEdit* extension = nullptr;
    QComboBox* compression = nullptr;
    QLineEdit* factor = nullptr;
    QSlider* factor2 = nullptr;

    // Picks an item of a popup as the user does (the popup's activated signal).
    static void choose(QComboBox* popup, int index);
    // Types text into a field and leaves it.
    static void type(QLineEdit* field, const QString& text);
};

// A fresh "SavePanelConverterPos" for every test, and a known list of filter-service types:
// PNG and JPEG, and two formats of titles that give no extension.
class SavingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static QStringList knownTypes();
    // The converter entries of the program's Resources/: the PDF converter.
    static std::vector<std::unique_ptr<ConverterEntry>>& installed();
    static QList<ConverterEntry*> pointers(const std::vector<std::unique_ptr<ConverterEntry>>& entries);

    // A folder "<name>.ImageConverter" holding the given description text.
    static QString makeConverterBundle(const QString& folder, const QString& name,
                                       const QByteArray& description);
};

// An image of a grey page of 200 × 100 pixels at 100 dpi and an RGB page of 300 × 600 pixels at
// 150 dpi, page 1 first.
std::shared_ptr<Image> twoPageImage();
