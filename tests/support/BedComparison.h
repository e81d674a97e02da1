#pragma once

#include <QImage>
#include <QString>
#include <memory>

class BedPicture;

// A scan set against the picture on the emulated scanner's bed: each scan pixel against the bed
// pixel under its centre (white beyond the picture). The scanner keeps whole base pixels, so a
// scan pixel may lie up to `tolerance` bed pixels from where a uniform scale puts it: only pixels
// whose bed surroundings are flat that far are compared (0: every pixel).
class BedComparison {
public:
    struct Counts {
        int compared = 0;
        int dark = 0;     // compared pixels whose bed grey is below darkLevel
        int coloured = 0; // compared pixels whose bed colour is not a grey
        int wrong = 0;
    };
    static constexpr int darkLevel = 64;
    // Wrong pixels beyond these many are counted, not told.
    static constexpr int maxReported = 5;

    BedComparison();
    ~BedComparison();

    // The bed picture from its file; false with the reason.
    bool load(const QString& path, QString* reason);
    const BedPicture* bed() const { return m_bed.get(); }

    // A scan taken at `dpi` from `originX`, `originY` (inches) against the bed: colour scans by
    // their RGB, grey ones by their grey value. Each wrong pixel is a test failure.
    Counts compare(const QImage& scanned, double originX, double originY, int dpi, bool colour,
                   int tolerance) const;

    // The grey value the scanners make of a colour.
    static int greyOf(QRgb rgb);

private:
    QRgb bedRgb(int x, int y) const;

    std::unique_ptr<BedPicture> m_bed;
};
