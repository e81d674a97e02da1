#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

// The image formats TIFF data can be converted into besides TIFF itself: the everyday formats of
// scans among those Qt's image writers offer (PNG, JPEG, WebP where Qt has the plug-in, BMP,
// PNM), once each. The type list holds two entries per format, its writer name ("png") and then
// its title ("PNG"), so titles stand at the odd positions 1, 3, 5, ... and a position names one
// format for good within a run. TIFF is left out: the program writes it itself.
class FilterServiceTypes {
public:
    FilterServiceTypes() = delete;

    static QStringList typeList();

    // The file name extensions of the format at position index of typeList() (either of its two
    // entries), the usual one first ("jpg", "jpeg"). A format of a list set by a test that is
    // none of the known ones takes the last word of a title "image format <extension>"; empty
    // when there is none either.
    static QStringList extensionsForType(int index);

    // The first page of tiffData in the format at position index of typeList() (either of its two
    // entries). Empty for an unknown position, data that is no readable TIFF, or a failed write.
    // PNM is written as the kind the page needs: bitmap (1-bit), greymap (grey) or pixmap.
    static QByteArray dataForTypeAtIndex(const QByteArray& tiffData, int index);

    // Tests: a type list of their own instead of the writers' (std::nullopt: back to those).
    static void setTypeListForTesting(const std::optional<QStringList>& types);
};
