#pragma once

#include "emulator/UmaxScannerModel.h"
#include "emulator/UmaxWindow.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

// What a UMAX-family scanner's firmware does to the levels of a window before it sends them: the
// option bytes of the window turned into one 256-entry table per colour plane, the line-art
// threshold and the dither pattern. Built once per pass, so a row costs one lookup per sample. In
// a one-pass colour scan each of the three windows sets the table of its own colour.
//
// The bytes are read as fractions f of their range: fine ranges (range code not 0) f = (b - 1) / 254;
// coarse ranges brightness f = (b - 78) / 100, contrast f = (b - 103) / 50, highlight and shadow
// f = b / 50. Levels run 0-255 and every result is rounded to the nearest level and clamped.
//   grey and colour: highlight H = 255 min(f, 1), shadow S = 255 min(f, 1) (0 without a shadow
//                    setting); when H > S, v = (v - S) × 255 / (H - S); else the pair is ignored
//   dither:          contrast a = 2f - 1, v = 128 + (v - 128) × 4^a; then brightness a = 2f - 1,
//                    v = v + 128 a
//   every mode:      the gamma curve: a downloaded curve of the plane when there is one, else
//                    the built-in curve n of the window's gamma byte (1-4, gamma 1.4, 1.8, 2.2,
//                    2.6: v = 255 (v / 255)^(1 / gamma)) on a scanner with gamma curves; any other
//                    byte, or a scanner without curves, leaves v as it is
//   line art:        black where v is below the threshold (the byte itself on fine ranges,
//                    (b - 78) × 255 / 100 on coarse ones)
//   dither:          black where v is below the downloaded 8 × 8 halftone mask, else the built-in
//                    4 × 4 ordered pattern (16 × entry + 8)
class UmaxToneMap {
public:
    // windows: one, or the three of a one-pass colour scan, whose option bytes then set the
    // tables of red, green and blue each. downloadedCurves: empty, one curve for every plane, or
    // three (red, green, blue), each 256 bytes. halftoneMask: empty or 8 × 8 thresholds, row by row.
    UmaxToneMap(const std::vector<UmaxWindow>& windows, const UmaxScannerModel& model, bool gammaCurves,
                bool noShadow, const QByteArray& downloadedCurves, const QByteArray& halftoneMask);

    // Every table maps each level to itself.
    bool isIdentity() const { return m_identity; }
    // The table of a plane (0 red, 1 green, 2 blue); grey uses plane 1's, which is every plane's
    // when the curves are the same.
    const std::uint8_t* table(int plane) const { return m_tables[std::size_t(plane)].data(); }
    const std::uint8_t* greyTable() const { return m_tables[greyPlane].data(); }
    int threshold() const { return m_threshold; }
    // The dither threshold at pixel (x, y) of the pass.
    int ditherLevel(int x, int y) const;
    // The built-in pattern's threshold at pixel (x, y).
    static int builtInDitherLevel(int x, int y);

    static constexpr int levels = 256;
    static constexpr int maskSize = 8;
    static constexpr int curveCount = 4;

private:
    static constexpr std::size_t greyPlane = 1;
    using Table = std::array<std::uint8_t, levels>;

    // The levels, contrast, brightness and built-in curve of one window.
    static Table windowTable(const UmaxWindow& window, const UmaxScannerModel& model, bool gammaCurves,
                             bool noShadow, bool downloaded);

    std::array<std::array<std::uint8_t, levels>, 3> m_tables{};
    bool m_identity = true;
    int m_threshold = 0;
    QByteArray m_mask;
};
