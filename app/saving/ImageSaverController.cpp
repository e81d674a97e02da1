/*
 * Finds image saver bundles, keeps an entry for each accepted one and offers them as menu items
 * that save the active window's image. Set-up goes through initWithMenu: the folders are scanned
 * into saverList, updateMenu makes an action per entry, and the observer for window changes comes
 * last. An action knows its entry only by number, 10 plus the index in saverList, so the order of
 * that list must not change once the items exist. doCustomSaver turns the number back into an
 * entry, which makes its saver on demand. Menu states are recomputed by validate() after a window
 * change, a failed saver or the opening of the submenu.
 */
#include "app/saving/ImageSaverController.h"

#include "app/foundation/GeneralMethods.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/saving/SaverEntry.h"
#include "app/saving/XLDImageSaver.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <algorithm>

const QString ImageSaverController::bundleExtension = QStringLiteral("ImageSaver");

ImageSaverController::ImageSaverController() = default;

ImageSaverController::~ImageSaverController()
{
    // Set only after initWithMenu has added the observer, so a controller whose set-up stopped
    // early has nothing to withdraw.
    if (m_observing)
        NotificationCenter::defaultCenter()->removeObserver(this);
    // The items may sit in menus that outlive this controller.
    qDeleteAll(m_items);
    m_items.clear();
}

bool ImageSaverController::initWithMenu(QMenu* submenu, RepOutputControl* output)
{
    // loadSavers() answers whether bundles were found, not whether one was accepted, hence the
    // separate test for an empty list. The menu is touched only when both tests pass.
    if (!loadSavers() || saverList.empty() || !updateMenu(submenu))
        return false;
    // Covers a window that became active before the observer below exists; without it the items
    // would stay disabled until the next notification.
    actualController = output ? output->actualImageController() : nullptr;
    NotificationCenter::defaultCenter()->addObserver(this, RepOutputControl::activatedNotification,
                                                     &ImageSaverController::repControllerActivated);
    m_observing = true;
    validate();
    return true;
}

QStringList ImageSaverController::saverFolders()
{
    QStringList folders;
    if (const Bundle* main = Bundle::mainBundle())
        folders << main->resourcePath();
    // The setting may be one path or a list of paths; a missing one converts to an empty list and
    // adds nothing.
    const QVariant extra = UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("PluginFolders"));
    if (extra.typeId() == QMetaType::QString)
        folders << extra.toString();
    else
        folders << extra.toStringList();
    return folders;
}

bool ImageSaverController::loadSavers()
{
    return loadSaversFromFolders(saverFolders());
}

bool ImageSaverController::loadSaversFromFolders(const QStringList& folders)
{
    bool anyBundle = false;
    // Seeded with the entries already held, so that a repeated call adds only bundles with new
    // names.
    QSet<QString> names;
    for (const std::unique_ptr<SaverEntry>& entry : saverList)
        names.insert(entry->bundleName());

    for (const QString& folder : folders) {
        // Only absolute paths: a relative one would depend on the working directory.
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
            continue;
        const auto files = GeneralMethods::getFilesForPathOfType(folder, bundleExtension);
        if (!files)
            continue;
        anyBundle = true;
        // The keys are the full paths, in name order.
        for (auto it = files->constBegin(); it != files->constEnd(); ++it) {
            // Names enter the set only on acceptance, so a refused bundle does not block one of
            // the same name in a later folder.
            if (names.contains(it.value()))
                continue;
            auto entry = std::make_unique<SaverEntry>();
            if (!entry->initForFile(it.key()))
                continue;
            // Must come before the start-up load below: the code of a bundle with another
            // interface version is then never loaded from here.
            if (entry->saverVersion() != XLDImageSaver::InterfaceVersion) {
                qWarning().noquote() << QStringLiteral("%1 has wrong version : %2 - shoud have : %3")
                                            .arg(entry->bundleName())
                                            .arg(entry->saverVersion())
                                            .arg(XLDImageSaver::InterfaceVersion);
                continue;
            }
            // A saver made at start-up that cannot be made is left out; the entry has said why.
            if (entry->loadOnStartup() && !entry->imageSaver())
                continue;
            // Read before the move, which leaves entry null.
            names.insert(entry->bundleName());
            saverList.push_back(std::move(entry));
        }
    }
    return anyBundle;
}

bool ImageSaverController::updateMenu(QMenu* submenu)
{
    if (!submenu) {
        qWarning("Can't locate right menu cell");
        return false;
    }
    const QList<QAction*> present = submenu->actions();
    // The type is tested as well because toInt() would also convert a string "10".
    const auto anchor = std::find_if(present.cbegin(), present.cend(), [](const QAction* item) {
        return item->data().typeId() == QMetaType::Int && item->data().toInt() == FirstSaverTag;
    });
    // Without an anchor this is null, and insertAction() then appends the first saver item at the
    // end.
    QAction* before = anchor == present.cend() ? nullptr : *anchor;
    for (int i = 0; i < int(saverList.size()); ++i) {
        const SaverEntry* entry = saverList[size_t(i)].get();
        auto* item = new QAction(entry->menuName(), this);
        item->setData(FirstSaverTag + i);
        item->setObjectName(entry->bundleName() + QStringLiteral("SaverItem"));
        if (const QString key = entry->menuShortCut(); !key.isEmpty())
            item->setShortcut(QKeySequence(key));
        connect(item, &QAction::triggered, this, [this, item] { doCustomSaver(item); });
        submenu->insertAction(before, item);
        // Savers A, B and C get the tags 10, 11 and 12 but appear as C, B, A.
        before = item;
        m_items.append(item);
    }
    connect(submenu, &QMenu::aboutToShow, this, &ImageSaverController::validate);
    validate();
    return true;
}

OutputControl* ImageSaverController::activeController() const
{
    return actualController.data();
}

void ImageSaverController::repControllerActivated(const Notification& notification)
{
    // A null object, or one that is no OutputControl, clears the pointer and so disables the saver
    // items.
    actualController = qobject_cast<OutputControl*>(notification.object());
    validate();
}

bool ImageSaverController::validateMenuItem(const QAction* item) const
{
    if (!item)
        return false;
    // Missing or non-numeric data reads as 0, which makes the item a foreign one that stays
    // enabled.
    const int tag = item->data().toInt();
    if (tag < FirstSaverTag)
        return true;
    const size_t index = size_t(tag - FirstSaverTag);
    // Tag 12 is index 2 and needs at least three entries. Only the recorded failure is read, so
    // validating never loads a saver.
    if (index >= saverList.size() || !saverList[index]->failureReason().isEmpty())
        return false;
    return actualController != nullptr;
}

void ImageSaverController::validate()
{
    for (QAction* item : std::as_const(m_items))
        item->setEnabled(validateMenuItem(item));
}

void ImageSaverController::beep()
{
    if (Application* app = Application::shared())
        app->beep();
}

bool ImageSaverController::doCustomSaver(QAction* sender)
{
    // A copy, since another window may become active while the saver's dialog runs: the path must
    // go to the window the image came from.
    const QPointer<OutputControl> controller = actualController;
    const std::shared_ptr<Image> image = controller ? controller->theImage() : nullptr;
    if (!image || !sender) {
        beep();
        return false;
    }
    const int index = sender->data().toInt() - FirstSaverTag;
    SaverEntry* entry = index >= 0 && size_t(index) < saverList.size() ? saverList[size_t(index)].get() : nullptr;
    // Has to be read before imageSaver(), which may record a failure itself. This way the first
    // failure brings the alert and later ones only the beep.
    const bool failedBefore = entry && !entry->failureReason().isEmpty();
    XLDImageSaver* saver = entry ? entry->imageSaver() : nullptr;
    if (!saver) {
        beep();
        if (entry && !failedBefore) {
            AlertPanel::run(Application::processName(),
                            AlertPanel::formatMessage(Bundle::localizedString("The saver %@ cannot be used: %@"),
                                                      {entry->bundleName(), entry->failureReason()}),
                            QString());
        }
        // The entry may now carry a failure reason, which disables its item.
        validate();
        return false;
    }
    // The saver tells the user about its own failures.
    if (!saver->saveImageWithName(image, controller->imageName()))
        return false;
    // The saver's own success is not enough: this path becomes the window's image path, so it has
    // to name an existing file.
    const QString path = saver->imageFilename();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        qWarning().noquote() << QStringLiteral("%1 reported a save but names no file (\"%2\")")
                                    .arg(entry->bundleName(), path);
        AlertPanel::run(Application::processName(),
                        AlertPanel::formatMessage(Bundle::localizedString("Can't write file %@"),
                                                  {path.isEmpty() ? entry->menuName() : path}),
                        QString());
        return false;
    }
    // The window may have gone while the saver's dialog ran.
    if (!controller)
        return true;
    controller->setImagePath(path);
    return true;
}
