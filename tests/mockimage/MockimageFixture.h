#pragma once

#include "app/scanner/GeneralScanController.h"
#include "platform/image/BitmapImageRep.h"
#include "tests/support/DriverCalls.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class OptionController;

// Loads Mockimage.bundle from the program's Resources/ and makes its classes through the
// bundle's class table, as the start-up does. The bundle's own operations are reached through
// the meta-object system: the test links only the program library, never the bundle.
class MockimageFixture : public ::testing::Test, public DriverCalls {
protected:
    void SetUp() override;
    void TearDown() override;

    // A DummyScanController after initForTarget(42); null (with a test failure) when it cannot be had.
    std::unique_ptr<GeneralScanController> makeScanController();
    // A DummyOptionController of its own.
    std::unique_ptr<OptionController> makeOptionController();
    // The option controller a scan controller owns.
    static QObject* optionsOf(GeneralScanController* controller);

    // A stage of DummyScanController by name ("scaleToResolution", ...).
    static std::shared_ptr<BitmapImageRep> runStage(QObject* controller, const char* stage,
                                                    const std::shared_ptr<BitmapImageRep>& rep);
    static std::shared_ptr<BitmapImageRep> dummyRep(QObject* options);
    static QString stringOf(QObject* object, const char* operation);
    static void callWithSender(QObject* object, const char* operation, QObject* sender)
    {
        send(object, operation, sender);
    }

    // A meshed RGB bitmap whose pixel (x, y) is pixel(x, y), with the given size in points.
    static std::shared_ptr<BitmapImageRep> rgbImage(int width, int height, QSizeF points,
                                                    const std::function<QRgb(int, int)>& pixel);
    // The pixel of a meshed RGB bitmap.
    static QRgb rgbAt(const BitmapImageRep& rep, int x, int y);
    // A TIFF file in the temporary folder.
    QString writeTiff(const QString& name, const BitmapImageRep& rep);

    QTemporaryDir files;
    qint64 savedPollInterval = 0;

public:
    // Posts a press of the space bar to the running progress panel, as the window system would.
    static void postStop(BarController* bar);
};
