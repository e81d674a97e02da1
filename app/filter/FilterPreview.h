#pragma once

#include "app/filter/FilterPrimitiveSizer.h"

#include <QWidget>
#include <memory>

class Image;

// The filter panel's preview: an image already reduced to fit, centred on light grey.
class FilterPreview : public QWidget {
    Q_OBJECT
public:
    explicit FilterPreview(QWidget* parent = nullptr);
    ~FilterPreview() override;

    // Shows a reduced copy of image; null clears the view.
    void setTheImage(const Image* image);
    const Image* previewImage() const { return myImage.get(); }
    // image reduced to fit the view (never enlarged; a side of 1 point or less becomes 2); null
    // for a null image, one without bitmaps or a format the sizer does not take.
    std::unique_ptr<Image> createMiniImageForImage(const Image* image) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Image> myImage;
    FilterPrimitiveSizer theSizer;
};
