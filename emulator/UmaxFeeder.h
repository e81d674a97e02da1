#pragma once

#include "emulator/BedPicture.h"
#include "emulator/SenseData.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// The automatic document feeder of a UMAX-family scanner: a tray of sheets, the glass a sheet is
// drawn onto for scanning, and the output tray it is put out to. A sheet is drawn in by a SCAN
// from the feeder when the glass is bare, or by OBJECT POSITION load; it stays on the glass for
// every pass until OBJECT POSITION unload puts it out (the carriage going home does that on these
// scanners).
//
// What it refuses, with the sense these scanners give:
//   tray empty     NOT READY, MEDIUM NOT PRESENT (3A/00)
//   cover open     NOT READY, ADF COVER OPEN (vendor code 89/00)
//   paper jam      MEDIUM ERROR, DOCUMENT JAM ERROR FOR ADF (vendor code 89/02): the jamming sheet
//                  is drawn in, then sticks once it is moved (the first data of its pass, or
//                  putting it out); the feeder stays jammed until the sheet leaves the paper path:
//                  an unload ejects it, or the user opens the cover and takes it out. Then the
//                  feeder goes on with the sheets left in the tray
class UmaxFeeder {
public:
    using Sheet = std::shared_ptr<const BedPicture>;

    void setTray(std::vector<Sheet> sheets);
    // The user opens or closes the cover. With it open the paper path can be reached: a stuck
    // sheet is taken out.
    void setCoverOpen(bool open);
    // The n-th sheet drawn in (1-based) jams; 0: none does.
    void setJamAt(int sheet) { m_jamAt = sheet; }

    // The sheet a SCAN from the feeder scans: the one on the glass, else the next one drawn in.
    std::optional<SenseData> sheetForScan(const BedPicture** sheet);
    // OBJECT POSITION load: the next sheet onto the glass; nothing when one lies there already.
    std::optional<SenseData> load();
    // OBJECT POSITION unload: the sheet on the glass (if any) to the output tray; a stuck sheet is
    // ejected, which clears the jam.
    std::optional<SenseData> unload();
    // The pass of the sheet on the glass moves it: a jamming sheet sticks now. The jam's sense, or
    // nothing when the sheet goes through.
    std::optional<SenseData> moveSheet();

    int sheetsInTray() const { return int(m_tray.size()); }
    bool hasSheetOnGlass() const { return bool(m_glass); }
    int sheetsDrawn() const { return m_drawn; }
    int sheetsPutOut() const { return m_putOut; }
    bool isJammed() const { return m_jammed; }
    bool isCoverOpen() const { return m_coverOpen; }

    static SenseData emptySense();
    static SenseData coverOpenSense();
    static SenseData jamSense();

    // The scanners' own additional sense codes of the feeder.
    static constexpr SenseData::Code MediumNotPresent{0x3A, 0x00};
    static constexpr SenseData::Code CoverOpen{0x89, 0x00};
    static constexpr SenseData::Code DocumentJam{0x89, 0x02};

private:
    std::optional<SenseData> refusal() const;
    std::optional<SenseData> drawIn();

    std::deque<Sheet> m_tray;
    Sheet m_glass;
    bool m_coverOpen = false;
    int m_jamAt = 0;
    int m_drawn = 0;
    int m_putOut = 0;
    bool m_jamPending = false; // the sheet on the glass is the one that jams
    bool m_jammed = false;
};
