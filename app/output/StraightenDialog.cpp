/*
 * Lets the user choose an angle for straightening a page and shows the turned page under level
 * guide lines. The spin box holds the angle; the slider only mirrors it, and a change to either
 * ends in updatePreview(), which redraws the whole picture. Positive angles turn
 * counter-clockwise. setPage() supplies the picture and setMeasuredSlant() a starting angle, in
 * either order, since both redraw.
 */
#include "app/output/StraightenDialog.h"

#include "app/output/PageThumbnail.h"
#include "platform/app/AlertPanel.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "ui_StraightenDialog.h"

#include <QPainter>
#include <QPushButton>
#include <cmath>

namespace {

// The picture's size in the dialog, and the spacing of the guide lines over it.
constexpr int PreviewSide = 300;
constexpr int GuideSpacing = 20;
// Angles this close to zero are no turn at all.
constexpr double NoTurn = 0.005;

} // namespace

StraightenDialog::StraightenDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::StraightenDialog>())
{
    m_ui->setupUi(this);
    setWindowTitle(Bundle::localizedString(QStringLiteral("Straighten")));
    m_ui->angleTitle->setText(Bundle::localizedString(QStringLiteral("Turn by:")));
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(Bundle::localizedString(QStringLiteral("Straighten")));
    m_ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(Bundle::localizedString(QStringLiteral("Cancel")));
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->angleBox, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        // The flag stops the two controls from answering each other: without it, the slider's
        // rounded step would be written back over a finer angle typed in the box.
        if (!m_updating) {
            m_updating = true;
            m_ui->angleSlider->setValue(int(std::lround(value * SliderStepsPerDegree)));
            m_updating = false;
        }
        updatePreview();
    });
    connect(m_ui->angleSlider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_updating) {
            m_updating = true;
            // Changing the box fires its handler above, which redraws the preview, so the slider
            // needs no call of its own.
            m_ui->angleBox->setValue(double(value) / SliderStepsPerDegree);
            m_updating = false;
        }
    });
    // Starts with an angle of zero and the text for an unmeasured page; with no picture yet, the
    // preview shows only the guides.
    setMeasuredSlant(std::nullopt);
}

StraightenDialog::~StraightenDialog() = default;

void StraightenDialog::setPage(const BitmapImageRep* page)
{
    // Asked for in device pixels, 600x600 at a ratio of 2; setting the ratio on the picture
    // afterwards brings it back to at most 300 units a side when drawn.
    m_picture = PageThumbnail::forPage(page, QSize(PreviewSide, PreviewSide) * devicePixelRatioF());
    m_picture.setDevicePixelRatio(devicePixelRatioF());
    updatePreview();
}

void StraightenDialog::setMeasuredSlant(std::optional<double> slant)
{
    if (slant) {
        m_ui->measuredLabel->setText(AlertPanel::formatMessage(
            Bundle::localizedString(QStringLiteral("The page's lines slant by %.2f°.")), {*slant}));
        // The correction is the slant's opposite: a slant of 1.5 sets the angle to -1.5, which the
        // dialog calls clockwise.
        setAngle(-*slant);
    } else {
        m_ui->measuredLabel->setText(Bundle::localizedString(
            QStringLiteral("No slant could be measured on this page: set the angle by eye.")));
        setAngle(0);
    }
}

double StraightenDialog::angle() const
{
    // The box limits and rounds what it is given, so this can differ slightly from the value
    // passed to setAngle().
    return m_ui->angleBox->value();
}

void StraightenDialog::setAngle(double degrees)
{
    m_ui->angleBox->setValue(degrees);
    // The box signals only a changed value, so an angle equal to the present one would otherwise
    // leave the preview as it was.
    updatePreview();
}

QWidget* StraightenDialog::angleField() const
{
    return m_ui->angleBox;
}

QWidget* StraightenDialog::okButton() const
{
    return m_ui->buttonBox->button(QDialogButtonBox::Ok);
}

QString StraightenDialog::measuredText() const
{
    return m_ui->measuredLabel->text();
}

QString StraightenDialog::directionText() const
{
    return m_ui->directionLabel->text();
}

void StraightenDialog::updatePreview()
{
    const double degrees = angle();
    m_ui->directionLabel->setText(std::abs(degrees) < NoTurn
                                      ? Bundle::localizedString(QStringLiteral("(no turn)"))
                                      : degrees > 0 ? Bundle::localizedString(QStringLiteral("counter-clockwise"))
                                                    : Bundle::localizedString(QStringLiteral("clockwise")));
    const qreal ratio = devicePixelRatioF();
    QPixmap canvas(QSize(PreviewSide, PreviewSide) * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(palette().color(QPalette::Mid));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_picture.isNull()) {
        // Qt turns clockwise for positive angles, the page's y running down.
        painter.save();
        // Moves the origin to the middle of the square, so the page turns about its own centre.
        painter.translate(PreviewSide / 2.0, PreviewSide / 2.0);
        painter.rotate(-degrees);
        const QSizeF size = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
        // Turned, the page must still fit the square.
        const double r = degrees * M_PI / 180.0;
        // Width and height of the upright box round the turned page. Example: 300x200 turned by 10
        // degrees needs about 330x249, so fit is 300/330, about 0.91; the cap of 1.0 keeps small
        // pages from being enlarged.
        const double w = std::abs(size.width() * std::cos(r)) + std::abs(size.height() * std::sin(r));
        const double h = std::abs(size.width() * std::sin(r)) + std::abs(size.height() * std::cos(r));
        const double fit = std::min(1.0, std::min(PreviewSide / w, PreviewSide / h));
        painter.scale(fit, fit);
        const QRectF page(QPointF(-size.width() / 2, -size.height() / 2), size);
        painter.drawImage(page, m_picture);
        // A pen of width 0 stays one pixel wide whatever the scale.
        painter.setPen(QPen(palette().color(QPalette::Dark), 0));
        painter.drawRect(page);
        painter.restore();
    }
    // Drawn after restore(), so the guides stay level while the page turns beneath them; the alpha
    // lets the page show through.
    QColor guide = palette().color(QPalette::Highlight);
    guide.setAlpha(110);
    painter.setPen(QPen(guide, 0));
    // Lines run from 10 to 290 in steps of 20; the half unit centres each on a pixel row at a
    // ratio of 1, where antialiasing would otherwise blur it over two.
    for (int y = GuideSpacing / 2; y < PreviewSide; y += GuideSpacing)
        painter.drawLine(QPointF(0, y + 0.5), QPointF(PreviewSide, y + 0.5));
    // Painting must end before the canvas is handed to the label.
    painter.end();
    m_ui->preview->setPixmap(canvas);
}
