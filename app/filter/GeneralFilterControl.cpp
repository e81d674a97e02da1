/*
 * Common base for filter controllers: it derives name and icon from the bundle, builds the
 * controls on demand and wraps filter runs in progress handling. Initialisation takes the progress
 * panel from the filter panel, so the bundle has to be set before it. A run goes through a start
 * step, the filter itself and an end step, and the start step's answer tells the end step whether
 * a panel must be stopped. Previews use the same path with the progress panel switched off.
 */
#include "app/filter/GeneralFilterControl.h"

#include "app/filter/Filter.h"
#include "app/filter/FilterControl.h"
#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/foundation/TGSlider.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QFileInfo>
#include <QWidget>
#include <algorithm>

namespace {
// The track picture leaves room for the knob at either end.
constexpr qreal sliderImageInset = 36.0;
} // namespace

GeneralFilterControl::GeneralFilterControl() = default;

GeneralFilterControl::~GeneralFilterControl() = default;

bool GeneralFilterControl::initFromControl(FilterControl* control)
{
    // Stored before init() runs, because init() fetches the progress panel through it.
    myControl = control;
    return init();
}

bool GeneralFilterControl::init()
{
    // A bundle folder Blur.pictofilter gives the base "Blur", the name "Blur Filter" and the icon
    // resource "BlurFilter". Without a bundle the base is empty and no icon is looked up.
    const QString base = myBundle ? QFileInfo(myBundle->bundlePath()).completeBaseName() : QString();
    m_filterName = base + QStringLiteral(" Filter");
    filterImage.reset();
    if (myBundle) {
        const QString icon = myBundle->pathForResourceOfType(base + QStringLiteral("Filter"), QStringLiteral("tiff"));
        if (!icon.isEmpty())
            filterImage = Image::imageWithContentsOfFile(icon);
    }
    if (myControl) {
        barController = myControl->barController();
        useBarController = true;
    } else {
        useBarController = false;
    }
    return true;
}

QWidget* GeneralFilterControl::contentView()
{
    if (myWindow)
        return myWindow;
    // A view the panel has taken and then deleted is not made again.
    if (m_ownedWindow)
        return m_ownedWindow.get();
    QWidget* view = loadInterface();
    if (!view)
        return nullptr;
    // Ownership and pointer are both set before setupInterface(), so an override already sees
    // interfaceLoaded() as true and may call contentView() without loading the form again.
    m_ownedWindow.reset(view);
    myWindow = view;
    setupInterface();
    return view;
}

QString GeneralFilterControl::progressTitle() const
{
    // Cuts the 7 characters of " Filter" off again, so "Blur Filter" yields the key "Applying Blur
    // Filter". The qMin() keeps the count within a shorter name.
    const QString base = m_filterName.chopped(qMin(m_filterName.size(), 7));
    const QString key = QStringLiteral("Applying %1 Filter").arg(base);
    return myBundle ? myBundle->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}

std::unique_ptr<Image> GeneralFilterControl::previewFilterTo(const Image* image)
{
    // With the flag off startProgress() declines, so an applyFilterTo() built on the standard
    // sequence shows no panel. Afterwards the flag follows whether a panel is set, not its value
    // before the call.
    useBarController = false;
    std::unique_ptr<Image> result = applyFilterTo(image);
    useBarController = barController != nullptr;
    return result;
}

std::shared_ptr<Image> GeneralFilterControl::bundleImage(const QString& name) const
{
    const QString path = myBundle ? myBundle->pathForResourceOfType(name, QStringLiteral("tiff")) : QString();
    if (path.isEmpty())
        return nullptr;
    return std::shared_ptr<Image>(Image::imageWithContentsOfFile(path));
}

void GeneralFilterControl::setSliderTrackImage(TGSlider* slider, const std::shared_ptr<Image>& image)
{
    if (!slider || !image)
        return;
    // Before the panel is laid out the slider has the size of its form at best.
    QSizeF size(std::max({slider->width(), slider->minimumWidth(), slider->sizeHint().width()}),
                slider->sizeHint().height());
    // A slider 200 points wide gets a picture of 164; one of 36 points or less leaves no room and
    // keeps the picture it has.
    size.setWidth(size.width() - sliderImageInset);
    if (size.width() <= 0.0 || size.height() <= 0.0)
        return;
    slider->setImage(GeneralMethods::setSliderImageToSize(image, size));
}

bool GeneralFilterControl::startProgress(Filter& filter, qsizetype bytes, qsizetype progressBytes)
{
    // With the default limit of 33,554,432 bytes, a page of 48,000,000 bytes shows the panel and
    // one of 16,000,000 runs without it.
    if (!useBarController || !barController || bytes < progressBytes)
        return false;
    barController->setTitle(progressTitle());
    barController->startBar();
    filter.setBarController(barController);
    return true;
}

void GeneralFilterControl::endProgress(Filter& filter, bool shown)
{
    // Noted for runs without a panel too, so a stop from an earlier run does not linger.
    setRunStopped(filter.wasStopped());
    // A filter a controller keeps between runs must not report to the panel outside them.
    filter.setBarController(nullptr);
    // A true value means startProgress() found a panel, so the pointer must not be cleared during
    // the run.
    if (shown)
        barController->stopBar();
}

std::unique_ptr<Image> GeneralFilterControl::runFilterOnImage(Filter& filter, const Image* image,
                                                              qsizetype progressBytes)
{
    // The page serves only to measure the data; the filter receives the whole image. Without a
    // page the size counts as 0 and the filter still runs and decides the result.
    const std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(image);
    const bool shown = startProgress(filter, page ? page->totalBytes() : 0, progressBytes);
    std::unique_ptr<Image> result = filter.filterImage(image);
    endProgress(filter, shown);
    return result;
}

std::shared_ptr<BitmapImageRep> GeneralFilterControl::runFilterOnRep(Filter& filter, const BitmapImageRep* rep,
                                                                     qsizetype progressBytes)
{
    const bool shown = startProgress(filter, rep ? rep->totalBytes() : 0, progressBytes);
    std::shared_ptr<BitmapImageRep> result = filter.filterRep(rep);
    endProgress(filter, shown);
    return result;
}
