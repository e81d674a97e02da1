#pragma once

#include "app/scanner/GeneralScanController.h"

#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

class RecordingOptionController;

// A small driver in the manner of the real ones: it addresses its target through a real
// SCSIScannerGeneral, decides its model from the product identification and fills modes,
// resolutions and bed; its option panel records what it is told. Models by product name:
//   "FIXED ..."   75 … 600 dpi, only 75, 150, 300, 600
//   "CUSTOM ..."  10 … 1200 dpi, any value (its list 100, 200, 300 is only a suggestion)
//   "PLAIN ..."   50 … 600 dpi, no custom values but no list either
// Modes: "Line Art" (code 0, 1 bit), "Grayscale" (code 2, 8 bits), "Color" (code 5, 24 bits).
// Bed 8.5 × 11.7 inches.
class TestScanController : public GeneralScanController {
    Q_OBJECT
public:
    static constexpr float bedWidth = 8.5f;
    static constexpr float bedHeight = 11.7f;

    // Names of the parts destroyed so far ("scsi", "options"), in order.
    explicit TestScanController(QStringList* destructions = nullptr);
    ~TestScanController() override;

    bool initForTarget(quint8 target) override;
    bool presetScannerType(const QString& product) override;
    QString vendorName() const override { return m_vendor; }
    QString scannerName() const override { return m_product; }
    int bitsPerPixel() const override;
    bool allowsCustomResolution() const override { return m_customResolution; }
    std::optional<QList<int>> resolutionValues() const override { return m_resolutions; }
    // Reads the sense bytes of the failed command and shows their texts; true only for a
    // recovered error, after which the command counts as done.
    bool requestSenseFor(const QString& command) override;

    // TEST UNIT READY, judged.
    bool checkReady();

    // For the tests: the protected state and a way to give the driver an inconsistent mode table.
    int resolutionYValue() const { return resolutionY; }
    void setModeTable(const QStringList& names, const std::vector<int>& codes, int count);
    void dropOptionController()
    {
        m_options = nullptr;
        optionController.reset();
    }
    RecordingOptionController* options() const { return m_options; }

private:
    QString m_vendor;
    QString m_product;
    bool m_customResolution = true;
    std::optional<QList<int>> m_resolutions;
    RecordingOptionController* m_options = nullptr; // owned by the base, as optionController
    QStringList* m_destructions;
};
