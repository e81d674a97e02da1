#pragma once

#include "platform/image/Image.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class BarController;
class Bundle;
class Filter;
class FilterControl;
class QWidget;
class SettingTable;
class TGSlider;

// The controller of one filter bundle, the class a bundle names "<Name>FilterControl". One
// instance lives as long as the program once the filter was first shown; it owns the filter's
// controls, keeps its settings in the filter panel's shared table and runs the filter.
//
// A bundle overrides the contract: loadInterface() (its Designer form), setupInterface(),
// readSettingsFromTable(), writeSettingsToTable(), applyFilterTo() and applyFilterToRep(). The
// standard apply sequence: make a Filter and give it the parameters, then hand it to
// runFilterOnImage() or runFilterOnRep(), which title and start the progress panel with
// progressTitle() when useBarController is set, run filterImage() or filterRep(), note
// runStopped() and stop the panel again; answer their result.
//
// Stepped values belong in TGSlider (app/foundation/TGSlider.h), promoted from a QWidget in the
// form; setSliderTrackImage() gives one a track picture, bundleImage() finds the bundle's own.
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

    // Below this much data a run ends within a frame or two: the progress panel would only flash.
    static constexpr qsizetype defaultProgressBytes = qsizetype(32) << 20;

    // The Resources/<name>.tiff of the bundle as an image; null without one.
    std::shared_ptr<Image> bundleImage(const QString& name) const;
    // Gives slider a track picture made from image with GeneralMethods::setSliderImageToSize(), as
    // wide as the slider less 36 points and as high as it is; a null image (or slider) does nothing.
    static void setSliderTrackImage(TGSlider* slider, const std::shared_ptr<Image>& image);

protected:
    // The bundle's form as a new widget (the owner's outlets connected); null without one.
    virtual QWidget* loadInterface() { return nullptr; }
    void setRunStopped(bool stopped) { m_runStopped = stopped; }

    // The standard apply sequence around one run of filter, already given its parameters: with
    // useBarController set and at least progressBytes of data to convert, the progress panel is
    // titled, started and handed to the filter for the run, then taken back and stopped;
    // runStopped() tells afterwards whether the user pressed Stop. Null when the filter refuses
    // the data or was stopped.
    std::unique_ptr<Image> runFilterOnImage(Filter& filter, const Image* image,
                                            qsizetype progressBytes = defaultProgressBytes);
    std::shared_ptr<BitmapImageRep> runFilterOnRep(Filter& filter, const BitmapImageRep* rep,
                                                   qsizetype progressBytes = defaultProgressBytes);

    QString m_filterName;
    std::shared_ptr<Image> filterImage;
    QPointer<QWidget> myWindow;
    std::unique_ptr<QWidget> m_ownedWindow; // until the panel takes it
    FilterControl* myControl = nullptr;     // not owned
    BarController* barController = nullptr; // not owned
    bool useBarController = false;

private:
    bool startProgress(Filter& filter, qsizetype bytes, qsizetype progressBytes);
    void endProgress(Filter& filter, bool shown);

    Bundle* myBundle = nullptr; // not owned
    bool m_runStopped = false;
};
