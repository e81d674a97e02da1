/*
 * Moves sheets from the tray to the glass and then out, where they are only counted. Scanning and
 * loading check for a jam or open cover before drawing a sheet. An empty optional means success;
 * otherwise it holds the sense to report. A jam is armed when its sheet is drawn and strikes when
 * that sheet is moved.
 */
#include "emulator/UmaxFeeder.h"

void UmaxFeeder::setTray(std::vector<Sheet> sheets)
{
    m_tray.assign(sheets.begin(), sheets.end());
}

void UmaxFeeder::setCoverOpen(bool open)
{
    m_coverOpen = open;
    if (open && m_jammed) {
        m_glass.reset();
        m_jammed = false;
    }
}

SenseData UmaxFeeder::emptySense()
{
    return SenseData(SenseData::NotReady, MediumNotPresent);
}

SenseData UmaxFeeder::coverOpenSense()
{
    return SenseData(SenseData::NotReady, CoverOpen);
}

SenseData UmaxFeeder::jamSense()
{
    return SenseData(SenseData::MediumError, DocumentJam);
}

std::optional<SenseData> UmaxFeeder::refusal() const
{
    if (m_jammed)
        return jamSense();
    if (m_coverOpen)
        return coverOpenSense();
    return std::nullopt;
}

std::optional<SenseData> UmaxFeeder::drawIn()
{
    if (m_tray.empty())
        return emptySense();
    m_glass = m_tray.front();
    m_tray.pop_front();
    ++m_drawn;
    // The count runs on across setTray calls. With m_jamAt 2 the second sheet drawn is armed; 0
    // arms none.
    m_jamPending = m_jamAt > 0 && m_drawn == m_jamAt;
    return std::nullopt;
}

std::optional<SenseData> UmaxFeeder::sheetForScan(const BedPicture** sheet)
{
    *sheet = nullptr;
    if (auto refused = refusal())
        return refused;
    if (!m_glass) {
        if (auto refused = drawIn())
            return refused;
    }
    *sheet = m_glass.get();
    return std::nullopt;
}

std::optional<SenseData> UmaxFeeder::load()
{
    if (auto refused = refusal())
        return refused;
    if (m_glass)
        return std::nullopt;
    return drawIn();
}

std::optional<SenseData> UmaxFeeder::unload()
{
    if (!m_glass)
        return std::nullopt;
    // Must come before refusal(), which would report the jam again and leave the sheet stuck.
    if (m_jammed) {
        // The rollers pull the stuck sheet out to the output tray.
        m_glass.reset();
        m_jammed = false;
        ++m_putOut;
        return std::nullopt;
    }
    if (auto refused = refusal())
        return refused;
    // A sheet no pass has moved jams here and stays on the glass; the next unload ejects it.
    if (auto jam = moveSheet())
        return jam;
    m_glass.reset();
    ++m_putOut;
    return std::nullopt;
}

std::optional<SenseData> UmaxFeeder::moveSheet()
{
    if (!m_jamPending)
        return std::nullopt;
    m_jamPending = false;
    m_jammed = true;
    return jamSense();
}
