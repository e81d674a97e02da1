#include "app/filter/GeneralFilterControl.h"

#include "app/filter/FilterControl.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/Image.h"

#include <QFileInfo>
#include <QWidget>

GeneralFilterControl::GeneralFilterControl() = default;

GeneralFilterControl::~GeneralFilterControl() = default;

bool GeneralFilterControl::initFromControl(FilterControl* control)
{
    myControl = control;
    return init();
}

bool GeneralFilterControl::init()
{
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
    m_ownedWindow.reset(view);
    myWindow = view;
    setupInterface();
    return view;
}

QString GeneralFilterControl::progressTitle() const
{
    const QString base = m_filterName.chopped(qMin(m_filterName.size(), 7));
    const QString key = QStringLiteral("Applying %1 Filter").arg(base);
    return myBundle ? myBundle->localizedStringForKeyValueTable(key, QString(), QString()) : key;
}

std::unique_ptr<Image> GeneralFilterControl::previewFilterTo(const Image* image)
{
    useBarController = false;
    std::unique_ptr<Image> result = applyFilterTo(image);
    useBarController = barController != nullptr;
    return result;
}
