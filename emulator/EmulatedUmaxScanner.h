#pragma once

#include "emulator/EmulatedDevice.h"
#include "emulator/UmaxScannerModel.h"

// A UMAX-family flatbed scanner (type 6). Bus file keys besides the common ones:
//   Model                 a model of UmaxScannerModel (default "Astra 1200S"); gives the product
//                         identification, the revision and the capabilities in the inquiry data
//   TransparencyAdapter   YES: a transparency adapter is fitted (only on models that take one)
// Vendor defaults to "UMAX"; Product and Revision override the model's.
//
// It answers the generic commands; INQUIRY returns the model's record (36, 96 or 148 bytes, see
// UmaxScannerModel), cut to the allocation length. The scan commands come later; until then
// they are INVALID COMMAND OPERATION CODE.
class EmulatedUmaxScanner : public EmulatedDevice {
public:
    EmulatedUmaxScanner();

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) override;
    QStringList configurationKeys() const override;

    const UmaxScannerModel& model() const { return *m_model; }
    bool hasTransparencyAdapter() const { return m_transparencyAdapter; }

    static constexpr int peripheralTypeScanner = 0x06;

protected:
    QByteArray inquiryData() const override;

private:
    const UmaxScannerModel* m_model;
    bool m_transparencyAdapter = false;
};
