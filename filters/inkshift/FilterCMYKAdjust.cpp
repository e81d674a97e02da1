#include "filters/inkshift/FilterCMYKAdjust.h"

#include "platform/image/BitmapImageRep.h"

#include <algorithm>
#include <cstring>
#include <vector>

FilterCMYKAdjust::FilterCMYKAdjust()
{
    for (int i = 0; i < 512; ++i)
        rangeCheckLut[size_t(i)] = uint8_t(std::min(i, 255));
    createLuts();
}

FilterCMYKAdjust::~FilterCMYKAdjust() = default;

void FilterCMYKAdjust::setValueCyanMagentaYellowBlack(float cyan, float magenta, float yellow, float black)
{
    filterValC = cyan;
    filterValM = magenta;
    filterValY = yellow;
    filterValK = black;
}

void FilterCMYKAdjust::createLuts()
{
    const float values[4] = {filterValC, filterValM, filterValY, filterValK};
    for (int ink = 0; ink < 4; ++ink) {
        const int offset = int((values[ink] - 0.5f) * 127.0f); // truncated toward zero
        for (int k = 0; k < 256; ++k)
            eightBitLut[size_t(ink)][size_t(k)] = uint8_t(std::clamp(k + offset, 0, 255));
    }
}

std::shared_ptr<BitmapImageRep> FilterCMYKAdjust::filterRep(const BitmapImageRep* rep)
{
    if (!rep)
        return nullptr;
    const int code = rep->bitsPerSample() * rep->samplesPerPixel();
    // Only 8-bit samples: 3 × 8 and 4 × 8 (never, say, 24 one-bit samples).
    if (rep->bitsPerSample() != 8 || (code != 24 && code != 32))
        return nullptr;
    std::shared_ptr<BitmapImageRep> result =
        BitmapImageRep::create(rep->pixelsWide(), rep->pixelsHigh(), 8, rep->samplesPerPixel(), rep->hasAlpha(),
                               rep->isPlanar(), rep->colorSpaceName(), rep->bytesPerRow(), rep->bitsPerPixel());
    if (!result)
        return nullptr;
    setAssociatedAlpha(rep->hasAlpha());
    if (!convertData(rep->bitmapData(), result->bitmapData(), rep->pixelsWide(), rep->pixelsHigh(),
                     rep->isPlanar() ? code + 1 : code, rep->bytesPerRow()))
        return nullptr;
    result->setSize(rep->size());
    return result;
}

namespace {
// The whole way back from one ink amount, for every black amount: entry (k << 8) | v of an ink's
// plane is 255 − range[ink[v] + black[k]], so a pixel costs three look-ups instead of seven.
constexpr size_t foldedPlane = 256 * 256;

std::vector<uint8_t> foldTables(const std::array<std::array<uint8_t, 256>, 4>& inks, const std::array<uint8_t, 512>& range)
{
    std::vector<uint8_t> folded(3 * foldedPlane);
    for (size_t ink = 0; ink < 3; ++ink)
        for (size_t k = 0; k < 256; ++k) {
            uint8_t* row = folded.data() + ink * foldedPlane + (k << 8);
            const unsigned kk = inks[3][k];
            for (size_t v = 0; v < 256; ++v)
                row[v] = uint8_t(255 - range[inks[ink][v] + kk]);
        }
    return folded;
}

struct Inks {
    const uint8_t* folded;

    inline void shift(unsigned r, unsigned g, unsigned b, uint8_t& outR, uint8_t& outG, uint8_t& outB) const
    {
        unsigned c = 255 - r, m = 255 - g, y = 255 - b;
        const unsigned k = std::min(c, std::min(m, y));
        const uint8_t* row = folded + (k << 8);
        outR = row[c - k];
        outG = row[foldedPlane + (m - k)];
        outB = row[2 * foldedPlane + (y - k)];
    }

    // A premultiplied pixel: the straight colour is shifted and premultiplied again.
    inline void shiftAssociated(unsigned r, unsigned g, unsigned b, unsigned a, uint8_t& outR, uint8_t& outG,
                                uint8_t& outB) const
    {
        if (a == 255) {
            shift(r, g, b, outR, outG, outB);
            return;
        }
        if (a == 0) {
            outR = outG = outB = 0;
            return;
        }
        auto straight = [a](unsigned v) { return std::min(255u, (v * 255 + a / 2) / a); };
        auto associate = [a](unsigned v) { return uint8_t((v * a + 127) / 255); };
        uint8_t sr, sg, sb;
        shift(straight(r), straight(g), straight(b), sr, sg, sb);
        outR = associate(sr);
        outG = associate(sg);
        outB = associate(sb);
    }
};
} // namespace

bool FilterCMYKAdjust::convertData(const unsigned char* src, unsigned char* dst, int width, int height, int code,
                                   int bytesPerRow)
{
    if (code != 24 && code != 25 && code != 32 && code != 33)
        return false;
    const int samplesPerRow = code == 24 || code == 32 ? width * (code / 8) : width;
    if (!src || !dst || width < 0 || height < 0 || bytesPerRow < samplesPerRow)
        return false;
    createLuts();
    const std::vector<uint8_t> folded = foldTables(eightBitLut, rangeCheckLut);
    const Inks inks{folded.data()};
    const bool alpha = associatedAlpha && (code == 32 || code == 33);
    const qsizetype plane = qsizetype(bytesPerRow) * height;

    if (code == 25 || code == 33) {
        const int planes = code == 25 ? 3 : 4;
        const bool ok = runBands(height, qsizetype(bytesPerRow) * planes, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const qsizetype row = qsizetype(y) * bytesPerRow;
                const unsigned char* sr = src + row;
                const unsigned char* sg = sr + plane;
                const unsigned char* sb = sg + plane;
                unsigned char* dr = dst + row;
                unsigned char* dg = dr + plane;
                unsigned char* db = dg + plane;
                if (alpha) {
                    const unsigned char* sa = sb + plane;
                    for (int x = 0; x < width; ++x)
                        inks.shiftAssociated(sr[x], sg[x], sb[x], sa[x], dr[x], dg[x], db[x]);
                } else {
                    for (int x = 0; x < width; ++x)
                        inks.shift(sr[x], sg[x], sb[x], dr[x], dg[x], db[x]);
                }
                // The padding after the last pixel keeps what the source had.
                const size_t rest = size_t(bytesPerRow - width);
                std::memcpy(dr + width, sr + width, rest);
                std::memcpy(dg + width, sg + width, rest);
                std::memcpy(db + width, sb + width, rest);
            }
        });
        if (!ok)
            return false;
        if (code == 33)
            std::memcpy(dst + 3 * plane, src + 3 * plane, size_t(plane));
        return true;
    }

    const int samples = code / 8;
    const int used = width * samples;
    return runBands(height, bytesPerRow, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const unsigned char* s = src + qsizetype(y) * bytesPerRow;
            unsigned char* d = dst + qsizetype(y) * bytesPerRow;
            if (samples == 3) {
                for (int i = 0; i < used; i += 3)
                    inks.shift(s[i], s[i + 1], s[i + 2], d[i], d[i + 1], d[i + 2]);
            } else if (alpha) {
                for (int i = 0; i < used; i += 4) {
                    inks.shiftAssociated(s[i], s[i + 1], s[i + 2], s[i + 3], d[i], d[i + 1], d[i + 2]);
                    d[i + 3] = s[i + 3];
                }
            } else {
                for (int i = 0; i < used; i += 4) {
                    inks.shift(s[i], s[i + 1], s[i + 2], d[i], d[i + 1], d[i + 2]);
                    d[i + 3] = s[i + 3];
                }
            }
            std::memcpy(d + used, s + used, size_t(bytesPerRow - used));
        }
    });
}
