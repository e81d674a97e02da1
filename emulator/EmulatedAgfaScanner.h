#pragma once

#include "emulator/AgfaScannerModel.h"
#include "emulator/EmulatedDevice.h"

// An AGFA-family flatbed scanner (type 6). Bus file keys besides the common ones:
//   Model                   a model of AgfaScannerModel (default "ARCUS II"); gives the product
//                           identification, the revision and the capabilities in the inquiry data
//   TransparencyAdapter     YES: a transparency adapter is fitted (only on models that take one)
//   TransparencyAdapterOn   YES: the fitted adapter is switched on at power-up
// Vendor defaults to "AGFA"; Product and Revision override the model's.
//
// It answers the generic commands; INQUIRY returns the model's 96-byte record (see
// AgfaScannerModel), cut to the allocation length. The scan commands come later; until then
// they are INVALID COMMAND OPERATION CODE.
class EmulatedAgfaScanner : public EmulatedDevice {
public:
    EmulatedAgfaScanner();

    bool configure(const QVariantMap& description, const QString& folder, QString* reason) override;
    QStringList configurationKeys() const override;

    const AgfaScannerModel& model() const { return *m_model; }
    bool hasTransparencyAdapter() const { return m_transparencyAdapter; }
    bool isTransparencyAdapterOn() const { return m_transparencyAdapterOn; }

    static constexpr int peripheralTypeScanner = 0x06;

protected:
    QByteArray inquiryData() const override;

private:
    const AgfaScannerModel* m_model;
    bool m_transparencyAdapter = false;
    bool m_transparencyAdapterOn = false;
};
