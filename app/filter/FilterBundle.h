#pragma once

#include <QString>
#include <memory>

class FilterControl;
class GeneralFilterControl;
class Image;

// The program's record of one filter bundle Name.pictofilter: where it lies, its icon and its
// controller class "<Name>FilterControl", created on first use. A bundle that cannot give its
// controller (no code, code that does not load, no such class, a class that is not a filter
// controller, a broken Info.plist) is noted with one log line naming it and the reason, once.
class FilterBundle {
public:
    // Null (with the log line "Can't access filter <name>") when the path or name is empty or
    // nothing exists at the path.
    static std::unique_ptr<FilterBundle> initForPathAndNameFromControl(const QString& path, const QString& name,
                                                                       FilterControl* control);
    ~FilterBundle();

    // The controller class name.
    QString filterName() const { return myName; }
    // The bundle name, the folder's without its extension.
    QString bundleName() const { return m_bundleName; }
    QString bundlePath() const { return myPath; }
    std::shared_ptr<Image> filterIcon() const { return myIcon; }
    bool isFilterLoaded() const { return myFilter != nullptr; }
    // The controller, created on first use; null when the bundle cannot give one.
    GeneralFilterControl* theFilter();
    // Why theFilter() gave null; empty otherwise.
    QString failureReason() const { return m_failure; }

private:
    FilterBundle() = default;

    QString myName;
    QString m_bundleName;
    QString myPath;
    std::shared_ptr<Image> myIcon;
    std::unique_ptr<GeneralFilterControl> myFilter;
    FilterControl* myControl = nullptr; // not owned
    QString m_failure;
};
