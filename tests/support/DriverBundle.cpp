/*
 * Finds a bundle by name and makes controllers from its principal class. find() sets the bundle
 * pointer that the other calls rely on; newController() makes the bare object, and controller()
 * and accepts() then initialise it for a target.
 */
#include "tests/support/DriverBundle.h"

#include "app/scanner/GeneralScanController.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

DriverBundle::DriverBundle(const QString& name, const QString& principalClass)
    : m_name(name), m_principalClass(principalClass)
{}

bool DriverBundle::find()
{
    const QString path = Bundle::mainBundle()->pathForResourceOfType(m_name, QStringLiteral("bundle"));
    m_bundle = path.isEmpty() ? nullptr : Bundle::bundleWithPath(path);
    return m_bundle != nullptr;
}

std::unique_ptr<GeneralScanController> DriverBundle::newController() const
{
    // EXPECT does not leave the function, so the null check below is still needed.
    EXPECT_NE(m_bundle, nullptr) << qPrintable(m_name) << ".bundle is not in the program's Resources/";
    if (!m_bundle)
        return nullptr;
    const BundleClass* principal = m_bundle->principalClass();
    EXPECT_NE(principal, nullptr);
    if (!principal)
        return nullptr;
    // A wrong name fails the test, yet the bundle's actual principal class is still created.
    EXPECT_EQ(principal->className(), m_principalClass);
    auto made = m_bundle->createInstance<GeneralScanController>(principal->className());
    EXPECT_NE(made, nullptr);
    return made;
}

std::unique_ptr<GeneralScanController> DriverBundle::controller(int target) const
{
    std::unique_ptr<GeneralScanController> made = newController();
    if (!made)
        return nullptr;
    if (!made->initForTarget(quint8(target))) {
        ADD_FAILURE() << "initForTarget(" << target << ") refused";
        return nullptr;
    }
    return made;
}

bool DriverBundle::accepts(int target) const
{
    // Unlike controller(), a refusal here is a plain false and no test failure; the controller is
    // discarded afterwards.
    std::unique_ptr<GeneralScanController> made = newController();
    return made && made->initForTarget(quint8(target));
}
