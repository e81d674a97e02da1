/*
 * Keeps the list of open image windows and carries out the commands on them. Each incoming image
 * passes through setNewImage(), which names it, places its window and appends its controller to
 * repImages, so the list runs from oldest to newest. actualRepWindow is a plain pointer into that
 * list and must be replaced or cleared when its controller leaves. Activation travels through the
 * notification center, where the posted object, a controller or null, switches the image commands
 * on or off. Saving goes from the dialog to one of three writers, and only a finished file changes
 * the window's name and path.
 */
#include "app/output/RepOutputControl.h"

#include "app/output/OutputControl.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "app/saving/ConverterEntry.h"
#include "app/saving/FilterServiceTypes.h"
#include "app/saving/TiffSavePanel.h"
#include "app/saving/XLDImageConverter.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/NumberText.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/image/SaveTemporary.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/Workspace.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

// The settings form one dictionary under defaultsKey, with the next two keys inside it. Reading
// and writing share these names, so a changed key loses the value stored under the old one.
const QString RepOutputControl::defaultsKey = QStringLiteral("RepOutput");
const QString RepOutputControl::scalefactorKey = QStringLiteral("scalefactor");
const QString RepOutputControl::imageInfoKey = QStringLiteral("imageInfo");
const QString RepOutputControl::activatedNotification = QStringLiteral("RepControllerActivated");

// validateAction() compares these strings with the data of the menu actions, so both sides have to
// be changed together.
const QString RepOutputControl::saveAsAction = QStringLiteral("saveAs:");
const QString RepOutputControl::saveSelectionAction = QStringLiteral("saveSelection:");
const QString RepOutputControl::newFromSelectionAction = QStringLiteral("newFromSelection:");
const QString RepOutputControl::printAction = QStringLiteral("print:");
const QString RepOutputControl::printImageAction = QStringLiteral("printImage:");
const QString RepOutputControl::showImageInfoAction = QStringLiteral("showImageInfo:");

namespace {

// How much longer a power-off waits for each question about an unsaved image.
constexpr int powerOffExtensionMs = 100000;

const QString writeDefaultsNotification = QStringLiteral("VQMWriteDefaults");
// The screen assumed when there is none (a program without a display).
constexpr int fallbackScreenWidth = 1024;
constexpr int fallbackScreenHeight = 768;

} // namespace

RepOutputControl::RepOutputControl()
{
    readDefaults();
    // Needs the flag readDefaults() has just loaded; set earlier, it would pass on the initial
    // value.
    OutputControl::setImagInfoTextEnabled(imageInfoOn);
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, writeDefaultsNotification, &RepOutputControl::writeDefaults);
    // The manager observes the notification it posts itself, so enableMenue is changed in one
    // place only.
    center->addObserver(this, activatedNotification, &RepOutputControl::repControllerActivated);
}

RepOutputControl::~RepOutputControl()
{
    // Comes first, so that a notification posted while the windows close cannot call into an
    // object being destroyed.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // Whatever is still open goes without a question: the user has been asked when the program
    // was told to end.
    actualRepWindow = nullptr;
    // All controllers stay alive until every window has been closed; clear() destroys them
    // afterwards. The loop needs repImages to stay unchanged meanwhile, since an erase would
    // invalidate the iterator.
    for (auto it = repImages.rbegin(); it != repImages.rend(); ++it)
        (*it)->forcedCloseWindow();
    repImages.clear();
    // The dialog uses the converter entries; it goes first.
    tiffSavePanel.reset();
    converterList.reset();
}

void RepOutputControl::readDefaults()
{
    const std::optional<QVariantMap> settings =
        UserDefaults::standardUserDefaults().dictionaryForKey(defaultsKey);
    // With nothing stored the current values stay, at the first start 125 percent and the info
    // line off.
    if (!settings)
        return;
    // The zoom has to be positive: a result of 0 or less is replaced by 125.
    lastCustomScalefactor = NumberText::leadingInt(settings->value(scalefactorKey).toString());
    if (lastCustomScalefactor <= 0)
        lastCustomScalefactor = DefaultCustomScalefactor;
    // Any number other than 0 counts as on; writeDefaults() itself writes only 1 or 0.
    imageInfoOn = NumberText::leadingInt(settings->value(imageInfoKey).toString()) != 0;
}

void RepOutputControl::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Both values go out as text, the form readDefaults() parses: a zoom of 125 is stored as
    // "125", the info flag as "1" or "0".
    const QVariantMap settings{
        {scalefactorKey, QString::number(lastCustomScalefactor)},
        {imageInfoKey, QString::number(imageInfoOn ? 1 : 0)},
    };
    defaults.setObjectForKey(settings, defaultsKey);
    defaults.synchronize();
}

// Changes the value in memory only. Windows opened from now on receive it in setNewImage(), open
// ones are not touched here, and it is stored when writeDefaults() next runs.
void RepOutputControl::changedCustomScalefactorTo(int percent)
{
    lastCustomScalefactor = percent;
}

// The controller joins the list only after its window could be set up. On failure the unique_ptr
// destroys it, and neither the list nor the cascade's step forward is affected.
bool RepOutputControl::setNewImage(const std::shared_ptr<Image>& image)
{
    if (!image)
        return false;
    // The free area (without panels and docks) of the screen the user works on.
    const QWidget* active = QApplication::activeWindow();
    const QScreen* screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
    const QRect frame =
        screen ? screen->availableGeometry() : QRect(0, 0, fallbackScreenWidth, fallbackScreenHeight);
    // With a free width of 1920 the limit is 1520. The initial 10000 lies beyond it, so the first
    // window gets x = 150, the next ones 170, 190 and so on up to 1510; 1530 starts over at 150.
    if (winStartPoint.x() > frame.width() - CascadeRightMargin)
        winStartPoint.setX(CascadeStartX);
    // Independent of x: on a free area of 1024 by 768 the limit for y is 418, so after 410 it
    // returns to 50 while x goes on from 510 to 530.
    if (winStartPoint.y() > frame.height() - CascadeBottomMargin)
        winStartPoint.setY(CascadeStartY);

    const QString name = getNewName();
    image->setUsesEPSOnResolutionMismatch(true);
    image->setScalesWhenResized(true);
    image->setDataRetained(true);

    auto controller = std::make_unique<OutputControl>();
    // winStartPoint is an offset within the free area, not a screen position. On a screen whose
    // free area begins at (1920, 30), the first window's corner lies at (2070, 80).
    const QPoint topLeft = frame.topLeft() + winStartPoint.toPoint();
    if (!controller->initForImageControlNameAtWindowPos(image, this, name, topLeft))
        return false;
    controller->setCustomScalefactor(lastCustomScalefactor);
    // The plain pointer is taken before the move, which leaves the unique_ptr empty.
    OutputControl* added = controller.get();
    repImages.push_back(std::move(controller));
    if (m_newWindowObserver)
        m_newWindowObserver(added);
    if (shouldBecomeKey)
        added->makeKeyAndOrderFront(this);

    winStartPoint += QPointF(CascadeStep, CascadeStep);
    return true;
}

bool RepOutputControl::setNewImageFromFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::shared_ptr<Image> image = Image::imageWithContentsOfFile(path);
    if (!image || !setNewImage(image))
        return false;
    // setNewImage() appends at the end, so back() is the window just opened. The path is set only
    // after that success.
    repImages.back()->setImagePath(path);
    return true;
}

bool RepOutputControl::setNewImageFromStream(const QByteArray& data, QSizeF size)
{
    if (data.isEmpty())
        return false;
    std::shared_ptr<Image> image = Image::imageWithData(data);
    if (!image)
        return false;
    // setNewImage() sets the same three flags, but only later; here they are already in force when
    // setSize() runs.
    image->setUsesEPSOnResolutionMismatch(true);
    image->setScalesWhenResized(true);
    image->setDataRetained(true);
    image->setSize(size);
    return setNewImage(image);
}

// The pointers remain owned by repImages and are good only until their controller is dropped or
// its window closes, so callers should not keep them.
QList<OutputControl*> RepOutputControl::imageList() const
{
    QList<OutputControl*> list;
    for (const std::unique_ptr<OutputControl>& controller : repImages)
        list.append(controller.get());
    return list;
}

QList<QWidget*> RepOutputControl::imageWindows() const
{
    QList<QWidget*> windows;
    for (const std::unique_ptr<OutputControl>& controller : repImages) {
        // A controller without a window is left out, so positions here need not match those of
        // imageList().
        if (controller->window())
            windows.append(controller->window());
    }
    return windows;
}

std::shared_ptr<Image> RepOutputControl::imageOfWindow(const QWidget* window) const
{
    for (const std::unique_ptr<OutputControl>& controller : repImages) {
        // Without the test for null, a null argument would match a controller that has no window.
        if (window && controller->window() == window)
            return controller->theImage();
    }
    return nullptr;
}

// Counts lastNameNr up until no open window bears the name. With "Untitled_001" and "Untitled_000"
// open in that order and the number at 0, the first pass moves to 001, the second to 002, and the
// third finds no match. Numbers passed over are not tried again, and above 999 the name simply
// gets longer. The name is not reserved: until a window takes it, another call returns the same
// one.
QString RepOutputControl::getNewName()
{
    const QString untitled = Bundle::localizedString("Untitled");
    const auto candidate = [&] {
        return QStringLiteral("%1_%2").arg(untitled).arg(lastNameNr, 3, 10, QLatin1Char('0'));
    };
    QString name = candidate();
    // Every pass that moved the number on checks all names again.
    bool changed = true;
    while (changed) {
        changed = false;
        for (const std::unique_ptr<OutputControl>& controller : repImages) {
            if (controller->imageName() == name) {
                ++lastNameNr;
                name = candidate();
                changed = true;
            }
        }
    }
    return name;
}

void RepOutputControl::beep()
{
    if (Application* app = Application::shared())
        app->beep();
}

void RepOutputControl::saveAs(QObject* sender)
{
    Q_UNUSED(sender);
    saveFileFromWindow(nullptr);
}

void RepOutputControl::saveSelection(QObject* sender)
{
    Q_UNUSED(sender);
    if (!actualRepWindow || !actualRepWindow->hasSelection()) {
        beep();
        return;
    }
    // The crop is saved on its own: the window keeps its name and saved state.
    const std::shared_ptr<Image> selected = actualRepWindow->getSelectedImage();
    if (!selected)
        return;
    saveImageFromWindowWithName(selected, nullptr, actualRepWindow->imageName());
}

void RepOutputControl::newFromSelection(QObject* sender)
{
    Q_UNUSED(sender);
    // One test covers both cases, no active window and no picture of a selection.
    const std::shared_ptr<Image> selected = actualRepWindow ? actualRepWindow->getSelectedImage() : nullptr;
    if (!selected) {
        beep();
        return;
    }
    setNewImage(selected);
}

void RepOutputControl::print(QObject* sender)
{
    if (!actualRepWindow || !actualRepWindow->theView()) {
        beep();
        return;
    }
    actualRepWindow->theView()->print(sender);
}

void RepOutputControl::printImage(QObject* sender)
{
    if (!actualRepWindow || !actualRepWindow->theView()) {
        beep();
        return;
    }
    actualRepWindow->theView()->printImage(sender);
}

bool RepOutputControl::showImageInfo(QObject* sender)
{
    Q_UNUSED(sender);
    imageInfoOn = !imageInfoOn;
    // The class-wide switch changes before the windows are told, so the new state is in force when
    // each adjusts its text.
    OutputControl::setImagInfoTextEnabled(imageInfoOn);
    for (auto it = repImages.rbegin(); it != repImages.rend(); ++it)
        (*it)->adjustImageInfoText();
    return true;
}

bool RepOutputControl::validateMenuItem(const QAction* item) const
{
    return item && validateAction(item->data().toString());
}

bool RepOutputControl::validateAction(const QString& action) const
{
    // Set by repControllerActivated(): without an active image window every action is refused.
    if (!enableMenue)
        return false;
    if (action == printImageAction || action == saveAsAction)
        return true;
    // These two also need a selection, which is why selectionChangedIn() has the menu answers
    // asked for again.
    if (action == saveSelectionAction || action == newFromSelectionAction)
        return actualRepWindow && actualRepWindow->hasSelection();
    return false;
}

bool RepOutputControl::saveFileFromWindow(OutputControl* controller)
{
    if (!controller)
        controller = actualRepWindow;
    if (!controller) {
        beep();
        return false;
    }
    // Passing the controller along is what lets a successful save rename the window.
    return saveImageFromWindowWithName(controller->theImage(), controller, controller->imageName());
}

bool RepOutputControl::saveImageFromWindowWithName(const std::shared_ptr<Image>& image, OutputControl* window,
                                                   const QString& name)
{
    // The dialog is built once and kept. It receives plain pointers to entries that converterList
    // owns, so the list must outlive it, and converters found later do not reach it.
    if (!tiffSavePanel) {
        if (!converterList)
            checkConverters();
        QList<ConverterEntry*> converters;
        // Still null when no plug-in was found; the dialog then gets an empty list.
        if (converterList) {
            for (const std::unique_ptr<ConverterEntry>& entry : *converterList)
                converters.append(entry.get());
        }
        tiffSavePanel = std::make_unique<TiffSavePanel>(converters);
    }
    if (tiffSavePanel->runModalforFile(name, window ? window->window() : nullptr) != TiffSavePanel::OKResult)
        return false;

    const QString path = tiffSavePanel->filename();
    // The name the window takes, also the title of a format that carries one.
    const QString fileName = QFileInfo(path).fileName();
    // Stays false when there is no image, so that case ends in the same alert as a failed write.
    bool result = false;
    // A chosen converter goes first; the dialog's compression and type count only without one.
    if (ConverterEntry* entry = tiffSavePanel->imageConverterEntry()) {
        result = writeThroughConverter(entry, image.get(), path, fileName);
    } else if (image) {
        const int compression = tiffSavePanel->compression();
        const float factor = tiffSavePanel->qfactor();
        // Type 0 means plain TIFF. For any other the image is encoded as TIFF in memory,
        // converted, and then written as one block of data.
        if (const int type = tiffSavePanel->pbType(); type != 0) {
            result = writeData(
                getConvertStream(image->TIFFRepresentationUsingCompressionFactor(compression, factor), type),
                path);
        } else {
            // Streamed into the file: a big scan is not held a second time, encoded, in memory.
            result = image->writeTIFFToFile(path, compression, factor);
        }
    }

    if (!result) {
        AlertPanel::run(Application::processName(),
                        AlertPanel::formatMessage(Bundle::localizedString("Can't write file %@"), {fileName}),
                        QString());
        return false;
    }
    // Also recorded when no window was given, as for a saved selection.
    m_lastSavedPath = path;
    if (window) {
        window->setImageName(fileName);
        window->setImagePath(path);
    }
    return true;
}

// The file is written to a temporary file beside path and takes its place only when complete, so a
// failed write (no space, no permission) never destroys an existing file. No data is a failure
// too: an empty file would pass for a saved image.
bool RepOutputControl::writeData(const QByteArray& data, const QString& path)
{
    if (data.isEmpty())
        return false;
    SaveTemporary temporary(path);
    if (!temporary.open())
        return false;
    // write() may take less than it was offered: of 10000 bytes it might accept 4096, and the next
    // pass offers the remaining 5904 from there.
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t written =
            ::write(temporary.handle(), data.constData() + done, size_t(data.size() - done));
        // A signal interrupted the call before anything was written, so the same bytes are offered
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        // Leaves without commit(), so the incomplete data does not take the place of path.
        if (written <= 0)
            return false;
        done += written;
    }
    return temporary.commit();
}

// A converter writes into a temporary file of the same extension beside path, which then replaces
// path: whatever the plug-in does on failure, an existing file stays as it was.
bool RepOutputControl::writeThroughConverter(ConverterEntry* entry, const Image* image, const QString& path,
                                             const QString& title) const
{
    XLDImageConverter* converter = entry ? entry->imageConverter() : nullptr;
    if (!converter || !image)
        return false;
    SaveTemporary temporary(path);
    if (!temporary.open())
        return false;
    // The plug-in writes by file name, so the size is read back from the disk. A reported success
    // that left an empty file still counts as a failure.
    if (!converter->saveImageToFileWithTitle(image, temporary.fileName(), title) ||
        QFileInfo(temporary.fileName()).size() <= 0)
        return false;
    return temporary.commit();
}

// Empty data passes through as empty, and writeData() turns it into a failure, so an image that
// could not be encoded ends in the save alert.
QByteArray RepOutputControl::getConvertStream(const QByteArray& tiffData, int type) const
{
    if (tiffData.isEmpty())
        return QByteArray();
    return FilterServiceTypes::dataForTypeAtIndex(tiffData, type);
}

bool RepOutputControl::checkConverters()
{
    return takeConverters(ConverterEntry::installedConverters());
}

bool RepOutputControl::checkConvertersInFolder(const QString& folder)
{
    return takeConverters(ConverterEntry::convertersInFolder(folder));
}

// The list stays null when nothing was found.
bool RepOutputControl::takeConverters(std::vector<std::unique_ptr<ConverterEntry>> found)
{
    // An earlier list, if there is one, is kept when the new search finds nothing.
    if (found.empty())
        return false;
    converterList = std::move(found);
    return true;
}

// Asks nothing about unsaved changes; that is up to the caller. A controller not in the list is
// ignored.
void RepOutputControl::dropController(OutputControl* controller)
{
    const auto it =
        std::find_if(repImages.begin(), repImages.end(),
                     [controller](const std::unique_ptr<OutputControl>& c) { return c.get() == controller; });
    if (it == repImages.end())
        return;
    // Taken out of the list and out of actualRepWindow before the window closes: an
    // imageWillFree() arriving during the close then finds no entry and returns, and the
    // controller is destroyed just once, by reset() below.
    std::unique_ptr<OutputControl> dropped = std::move(*it);
    repImages.erase(it);
    if (actualRepWindow == controller)
        actualRepWindow = nullptr;
    dropped->forcedCloseWindow();
    dropped.reset();
    // Only the last window's going is announced here; while others remain, no new active window is
    // chosen.
    if (repImages.empty())
        NotificationCenter::defaultCenter()->postNotificationName(activatedNotification, nullptr);
}

// Repeats the question until all windows are gone or the user cancels. Say the newest of three
// windows is saved and the middle one is not: cancelling the review at the middle one has already
// closed the newest, and the next question concerns the two left.
bool RepOutputControl::freeDevelopImagesForPowerDown(bool powerDown)
{
    if (repImages.empty())
        return true;
    for (;;) {
        const bool unsaved =
            std::any_of(repImages.rbegin(), repImages.rend(),
                        [](const std::unique_ptr<OutputControl>& c) { return c->isImageUnsaved(); });
        // Nothing unsaved: as "Quit Anyway", without asking.
        int answer = AlertAlternateReturn;
        if (unsaved) {
            // The first button starts the review, the second closes everything. On power-off the
            // third has an empty title.
            answer = AlertPanel::run(
                Bundle::localizedString("Quit"), Bundle::localizedString("There are unsaved Images !"),
                Bundle::localizedString("Review Unsaved"), Bundle::localizedString("Quit Anyway"),
                powerDown ? QString() : Bundle::localizedString("Cancel"));
        }
        if (answer == AlertAlternateReturn) {
            // dropController() erases the entry, which is what ends this loop; taking back()
            // closes the newest window first.
            while (!repImages.empty())
                dropController(repImages.back().get());
            return true;
        }
        // Any other answer is a cancel: the windows still open stay open.
        if (answer != AlertDefaultReturn)
            return false;
        if (reviewUnsaved(powerDown))
            return true;
        // The review was stopped: the windows closed so far stay closed, the question comes again.
    }
}

bool RepOutputControl::reviewUnsaved(bool powerDown)
{
    // A copy of the list, because dropController() erases from repImages while the loop runs.
    const QList<OutputControl*> newestFirst = [this] {
        QList<OutputControl*> list = imageList();
        std::reverse(list.begin(), list.end());
        return list;
    }();
    for (OutputControl* controller : newestFirst) {
        // Raised before the question, so that the user sees the image it is about.
        controller->makeKeyAndOrderFront(this);
        // Each unsaved image gets its own extension of 100 seconds on power-off. Saved ones go
        // straight to the drop below.
        if (controller->isImageUnsaved()) {
            // The machine waits while the user answers.
            if (powerDown)
                Workspace::shared()->extendPowerOffBy(powerOffExtensionMs);
            const int answer =
                AlertPanel::run(Bundle::localizedString("Review Unsaved"),
                                AlertPanel::formatMessage(Bundle::localizedString("Save changes to %@ ?"),
                                                          {controller->imageName()}),
                                Bundle::localizedString("Save"), Bundle::localizedString("Don't Save"),
                                powerDown ? QString() : Bundle::localizedString("Cancel"));
            if (answer == AlertDefaultReturn) {
                // An image that could not be saved (the dialog cancelled, the file not written)
                // keeps its window: the question about quitting comes again instead.
                if (!saveFileFromWindow(controller))
                    return false;
            } else if (answer != AlertAlternateReturn) {
                // Cancel keeps this window and all older ones.
                return false;
            }
        }
        // Reached when the image was already saved, has just been saved, or was given up with
        // "Don't Save".
        dropController(controller);
    }
    return true;
}

void RepOutputControl::repWindowDidBecomeMain(OutputControl* controller)
{
    // Only a real change stops the old animation; the same window becoming main again goes on as
    // before.
    if (actualRepWindow && actualRepWindow != controller)
        actualRepWindow->animateSelectionView(false);
    actualRepWindow = controller;
    if (controller)
        controller->animateSelectionView(true);
    // Posted last, so observers that ask for actualImageController() already get the new one. A
    // null controller switches the commands off.
    NotificationCenter::defaultCenter()->postNotificationName(activatedNotification, controller);
}

// Handles a window that is closing by itself. One that dropController() is removing is no longer
// in the list, and nothing happens.
void RepOutputControl::imageWillFree(OutputControl* controller)
{
    const auto it =
        std::find_if(repImages.begin(), repImages.end(),
                     [controller](const std::unique_ptr<OutputControl>& c) { return c.get() == controller; });
    if (it == repImages.end())
        return;
    // The controller is still in the middle of its window's close: it goes after this event.
    it->release()->deleteLater();
    // release() has already emptied the entry, so the erase removes a null pointer and deletes
    // nothing.
    repImages.erase(it);
    if (actualRepWindow != controller)
        return;
    // The newest window left takes over. The pointer is set at once so that it does not go on
    // referring to the leaving controller; no activation is posted here, unlike in the empty case
    // below.
    if (!repImages.empty()) {
        actualRepWindow = repImages.back().get();
        actualRepWindow->makeKeyAndOrderFront(this);
    } else {
        actualRepWindow = nullptr;
        NotificationCenter::defaultCenter()->postNotificationName(activatedNotification, nullptr);
    }
}

void RepOutputControl::repControllerActivated(const Notification& notification)
{
    // Only whether there is an object matters; it is not used as a controller.
    enableMenue = notification.object() != nullptr;
    Q_EMIT imageCommandsChanged();
}

void RepOutputControl::selectionChangedIn(OutputControl* controller)
{
    // A selection in a background window has no effect on the menu answers, which depend on the
    // active one.
    if (controller == actualRepWindow)
        Q_EMIT imageCommandsChanged();
}

void RepOutputControl::pagesChangedIn(OutputControl* controller)
{
    if (controller == actualRepWindow)
        Q_EMIT imageCommandsChanged();
    // Sent for background windows too, unlike the signal above.
    Q_EMIT pagesChanged(controller);
}

// Replaces the earlier provider and counts for later calls of installWindowMenus(); windows
// already open are not visited.
void RepOutputControl::setWindowMenuProvider(std::function<void(QMainWindow*)> provider)
{
    m_windowMenuProvider = std::move(provider);
}

void RepOutputControl::installWindowMenus(QMainWindow* window) const
{
    // Until a provider is set, the window is left as it is.
    if (window && m_windowMenuProvider)
        m_windowMenuProvider(window);
}
