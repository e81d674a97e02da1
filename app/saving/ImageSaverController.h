#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Notification;
class OutputControl;
class QAction;
class QMenu;
class RepOutputControl;
class SaverEntry;

// The image saver plug-ins: it finds the bundles "Name.ImageSaver" in the program's Resources/
// and the "PluginFolders" setting, keeps those of the accepted version, and puts one item per
// saver into the "Save With" submenu of the image windows' File menu. Choosing an item hands the
// active image window's image and name to that saver (made on first use); on success the window
// takes the file the saver wrote as its name and counts as saved.
//
// The saver items carry the tags 10, 11, ... (10 + position in the list) in QAction::data(); an
// item is enabled exactly while an image window is active, as "RepControllerActivated" says.
// Owns the entries and the items. Main thread only.
class ImageSaverController : public QObject {
    Q_OBJECT
public:
    static const QString bundleExtension; // "ImageSaver"
    static constexpr int FirstSaverTag = 10;

    ImageSaverController();
    ~ImageSaverController() override;

    // loadSavers(), then, when at least one saver was accepted, updateMenu(submenu) and the
    // observation of the active image window (starting with output's active one, if given).
    // False when there is no saver or no submenu.
    bool initWithMenu(QMenu* submenu, RepOutputControl* output = nullptr);

    // The savers of the program's Resources/ and of the "PluginFolders" folders, in that order (a
    // bundle name already found is not taken twice), each folder's in name order. False when no
    // saver bundle exists at all.
    bool loadSavers();
    // The same for the given folders (absolute paths).
    bool loadSaversFromFolders(const QStringList& folders);
    // The folders loadSavers() searches.
    static QStringList saverFolders();

    // Inserts the saver items into submenu, in front of its first item of tag 10 (else at its
    // end), each new item in front of the one before: the last saver found comes first. False,
    // with "Can't locate right menu cell", without a submenu.
    bool updateMenu(QMenu* submenu);

    void repControllerActivated(const Notification& notification);
    // The action of every saver item: saves the active window's image with the saver of the
    // item's tag. False (with a beep) without an active window or a usable saver, and when the
    // saver did not store the image.
    bool doCustomSaver(QAction* sender);
    // Items of tag 9 or less: true. Saver items: while an image window is active, as long as
    // their saver has not failed to load.
    bool validateMenuItem(const QAction* item) const;
    // Enables the saver items as validateMenuItem() says.
    void validate();

    const std::vector<std::unique_ptr<SaverEntry>>& savers() const { return saverList; }
    QList<QAction*> saverItems() const { return m_items; }
    OutputControl* activeController() const;

private:
    static void beep();

    std::vector<std::unique_ptr<SaverEntry>> saverList;
    QPointer<OutputControl> actualController;
    QList<QAction*> m_items; // children of this object
    bool m_observing = false;
};
