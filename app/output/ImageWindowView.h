#pragma once

#include <QWidget>
#include <memory>

class Image;

// Draws an image at 100 %: one point of the image is one unit of the widget. Only the rows that
// are exposed are converted for drawing, so a large scan scrolls smoothly.
class ImageWindowView : public QWidget {
    Q_OBJECT
public:
    explicit ImageWindowView(std::shared_ptr<Image> image, QWidget* parent = nullptr);
    ~ImageWindowView() override;

    const std::shared_ptr<Image>& image() const { return m_image; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Image> m_image;
};
