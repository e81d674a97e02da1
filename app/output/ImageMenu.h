#pragma once

#include "app/output/PageEditor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class ImageSaverController;
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class RepOutputControl;

// The image commands of the menus: Save As, Save Selection, New from Selection, Print and Show
// Image Info, beside Open. The actions are shared by the main window's menu bar and every image
// window's own one, so a shortcut works in whichever window is active; each item is enabled as
// the output manager's validateMenuItem() says, refreshed whenever a menu opens and whenever the
// active image window or its selection changes.
//
// The page tools (turning, mirroring, straightening, deleting and moving pages, the page list) go
// to the active image window's page editor.
//
// The image commands go to the output manager. Open and Show Image Info belong to the
// application controller, which connects openAction() and showImageInfoAction() itself. The
// "Save With" submenu holds the items of the image saver plug-ins (ImageSaverController, owned
// here); it is disabled when there is no saver. Main thread only.
class ImageMenu : public QObject {
    Q_OBJECT
public:
    // The manager is not owned; once it has gone the image commands stay disabled.
    explicit ImageMenu(RepOutputControl* output, QObject* parent = nullptr);
    ~ImageMenu() override;

    QAction* openAction() const { return m_open; }
    QAction* saveAsAction() const { return m_saveAs; }
    QAction* saveSelectionAction() const { return m_saveSelection; }
    QAction* newFromSelectionAction() const { return m_newFromSelection; }
    QAction* printAction() const { return m_print; }
    QAction* showImageInfoAction() const { return m_showImageInfo; }
    // The page tools of the Image menu; they act on the active image window's pages.
    QAction* pageAction(PageEditor::Command command) const;
    // Checked: turning and mirroring act on every page of the image, not only the shown one.
    QAction* allPagesAction() const { return m_allPages; }
    QAction* pageListAction() const { return m_pageList; }
    QMenu* saveWithMenu() const { return m_saveWith.get(); }
    ImageSaverController* saverController() const { return m_savers.get(); }

    // Adds the commands to a menu bar that has a "fileMenu" (before its last item, the quit
    // command) and appends an "Image" menu. A bar without a "fileMenu" gets a File menu of its own.
    void extendMenuBar(QMenuBar* bar);
    // The menu bar of an image window: File (with Close, and quit when given), Edit (Copy, Select
    // All of the window's image view) and Image.
    void installInWindow(QMainWindow* window, QAction* quit = nullptr);

    // Enables every item as the manager allows now.
    void validate();

private:
    QAction* makeAction(const char* text, const QString& action);
    void makePageActions();
    // The page tools of the active image window; null when no image window is active.
    PageEditor* activeEditor() const;
    void perform(PageEditor::Command command);
    QMenu* imageMenu(QWidget* parent);
    void watch(QMenu* menu);

    QPointer<RepOutputControl> m_output;
    QAction* m_open = nullptr;
    QAction* m_saveAs = nullptr;
    QAction* m_saveSelection = nullptr;
    QAction* m_newFromSelection = nullptr;
    QAction* m_print = nullptr;
    QAction* m_showImageInfo = nullptr;
    QList<QAction*> m_pageActions; // in the order of PageEditor::Command
    QAction* m_allPages = nullptr;
    QAction* m_pageList = nullptr;
    // Shared by every File menu; the menus do not own it.
    std::unique_ptr<QMenu> m_saveWith;
    std::unique_ptr<ImageSaverController> m_savers;
};
