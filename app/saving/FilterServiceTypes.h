#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

// The image formats TIFF data can be converted into besides TIFF itself: those Qt's image writers
// offer. The type list holds two entries per format, its writer name ("png") and then its title
// ("image format png"), so titles stand at the odd positions 1, 3, 5, ... and a position names
// one format for good within a run. TIFF is left out: the program writes it itself.
class FilterServiceTypes {
public:
    FilterServiceTypes() = delete;

    static QStringList typeList();

    // The first page of tiffData in the format at position index of typeList() (either of its two
    // entries). Empty for an unknown position, data that is no readable TIFF, or a failed write.
    static QByteArray dataForTypeAtIndex(const QByteArray& tiffData, int index);

    // Tests: a type list of their own instead of the writers' (std::nullopt: back to those).
    static void setTypeListForTesting(const std::optional<QStringList>& types);

    static constexpr const char* TitlePrefix = "image format ";
};
