#pragma once

#include <QDialog>
#include <QImage>
#include <memory>
#include <optional>

class BitmapImageRep;

namespace Ui {
class StraightenDialog;
}

// The dialog of Straighten: the page as a small picture turned by the angle chosen, with level
// guide lines over it, the slant that was measured, and the angle to turn by (counter-clockwise
// positive), preset to undo the measured slant and adjustable in the field or with the slider.
class StraightenDialog : public QDialog {
    Q_OBJECT
public:
    // The slider reaches this far either way; the field goes further.
    static constexpr double SliderRange = 15.0;
    static constexpr int SliderStepsPerDegree = 100;

    explicit StraightenDialog(QWidget* parent = nullptr);
    ~StraightenDialog() override;

    void setPage(const BitmapImageRep* page);
    // The slant found (counter-clockwise positive), or nothing when none could be measured; the
    // angle is set to turn it straight (or to 0).
    void setMeasuredSlant(std::optional<double> slant);
    // The angle to turn by, counter-clockwise positive.
    double angle() const;
    void setAngle(double degrees);

    // The dialog's parts, for tests.
    QWidget* angleField() const;
    QWidget* okButton() const;
    QString measuredText() const;
    QString directionText() const;

private:
    void updatePreview();

    std::unique_ptr<Ui::StraightenDialog> m_ui;
    QImage m_picture;
    bool m_updating = false;
};
