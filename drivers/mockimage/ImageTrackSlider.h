#pragma once

#include <QSlider>
#include <memory>

class Image;

// A horizontal slider that draws a picture along its track (the threshold slider shows a ramp
// from black to white). The picture is drawn centred, at its own size in points, under the
// groove and the knob.
class ImageTrackSlider : public QSlider {
    Q_OBJECT
public:
    explicit ImageTrackSlider(QWidget* parent = nullptr);
    ~ImageTrackSlider() override;

    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Image> m_image;
};
