#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class EmulatedBus;

// Emulated buses of one host adapter, made from the same description a bus file holds, for the
// tests that set their devices up in code.
class OneAdapterBus {
public:
    // A device entry: `type` (UmaxScanner, AgfaScanner, ...) and `model` at `target`; `extra`
    // adds keys or replaces them.
    static QVariantMap device(const QString& type, int target, const QString& model, const QVariantMap& extra = {});
    // Adapter 0, named `name`, holding `devices`; relative paths in them are taken from `folder`.
    // Null (and a test failure naming the reason) when the emulator refuses the description.
    static std::unique_ptr<EmulatedBus> make(const QString& name, const QVariantList& devices,
                                             const QString& folder);
};
