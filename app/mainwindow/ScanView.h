#pragma once

#include "platform/ui/View.h"

#include <QSizeF>
#include <memory>

class Image;

// The preview of the scanner bed: a white bed on which the preview scan, and afterwards every scan
// shown in the preview, is painted where it was taken. The picture is kept twice: at the preview
// resolution, one pixel per preview dot (orgImage), and at the size it is displayed (displayImage),
// so that zooming rebuilds the display from the preview-resolution picture without a rescan.
//
// The view's frame is the bed in points divided by the scale factor, rounded to whole units; bed
// points given by callers have their origin at the top-left corner of the bed, y down. Both
// pictures are one CachedImageRep each, an opaque QImage drawn as it is.
class ScanView : public View {
    Q_OBJECT
public:
    explicit ScanView(QWidget* parent = nullptr);
    ~ScanView() override;

    bool isOpaque() const { return true; }

    // The bed in inches.
    QSizeF getScannerBedSize() const { return bedSize; }
    // Stores the bed and the preview resolution, sizes the view to the bed and starts from a white
    // bed.
    void setScannerBedSizeForResolution(QSizeF inches, int dpi);
    // New pictures: the bed at the preview resolution, and the display at the view's size.
    void createImages();
    // A resolution other than the current one starts from a white bed; the same one keeps the
    // picture.
    void setPreviewResolution(int dpi);
    int previewResolution() const { return currPreviewRes; }

    // Paints `image` into both pictures with its top-left corner at `point` (bed points, origin
    // top-left of the bed). `point` is divided by the scale factor on the way (view units then).
    // A null image shows the "BUG" alert and changes nothing.
    void setScanImageToPoint(const std::shared_ptr<Image>& image, QPointF& point);
    // Both pictures white again.
    void clearView(QObject* sender = nullptr);

    // Points of the bed per view unit; 1.0 at creation.
    float scaleFactor() const { return xy_scale; }
    // Resizes the view to the bed at this factor, rebuilds the display and tells the main window
    // controller. A factor that is not a positive finite number is refused.
    void setScaleFactor(float factor);
    // Rebuilds the display picture from the preview-resolution one.
    void recacheImage();

    // The two pictures, for inspection; null before createImages().
    const Image* previewImage() const { return orgImage.get(); }
    const Image* displayedImage() const { return displayImage.get(); }
    // The bed in preview pixels (bed inches × preview dpi).
    QSizeF previewImageSize() const { return realImageSize; }

    // The display picture is held only up to this many pixels; a larger zoom draws the exposed
    // part from the preview-resolution picture instead.
    static constexpr qsizetype MaximumDisplayPixels = qsizetype(16) << 20;

protected:
    void drawRect(QPainter& painter, const QRectF& rect) override;

private:
    void resizeToBed();

    std::unique_ptr<Image> displayImage;
    std::unique_ptr<Image> orgImage;
    QSizeF bedSize{0, 0};
    QSizeF realImageSize{0, 0};
    int currPreviewRes = 0;
    float xy_scale = 1.0f;
};
