/*
 * Builds the nested maps of a bus description and has the emulator turn them into a bus; device()
 * makes the entries that make() hangs under its single adapter.
 */
#include "tests/support/OneAdapterBus.h"

#include "emulator/EmulatedBus.h"

#include <gtest/gtest.h>

QVariantMap OneAdapterBus::device(const QString& type, int target, const QString& model, const QVariantMap& extra)
{
    // The target is stored as text: 5 becomes "5".
    QVariantMap entry{{QStringLiteral("Target"), QString::number(target)},
                      {QStringLiteral("Type"), type},
                      {QStringLiteral("Model"), model}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

std::unique_ptr<EmulatedBus> OneAdapterBus::make(const QString& name, const QVariantList& devices,
                                                 const QString& folder)
{
    const QVariantMap adapter{{QStringLiteral("Name"), name}, {QStringLiteral("Devices"), devices}};
    const QVariantMap description{{QStringLiteral("Adapters"), QVariantList{adapter}}};
    QString reason;
    std::unique_ptr<EmulatedBus> bus = EmulatedBus::fromDescription(description, folder, &reason);
    // EXPECT records the failure but still returns, so the caller must cope with a null bus.
    EXPECT_TRUE(bus) << qPrintable(reason);
    return bus;
}
