/*
 * Turns the option panel's picture into a scan bitmap in three passes driven by scan(), each
 * working on the bitmap the one before returned; the first null ends the work. initForTarget() has
 * to come first: it sets the mode tables, the resolution and the scan area that the passes read,
 * and creates the panel that supplies picture, threshold and inversion. The scan area is in inches
 * and becomes pixels in the second pass, through the same resolutionX and resolutionY the first
 * pass scaled to, so neither may change in between. The progress bar gives each pass about a third
 * of its length.
 */
#include "drivers/mockimage/DummyScanController.h"

#include "drivers/mockimage/DummyOptionController.h"
#include "drivers/mockimage/MockimageResources.h"
#include "drivers/mockimage/RowConverter.h"
#include "platform/app/AlertPanel.h"
#include "platform/image/ColorSpaceNames.h"

#include <QVariantList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float pointsPerInch = 72.0f;
constexpr int rgbBytes = 3;
constexpr int rgbBitsPerSample = 8;
constexpr int greyBitsPerPixel = 8;
constexpr int lineArtBitsPerPixel = 1;
constexpr int colorBitsPerPixel = 24;
constexpr int bitsPerByte = 8;
// The progress bar moves about every tenth of the rows of a stage.
constexpr int progressUpdatesPerStage = 10;
constexpr float stageShare = 1.0f / 3.0f;
constexpr float secondStageEnd = 0.6666f;
constexpr unsigned char allBits = 0xFF;

// trunc() of a value into an int, NaN as 0 and out-of-range values at the ends.
int truncated(double value)
{
    // NaN fails both range tests below and would reach the cast, and casting NaN or an
    // out-of-range double to int is undefined in C++.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Rows between two progress updates.
int progressStep(int rows)
{
    // At least 1, because the callers take a row number modulo this step: 5 rows give 1 instead of
    // a division by zero, 300 rows give 30.
    return std::max(1, rows / progressUpdatesPerStage);
}

// The layout the row loops rely on: three bytes per pixel in one plane, and rows long enough that
// reading 3 × width bytes stays inside them.
bool isMeshedRGB24(const BitmapImageRep& rep)
{
    return rep.bitsPerSample() == rgbBitsPerSample && rep.samplesPerPixel() == rgbBytes && !rep.isPlanar() &&
           !rep.hasAlpha() && rep.pixelsWide() > 0 && rep.pixelsHigh() > 0 &&
           rep.bytesPerRow() >= rgbBytes * rep.pixelsWide();
}

std::shared_ptr<BitmapImageRep> newRGBBitmap(int width, int height)
{
    return BitmapImageRep::create(width, height, rgbBitsPerSample, rgbBytes, false, false,
                                  NSCalibratedRGBColorSpace, 0, rgbBitsPerSample * rgbBytes);
}

} // namespace

DummyScanController::DummyScanController() = default;

DummyScanController::~DummyScanController() = default;

bool DummyScanController::initForTarget(quint8 target)
{
    // The base goes first, and a target it refuses leaves this object without an option
    // controller, on which scan() answers null.
    if (!GeneralScanController::initForTarget(target))
        return false;
    // Fills scanModeValue, which the setScanMode() call further down indexes, so it can't move
    // below that call.
    presetScannerType(scannerName());
    resolutionX = defaultResolution;
    resolutionY = defaultResolution;
    m_scanMode = 0;
    m_scanWindowRect = QRectF(0.0, 0.0, bedWidth, bedHeight);
    optionController = std::make_unique<DummyOptionController>();
    optionController->setScanMode(scanModeValue[std::size_t(m_scanMode)]);
    return true;
}

bool DummyScanController::presetScannerType(const QString& product)
{
    // There is one fixed bed, so the product name has no influence on the limits set here.
    Q_UNUSED(product);
    maxScanSize = QSizeF(bedWidth, bedHeight);
    // Names and codes are parallel lists: m_scanMode indexes both, so a new mode needs an entry at
    // the same position in each.
    m_scanModeNames = {MockimageResources::localizedString(QStringLiteral("Line Art")),
                       MockimageResources::localizedString(QStringLiteral("Grayscale")),
                       MockimageResources::localizedString(QStringLiteral("Color"))};
    scanModeValue = {LineArtCode, GrayscaleCode, ColorCode};
    scanModeCount = int(m_scanModeNames.size());
    m_minResolution = lowestResolution;
    m_maxResolution = highestResolution;
    return true;
}

QString DummyScanController::vendorName() const
{
    return QStringLiteral("xld");
}

QString DummyScanController::scannerName() const
{
    return QStringLiteral("Dummy_Scanner");
}

int DummyScanController::bitsPerPixel() const
{
    switch (currentModeCode()) {
    case GrayscaleCode:
        return greyBitsPerPixel;
    case ColorCode:
        return colorBitsPerPixel;
    // A code that is neither grey nor colour counts as line art, the same choice
    // convertToRightFormat() makes.
    default:
        return lineArtBitsPerPixel;
    }
}

int DummyScanController::currentModeCode() const
{
    return scanModeCodeFor(m_scanMode);
}

DummyOptionController* DummyScanController::dummyOptions() const
{
    // Null before initForTarget() has created the controller, or if the base holds one of another
    // class; callers test for it.
    return qobject_cast<DummyOptionController*>(optionController.get());
}

void DummyScanController::setProgress(float value)
{
    if (barController)
        barController->setFloatValue(value);
}

std::shared_ptr<BitmapImageRep> DummyScanController::scan()
{
    DummyOptionController* options = dummyOptions();
    if (!options || !barController)
        return nullptr;
    // Fetched before the bar starts, since this call may put up the open panel and wait for the
    // user to choose a file.
    std::shared_ptr<BitmapImageRep> image = options->dummyRep();
    if (!image)
        return nullptr;

    const QString mode = m_scanModeNames.value(m_scanMode);
    barController->setTitle(AlertPanel::formatMessage(
        MockimageResources::localizedString(QStringLiteral("Scanning %@")), QVariantList{mode}));
    barController->startBar();
    image = scaleToResolution(image);
    if (image)
        image = copyToRightSize(image);
    if (image)
        image = convertToRightFormat(image);
    // Reached after a failed or stopped stage as well: the stages report by a null image instead
    // of leaving scan(), so a started bar is stopped again.
    barController->stopBar();
    return image;
}

std::shared_ptr<BitmapImageRep>
DummyScanController::scaleToResolution(const std::shared_ptr<BitmapImageRep>& rep)
{
    if (!rep || !isMeshedRGB24(*rep))
        return nullptr;
    const int w0 = rep->pixelsWide();
    const int h0 = rep->pixelsHigh();
    const QSizeF size = rep->size();
    const float sizeWidth = float(size.width());
    const float sizeHeight = float(size.height());
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones, before the divisions below.
    if (!(sizeWidth > 0.0f) || !(sizeHeight > 0.0f))
        return nullptr;

    // The picture's own resolution, in whole dots per inch.
    int dx = truncated(pointsPerInch * float(w0) / sizeWidth);
    int dy = truncated(pointsPerInch * float(h0) / sizeHeight);
    // A picture with fewer pixels than 1 per 72 points truncates to 0, which would be a divisor in
    // the next step.
    if (dx <= 0)
        dx = 1;
    if (dy <= 0)
        dy = 1;
    // Adding 0.5 before truncating rounds to the nearest pixel. A picture 600 pixels and 144
    // points wide has dx = 72 × 600 / 144 = 300; at resolution 75 it becomes 75 / 300 × 600 = 150
    // pixels wide.
    const int width = std::max(1, truncated(double(float(resolutionX) / float(dx) * float(w0)) + 0.5));
    const int height = std::max(1, truncated(double(float(resolutionY) / float(dy) * float(h0)) + 0.5));

    std::shared_ptr<BitmapImageRep> scaled = newRGBBitmap(width, height);
    if (!scaled)
        return nullptr;
    if (!sizeData(rep->bitmapData(), scaled->bitmapData(), w0, h0, rep->bytesPerRow(), scaled->bytesPerRow(),
                  width, height))
        return nullptr;
    scaled->setSize(size);
    return scaled;
}

bool DummyScanController::sizeData(const unsigned char* src, unsigned char* dst, int srcWidth, int srcHeight,
                                   int srcBytesPerRow, int dstBytesPerRow, int dstWidth, int dstHeight)
{
    // The row lengths are compared in 64 bits because 3 × width can exceed an int.
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0 ||
        qint64(srcBytesPerRow) < qint64(rgbBytes) * srcWidth ||
        qint64(dstBytesPerRow) < qint64(rgbBytes) * dstWidth)
        return false;

    // Source byte offset of every destination column, computed once.
    const float columnRatio = float(srcWidth) / float(dstWidth);
    std::vector<qsizetype> columnOffset(static_cast<std::size_t>(dstWidth));
    for (int x = 0; x < dstWidth; ++x) {
        // For 2 source and 4 target columns the ratio is 0.5 and the columns are 0, 0, 1, 1. The
        // upper limit keeps a product rounded up in float from pointing past the last pixel.
        const int column = std::min(srcWidth - 1, truncated(columnRatio * float(x)));
        columnOffset[std::size_t(x)] = qsizetype(rgbBytes) * column;
    }

    // Same width: every column maps onto itself and a row is one copy.
    const bool sameColumns = srcWidth == dstWidth;
    const float rowRatio = float(srcHeight) / float(dstHeight);
    const int step = progressStep(dstHeight);
    const qsizetype* offsets = columnOffset.data();
    const std::size_t rowBytes = std::size_t(rgbBytes) * std::size_t(dstWidth);
    // No source row is -1, so target row 0 is never taken for a repeat and the copy from the row
    // above can't start before the buffer.
    int previousRow = -1;
    for (int y = 0; y < dstHeight; ++y) {
        if (userAbortedScan())
            return false;
        // Stays below a third: row 150 of 300 gives 150 / 900, about 0.17.
        if (y % step == 0)
            setProgress(float(y) / (3.0f * float(dstHeight)));
        const int row = std::min(srcHeight - 1, truncated(rowRatio * float(y)));
        unsigned char* target = dst + qsizetype(y) * dstBytesPerRow;
        if (row == previousRow) {
            // Enlarging: the same source row again, already scaled into the row above.
            std::memcpy(target, target - dstBytesPerRow, rowBytes);
            continue;
        }
        previousRow = row;
        const unsigned char* source = src + qsizetype(row) * srcBytesPerRow;
        if (sameColumns) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        for (int x = 0; x < dstWidth; ++x, target += rgbBytes) {
            const unsigned char* pixel = source + offsets[x];
            target[0] = pixel[0];
            target[1] = pixel[1];
            target[2] = pixel[2];
        }
    }
    return true;
}

std::shared_ptr<BitmapImageRep>
DummyScanController::copyToRightSize(const std::shared_ptr<BitmapImageRep>& rep)
{
    if (!rep || !isMeshedRGB24(*rep))
        return nullptr;
    const int w0 = rep->pixelsWide();
    const int h0 = rep->pixelsHigh();
    const float areaX = float(m_scanWindowRect.x());
    const float areaY = float(m_scanWindowRect.y());
    const float areaWidth = float(m_scanWindowRect.width());
    const float areaHeight = float(m_scanWindowRect.height());

    // The full 8.5 inch bed at resolution 75 is 637.5, rounded to 638 pixels, hence 72 × 638 / 75
    // = 612.48 points further down.
    const int width = std::max(1, truncated(double(areaWidth * float(resolutionX)) + 0.5));
    const int height = std::max(1, truncated(double(areaHeight * float(resolutionY)) + 0.5));
    // The size in points of the pixels at the scan resolution, exactly: a saved file then states
    // the resolution asked for, and a print has the size of the pixels delivered.
    const double pointsWide = double(pointsPerInch) * width / std::max(1, resolutionX);
    const double pointsHigh = double(pointsPerInch) * height / std::max(1, resolutionY);
    std::shared_ptr<BitmapImageRep> cut = newRGBBitmap(width, height);
    if (!cut)
        return nullptr;

    // The area's corner in pixels of the scaled picture; negative when the area starts outside it.
    const int x0 = truncated(areaX * float(resolutionX));
    const int y0 = truncated(areaY * float(resolutionY));
    // An area that starts left of or above the picture keeps its white margin there.
    const int firstSourceColumn = std::max(0, x0);
    const int firstTargetColumn = std::min(width, firstSourceColumn - x0);
    // With x0 = -50, a target 200 wide and a picture 120 wide, the copy starts at target column 50
    // and takes min(150, 120) = 120 columns, leaving 30 white ones on the right. An area entirely
    // beside the picture gives 0.
    const int columns = std::max(0, std::min(width - firstTargetColumn, w0 - firstSourceColumn));
    const int firstRow = std::max(0, y0);
    // Summed in 64 bits so that a large offset plus the height can't overflow. An area below the
    // picture makes rows zero or negative, which the all-white branch handles.
    const int endRow = int(std::min<qint64>(qint64(y0) + height, h0));
    const int rows = endRow - firstRow;
    const std::size_t targetRowBytes = std::size_t(rgbBytes) * std::size_t(width);

    // One pass over the new bitmap: white where the area lies outside the picture, the picture's
    // bytes elsewhere.
    if (columns <= 0 || rows <= 0) {
        std::memset(cut->bitmapData(), allBits, std::size_t(cut->totalBytes()));
    } else {
        const std::size_t leftBytes = std::size_t(rgbBytes) * std::size_t(firstTargetColumn);
        const std::size_t copyBytes = std::size_t(rgbBytes) * std::size_t(columns);
        const std::size_t rightBytes = targetRowBytes - leftBytes - copyBytes;
        const int firstTargetRow = firstRow - y0;
        const int endTargetRow = firstTargetRow + rows;
        for (int y = 0; y < firstTargetRow; ++y)
            std::memset(cut->bitmapData() + qsizetype(y) * cut->bytesPerRow(), allBits, targetRowBytes);
        const int step = progressStep(rows);
        const unsigned char* source = rep->bitmapData() + qsizetype(firstRow) * rep->bytesPerRow() +
                                      qsizetype(rgbBytes) * firstSourceColumn;
        unsigned char* target = cut->bitmapData() + qsizetype(firstTargetRow) * cut->bytesPerRow();
        for (int y = firstRow; y < endRow; ++y) {
            if (userAbortedScan())
                return nullptr;
            if ((y - firstRow) % step == 0)
                setProgress(stageShare + float(y - y0) / (3.0f * float(rows)));
            std::memset(target, allBits, leftBytes);
            std::memcpy(target + leftBytes, source, copyBytes);
            std::memset(target + leftBytes + copyBytes, allBits, rightBytes);
            source += rep->bytesPerRow();
            target += cut->bytesPerRow();
        }
        for (int y = endTargetRow; y < height; ++y)
            std::memset(cut->bitmapData() + qsizetype(y) * cut->bytesPerRow(), allBits, targetRowBytes);
    }
    // Also brings the bar forward when the area missed the picture and no row was copied.
    setProgress(secondStageEnd);
    cut->setSize(QSizeF(pointsWide, pointsHigh));
    return cut;
}

std::shared_ptr<BitmapImageRep>
DummyScanController::convertToRightFormat(const std::shared_ptr<BitmapImageRep>& rep)
{
    if (!rep)
        return nullptr;
    const int code = currentModeCode();
    if (code == ColorCode) {
        // Colour has no row loop to move the bar, so it goes straight to the end.
        setProgress(1.0f);
        return rep;
    }
    if (!isMeshedRGB24(*rep))
        return nullptr;

    const int width = rep->pixelsWide();
    const int height = rep->pixelsHigh();
    const bool lineArt = code != GrayscaleCode;
    // Line-art rows round up to whole bytes: 638 pixels need (638 + 7) / 8 = 80 bytes.
    const int bytesPerRow = lineArt ? (width + bitsPerByte - 1) / bitsPerByte : width;
    std::shared_ptr<BitmapImageRep> converted =
        BitmapImageRep::create(width, height, lineArt ? lineArtBitsPerPixel : greyBitsPerPixel, 1, false,
                               false, NSCalibratedWhiteColorSpace, bytesPerRow);
    if (!converted)
        return nullptr;

    DummyOptionController* options = dummyOptions();
    // Without a panel the level is 50 × 255 = 12750, on the same 0 to 25500 scale as treshold(). A
    // pixel has to exceed it to be white: grey 128 gives 12800 and a set bit, grey 127 gives 12700
    // and a clear one.
    const int level =
        options ? options->treshold()
                : DummyOptionController::defaultThreshold * DummyOptionController::thresholdLevelScale;
    // Inverting every byte of a row, the unused bits at the end of a line-art row included.
    const unsigned char invert = options && options->isInvert() ? allBits : 0;
    const int step = progressStep(height);

    for (int y = 0; y < height; ++y) {
        if (userAbortedScan())
            return nullptr;
        if (y % step == 0)
            setProgress(secondStageEnd + float(y) / (3.0f * float(height)));
        const unsigned char* source = rep->bitmapData() + qsizetype(y) * rep->bytesPerRow();
        unsigned char* target = converted->bitmapData() + qsizetype(y) * converted->bytesPerRow();
        if (lineArt)
            RowConverter::toLineArt(source, target, width, level, invert);
        else
            RowConverter::toGrey(source, target, width, invert);
    }
    converted->setSize(rep->size());
    return converted;
}
