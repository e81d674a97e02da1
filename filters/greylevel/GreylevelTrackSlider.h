#pragma once

#include <QImage>
#include <QSlider>
#include <memory>

class Image;

// A horizontal point slider whose groove is a picture of what it sets (the shadow ramp for the
// black point, the highlight ramp for the white point). The picture is drawn centred at its own
// size in points in place of the style's groove, with the knob over it; without a picture the
// slider looks like any other. The picture is drawn once into an off-screen image when it is set,
// so that painting the slider only copies pixels.
class GreylevelTrackSlider : public QSlider {
    Q_OBJECT
public:
    explicit GreylevelTrackSlider(QWidget* parent = nullptr);
    ~GreylevelTrackSlider() override;

    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Image> m_image;
    QImage m_track; // m_image drawn once, one pixel per point
};
