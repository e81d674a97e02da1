#pragma once

#include <QByteArray>

// A TrueType font whose one used glyph draws nothing: the font of the invisible text layer, so
// that no viewer has to look for a font it does not have. Every glyph is half an em wide (500 of
// 1000 units); ascent 800, descent -200. Glyph 0 (.notdef) is a plain box, glyph 1 is empty.
class GlyphlessFont {
public:
    static constexpr int UnitsPerEm = 1000;
    static constexpr int Advance = 500;
    static constexpr int Ascent = 800;
    static constexpr int Descent = -200;

    // The font file, tables in tag order, with its checksums.
    static QByteArray trueTypeData();
};
