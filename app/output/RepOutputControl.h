#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConverterEntry;
class Image;
class Notification;
class OutputControl;
class QAction;
class QMainWindow;
class QWidget;
class TiffSavePanel;

// The one manager of the image windows. Every image the program makes or opens comes here: it
// gets a unique name ("Untitled_000", "Untitled_001", ...) and a window placed in a cascade, and
// its controller (OutputControl) joins the list of open windows. The manager carries out the image
// commands (save, save selection, new image from selection, print, the info line), runs the save
// dialog with TIFF compression and the converter plug-ins, and walks the user through the unsaved
// images when the program quits or the machine powers off. It posts "RepControllerActivated" with
// the active window's controller (null when the last window has gone).
//
// Owns the window controllers (and through them their images and windows), the save dialog and the
// converter entries. Main thread only.
class RepOutputControl : public QObject {
    Q_OBJECT
public:
    // The settings kept in the user defaults.
    static const QString defaultsKey;           // "RepOutput"
    static const QString scalefactorKey;        // "scalefactor"
    static const QString imageInfoKey;          // "imageInfo"
    static const QString activatedNotification; // "RepControllerActivated"

    static constexpr int DefaultCustomScalefactor = 125;
    // The cascade: the first window's top-left corner lies this far from the top-left corner of
    // the screen's free area, each next one a step further right and down. A coordinate that would
    // leave less than the margin to the area's right or bottom edge starts over, each on its own.
    // A window too large for its place in the cascade moves back just enough to fit the area.
    static constexpr double CascadeStartX = 150;
    static constexpr double CascadeStartY = 50;
    static constexpr double CascadeStep = 20;
    static constexpr double CascadeRightMargin = 400;
    static constexpr double CascadeBottomMargin = 350;
    // Far off the screen: the first window always starts the cascade.
    static constexpr double CascadeUnset = 10000;

    // The actions of the image menu items, as validateMenuItem() knows them (QAction::data()).
    static const QString saveAsAction;           // "saveAs:"
    static const QString saveSelectionAction;    // "saveSelection:"
    static const QString newFromSelectionAction; // "newFromSelection:"
    static const QString printAction;            // "print:"
    static const QString printImageAction;       // "printImage:"
    static const QString showImageInfoAction;    // "showImageInfo:"

    RepOutputControl();
    ~RepOutputControl() override;

    void readDefaults();
    void writeDefaults(const Notification& notification);
    void setShouldBecomeKey(bool flag) { shouldBecomeKey = flag; }
    bool becomesKey() const { return shouldBecomeKey; }
    // The custom zoom a user picked in a window, given to every new window.
    void changedCustomScalefactorTo(int percent);
    int customScalefactor() const { return lastCustomScalefactor; }
    bool isImageInfoOn() const { return imageInfoOn; }

    // --- Receiving images; true when a window was opened ---

    bool setNewImage(const std::shared_ptr<Image>& image);
    // The window takes the file's name and counts as saved.
    bool setNewImageFromFile(const QString& path);
    // TIFF data shown at size (points).
    bool setNewImageFromStream(const QByteArray& data, QSizeF size);

    // --- Queries ---

    // The open windows, oldest first.
    QList<OutputControl*> imageList() const;
    OutputControl* actualImageController() const { return actualRepWindow; }
    QString getNewName();
    // The image commands may be enabled: an image window is the active window.
    bool isMenuEnabled() const { return enableMenue; }
    // The windows themselves, oldest first, and the image a window shows (null for another
    // widget).
    QList<QWidget*> imageWindows() const;
    std::shared_ptr<Image> imageOfWindow(const QWidget* window) const;

    // --- Commands (the argument is the sender) ---

    void saveAs(QObject* sender);
    void saveSelection(QObject* sender);
    void newFromSelection(QObject* sender);
    void print(QObject* sender);
    void printImage(QObject* sender);
    bool showImageInfo(QObject* sender);

    // Whether the menu item may be chosen now; its action is the name in QAction::data().
    bool validateMenuItem(const QAction* item) const;
    bool validateAction(const QString& action) const;

    // --- Saving ---

    // Null: the active window. False (with a beep) when there is none.
    bool saveFileFromWindow(OutputControl* controller);
    // The save dialog proposing name, then the file. With a window given, a successful save
    // names the window after the file and marks it saved. False when the dialog was cancelled or,
    // with the alert "Can't write file %@", when the file could not be written; an existing file
    // of that name is then left exactly as it was.
    bool saveImageFromWindowWithName(const std::shared_ptr<Image>& image, OutputControl* window,
                                     const QString& name);
    // TIFF data converted into the format at position type of FilterServiceTypes::typeList().
    QByteArray getConvertStream(const QByteArray& tiffData, int type) const;
    // Finds the converter plug-ins of the program's resources; false when there are none.
    bool checkConverters();
    // The same for the converter bundles of folder.
    bool checkConvertersInFolder(const QString& folder);
    TiffSavePanel* savePanel() const { return tiffSavePanel.get(); }
    // The file the last successful save wrote.
    QString lastSavedPath() const { return m_lastSavedPath; }

    // Closes every window, asking about unsaved images; false when the user cancelled (never
    // when powering down, where no "Cancel" is offered).
    bool freeDevelopImagesForPowerDown(bool powerDown);

    // --- From the windows ---

    void repWindowDidBecomeMain(OutputControl* controller);
    void imageWillFree(OutputControl* controller);
    void repControllerActivated(const Notification& notification);
    void selectionChangedIn(OutputControl* controller);
    // The window's pages were turned, moved or deleted: the page commands' answers change.
    void pagesChangedIn(OutputControl* controller);

    // Gives every new image window its menus (the program's image commands); installWindowMenus()
    // applies the provider to a window.
    void setWindowMenuProvider(std::function<void(QMainWindow*)> provider);
    // Told of every new image window once it is in the list (the crash recovery follows them).
    void setNewWindowObserver(std::function<void(OutputControl*)> observer) { m_newWindowObserver = std::move(observer); }
    void installWindowMenus(QMainWindow* window) const;

Q_SIGNALS:
    // The answers of validateMenuItem() may have changed.
    void imageCommandsChanged();
    // The pages of controller's image were changed in place (turned, reordered, deleted).
    void pagesChanged(OutputControl* controller);

private:
    // Removes the controller from the list and destroys it (its window is already closed).
    void dropController(OutputControl* controller);
    // "Review Unsaved": true when every window went, false when the user stopped the review.
    bool reviewUnsaved(bool powerDown);
    bool takeConverters(std::vector<std::unique_ptr<ConverterEntry>> found);
    bool writeThroughConverter(ConverterEntry* entry, const Image* image, const QString& path,
                               const QString& title) const;
    static bool writeData(const QByteArray& data, const QString& path);
    static void beep();

    std::vector<std::unique_ptr<OutputControl>> repImages;
    OutputControl* actualRepWindow = nullptr;
    std::unique_ptr<TiffSavePanel> tiffSavePanel;
    // Built at the first save; null until then (and when none was found).
    std::optional<std::vector<std::unique_ptr<ConverterEntry>>> converterList;
    int lastCustomScalefactor = DefaultCustomScalefactor;
    int lastNameNr = 0;
    QPointF winStartPoint{CascadeUnset, CascadeUnset};
    // The preference's own default: new windows take the focus until the preferences say no.
    bool shouldBecomeKey = true;
    bool imageInfoOn = false;
    bool enableMenue = false;
    std::function<void(QMainWindow*)> m_windowMenuProvider;
    QString m_lastSavedPath;
    std::function<void(OutputControl*)> m_newWindowObserver;
};
