/*
 * Records a filter folder cheaply and loads its code only when the controller is first asked for.
 * The factory checks the path and derives the class and icon names; theFilter() then goes through
 * bundle, property list, code, class and instance, and gives up at the first step that fails.
 * myFilter and m_failure keep the outcome, so later calls return the same controller, or null at
 * once.
 */
#include "app/filter/FilterBundle.h"

#include "app/filter/GeneralFilterControl.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/Image.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

std::unique_ptr<FilterBundle> FilterBundle::initForPathAndNameFromControl(const QString& path, const QString& name,
                                                                          FilterControl* control)
{
    if (path.isEmpty() || name.isEmpty() || !QFileInfo::exists(path)) {
        qWarning().noquote() << QStringLiteral("Can't access filter %1").arg(name.isEmpty() ? QStringLiteral("unknown") : name);
        return nullptr;
    }
    std::unique_ptr<FilterBundle> record(new FilterBundle);
    record->myControl = control;
    record->myPath = path;
    record->m_bundleName = name;
    // The name Blur gives the class BlurFilterControl and the icon Resources/BlurFilter.tiff. A
    // missing icon file leaves myIcon null, which is not a failure.
    record->myName = QStringLiteral("%1FilterControl").arg(name);
    const QString icon = QDir(path).filePath(QStringLiteral("Resources/%1Filter.tiff").arg(name));
    if (QFileInfo::exists(icon))
        record->myIcon = Image::imageWithContentsOfFile(icon);
    return record;
}

FilterBundle::~FilterBundle() = default;

GeneralFilterControl* FilterBundle::theFilter()
{
    if (myFilter)
        return myFilter.get();
    // A bundle that failed once is not tried again: its one log line has been written.
    if (!m_failure.isEmpty())
        return nullptr;
    Bundle* bundle = Bundle::bundleWithPath(myPath);
    if (!bundle) {
        m_failure = QStringLiteral("the folder has gone");
        qWarning().noquote() << QStringLiteral("Filter %1: %2").arg(myPath, m_failure);
        return nullptr;
    }
    // A bundle may do without an Info.plist; only one that exists but yields no entries counts as
    // broken.
    const bool hasInfo = QFileInfo::exists(QDir(myPath).filePath(QStringLiteral("Info.plist")));
    if (hasInfo && bundle->infoDictionary().isEmpty()) {
        // Bundle::infoDictionary() has logged what is wrong with it.
        m_failure = QStringLiteral("its Info.plist is broken");
        return nullptr;
    }
    if (!bundle->load()) {
        // Bundle::load() has logged the bundle and the reason.
        m_failure = QStringLiteral("its code cannot be loaded");
        return nullptr;
    }
    if (!bundle->classNamed(myName)) {
        m_failure = QStringLiteral("it has no class %1").arg(myName);
        qWarning().noquote() << QStringLiteral("Filter %1: %2").arg(myPath, m_failure);
        return nullptr;
    }
    std::unique_ptr<GeneralFilterControl> controller = bundle->createInstance<GeneralFilterControl>(myName);
    if (!controller) {
        // createInstance() has logged that the class is not a filter controller.
        m_failure = QStringLiteral("%1 is not a filter controller").arg(myName);
        return nullptr;
    }
    // Set before initFromControl(), so the controller already has its bundle while it starts.
    controller->setFilterBundle(bundle);
    if (!controller->initFromControl(myControl)) {
        m_failure = QStringLiteral("%1 refused to start").arg(myName);
        qWarning().noquote() << QStringLiteral("Filter %1: %2").arg(myPath, m_failure);
        return nullptr;
    }
    // Stored only after a successful start: a controller that refused is destroyed on return, and
    // isFilterLoaded() stays false for it.
    myFilter = std::move(controller);
    return myFilter.get();
}
