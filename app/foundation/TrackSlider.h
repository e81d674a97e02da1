#pragma once

#include <QImage>
#include <QSlider>
#include <memory>

class Image;

// A horizontal option slider whose groove is a picture of what it changes (a ramp from black to
// white for brightness, a step for the threshold ...). The picture is drawn centred at its own
// size in points in place of the style's groove, with the knob over it; without a picture the
// slider looks like any other. The picture is drawn once into an off-screen image when it is set,
// so that painting the slider only copies pixels.
class TrackSlider : public QSlider {
    Q_OBJECT
public:
    explicit TrackSlider(QWidget* parent = nullptr);
    ~TrackSlider() override;

    void setImage(std::shared_ptr<Image> image);
    const std::shared_ptr<Image>& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Image> m_image;
    QImage m_track; // m_image drawn once, one pixel per point
};
