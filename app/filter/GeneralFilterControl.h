#pragma once

#include "platform/image/Image.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class BarController;
class Bundle;
class FilterControl;
class QWidget;
class SettingTable;

// The controller of one filter bundle, the class a bundle names "<Name>FilterControl". One
// instance lives as long as the program once the filter was first shown; it owns the filter's
// controls, keeps its settings in the filter panel's shared table and runs the filter.
//
// A bundle overrides the contract: loadInterface() (its Designer form), setupInterface(),
// readSettingsFromTable(), writeSettingsToTable(), applyFilterTo() and applyFilterToRep(). The
// standard apply sequence: make a Filter, and when useBarController is set title and start the
// progress panel with progressTitle() and hand it to the filter; give it the parameters; run
// filterImage() or filterRep(); note runStopped(); stop the panel; answer the result.
//
// The filter panel creates the controller from the bundle's class table, then calls
// setFilterBundle() and initFromControl(). Main thread only.
class GeneralFilterControl : public QObject {
    Q_OBJECT
public:
    GeneralFilterControl();
    ~GeneralFilterControl() override;

    // The bundle the controller came from (not owned, bundles live for the program).
    void setFilterBundle(Bundle* bundle) { myBundle = bundle; }
    Bundle* filterBundle() const { return myBundle; }
    // Keeps the panel (not owned, may be null) and runs init().
    bool initFromControl(FilterControl* control);
    // Name and icon from the bundle, the progress panel from the filter panel. Subclasses that
    // extend it run the base first.
    virtual bool init();

    // "<Name> Filter".
    QString filterName() const { return m_filterName; }
    // Resources/<Name>Filter.tiff of the bundle; null without one.
    std::shared_ptr<Image> filterIcon() const { return filterImage; }
    // The bundle's controls, made on first call (loadInterface() and then setupInterface()); null
    // while the bundle has none. Owned by the controller until the panel takes it into its
    // inspector area; the controller keeps the pointer either way.
    QWidget* contentView();
    // "Applying <Name> Filter", in the bundle's own strings.
    QString progressTitle() const;

    virtual void setupInterface() {}
    virtual void readSettingsFromTable(SettingTable* table) { Q_UNUSED(table); }
    // Only when the interface is loaded (interfaceLoaded()).
    virtual void writeSettingsToTable(SettingTable* table) { Q_UNUSED(table); }
    virtual std::unique_ptr<Image> applyFilterTo(const Image* image)
    {
        Q_UNUSED(image);
        return nullptr;
    }
    virtual std::shared_ptr<BitmapImageRep> applyFilterToRep(const BitmapImageRep* rep)
    {
        Q_UNUSED(rep);
        return nullptr;
    }
    virtual bool canDoPreview() const { return true; }
    // applyFilterTo() without the progress panel.
    std::unique_ptr<Image> previewFilterTo(const Image* image);

    void setBarController(BarController* bar) { barController = bar; }
    bool usesBarController() const { return useBarController; }
    // Whether the last apply ended because the user pressed Stop (set by the apply sequence).
    bool runStopped() const { return m_runStopped; }
    bool interfaceLoaded() const { return !myWindow.isNull(); }
    FilterControl* control() const { return myControl; }

protected:
    // The bundle's form as a new widget (the owner's outlets connected); null without one.
    virtual QWidget* loadInterface() { return nullptr; }
    void setRunStopped(bool stopped) { m_runStopped = stopped; }

    QString m_filterName;
    std::shared_ptr<Image> filterImage;
    QPointer<QWidget> myWindow;
    std::unique_ptr<QWidget> m_ownedWindow; // until the panel takes it
    FilterControl* myControl = nullptr;     // not owned
    BarController* barController = nullptr; // not owned
    bool useBarController = false;

private:
    Bundle* myBundle = nullptr; // not owned
    bool m_runStopped = false;
};
