// Readiness, the faults the bus file injects, and the shipped bus files, on the emulated
// AGFA-family scanners.

#include "AgfaFixture.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/aspi/AspiLayer.h"

namespace agfa {
namespace {

class AgfaFaultTest : public AgfaTest {};

TEST_F(AgfaFaultTest, ShippedBusFilesOfferTheScanners)
{
    ASSERT_TRUE(useResourceBus("agfa-bus.plist"));
    ASSERT_TRUE(scanner(3));
    EXPECT_EQ(scanner(3)->product(), QStringLiteral("ARCUS II"));
    EXPECT_TRUE(scanner(3)->hasTransparencyAdapter());
    EXPECT_TRUE(scanner(3)->bedPicture());
    EXPECT_TRUE(scanner(3)->transparencyBedPicture());
    AspiLayer::reset();

    ASSERT_TRUE(useResourceBus("umax-agfa-bus.plist"));
    auto* umax = dynamic_cast<EmulatedUmaxScanner*>(m_bus->device(0, 2));
    ASSERT_TRUE(umax);
    EXPECT_EQ(umax->vendor(), QStringLiteral("UMAX"));
    ASSERT_TRUE(scanner(4));
    auto p = probe(4);
    QByteArray data(96, '\0');
    ASSERT_EQ(p->inquiryBytes(data.data(), 96), 96);
    EXPECT_EQ(data.mid(8, 24), QByteArray("AGFA    ARCUS II        "));
}

} // namespace
} // namespace agfa
