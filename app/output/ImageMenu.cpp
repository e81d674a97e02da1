/*
 * Creates one set of actions for the image and page commands and places the same action objects in
 * every menu bar it is given. The constructor makes the actions, so extendMenuBar() and
 * installInWindow() only arrange existing ones, adding a few items that belong to a single window.
 * Save and print commands go to the output control, and page commands go to the page editor of
 * whichever image is active when they run. validate() recomputes the enabled and checked state
 * from those objects before a watched menu opens and after page commands.
 */
#include "app/output/ImageMenu.h"

#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "app/output/RepWindowDelegate.h"
#include "platform/app/Application.h"
#include "app/saving/ImageSaverController.h"
#include "platform/bundle/Bundle.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QUndoStack>

namespace {

// Untranslated object name, so extendMenuBar() can find an existing File menu whatever its
// displayed title is.
const QString fileMenuName = QStringLiteral("fileMenu");
const QString imageMenuName = QStringLiteral("imageMenu");

// The image view of an image window, looked up when the command runs: the window may have
// closed its view by then.
RepView* viewOf(const QPointer<QMainWindow>& window)
{
    // A closed window, a window of another class or a missing delegate each end in null, so
    // callers have just one case to test.
    const auto* repWindow = qobject_cast<const RepWindow*>(window.data());
    RepWindowDelegate* delegate = repWindow ? repWindow->delegate() : nullptr;
    return delegate ? delegate->theView() : nullptr;
}

} // namespace

ImageMenu::ImageMenu(RepOutputControl* output, QObject* parent) : QObject(parent), m_output(output)
{
    m_open = makeAction("Open...", QString());
    m_open->setShortcut(QKeySequence::Open);
    m_saveAs = makeAction("Save As...", RepOutputControl::saveAsAction);
    // Not every desktop names a key for Save As.
    m_saveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_saveSelection = makeAction("Save Selection...", RepOutputControl::saveSelectionAction);
    m_newFromSelection = makeAction("New from Selection", RepOutputControl::newFromSelectionAction);
    m_newFromSelection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_print = makeAction("Print...", RepOutputControl::printImageAction);
    m_print->setShortcut(QKeySequence::Print);
    m_showImageInfo = makeAction("Show Image Info", QString());
    m_showImageInfo->setCheckable(true);
    // Has to come before validate(), which dereferences the page actions, m_allPages and
    // m_pageList.
    makePageActions();

    // Created without a parent because several File menus show this one submenu; the unique_ptr
    // owns it.
    m_saveWith = std::make_unique<QMenu>(Bundle::localizedString("Save With"));
    m_saveWith->setObjectName(QStringLiteral("saveWithMenu"));
    m_savers = std::make_unique<ImageSaverController>();
    // Set once here; validate() does not touch the submenu's enabled state.
    m_saveWith->menuAction()->setEnabled(m_savers->initWithMenu(m_saveWith.get(), output));

    // Passing `output` as the context object ends these connections when it is destroyed. Without
    // an output nothing is connected, and validate() disables the four commands.
    if (output) {
        connect(m_saveAs, &QAction::triggered, output, [this] { m_output->saveAs(m_saveAs); });
        connect(m_saveSelection, &QAction::triggered, output,
                [this] { m_output->saveSelection(m_saveSelection); });
        connect(m_newFromSelection, &QAction::triggered, output,
                [this] { m_output->newFromSelection(m_newFromSelection); });
        connect(m_print, &QAction::triggered, output, [this] { m_output->printImage(m_print); });
        connect(output, &RepOutputControl::imageCommandsChanged, this, &ImageMenu::validate);
    }
    validate();
}

ImageMenu::~ImageMenu()
{
    // The saver items go before the submenu that shows them.
    m_savers.reset();
}

void ImageMenu::makePageActions()
{
    struct Item {
        const char* text;
        QKeySequence shortcut;
    };
    // A row's index becomes its PageEditor::Command, so the rows must keep the order of that enum,
    // counted from 0: "Rotate 180°" is row 2 and runs Command(2). A row inserted out of step would
    // make the later items run the wrong command.
    const Item items[] = {
        {"Rotate Right", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"Rotate Left", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"Rotate 180°", QKeySequence()},
        {"Flip Horizontally", QKeySequence()},
        {"Flip Vertically", QKeySequence()},
        {"Delete Page", QKeySequence()},
        {"Move Page Earlier", QKeySequence()},
        {"Move Page Later", QKeySequence()},
        {"Straighten...", QKeySequence()},
    };
    for (int i = 0; i < int(std::size(items)); ++i) {
        QAction* item = makeAction(items[i].text, QString());
        item->setShortcut(items[i].shortcut);
        const auto command = PageEditor::Command(i);
        connect(item, &QAction::triggered, this, [this, command] { perform(command); });
        m_pageActions.append(item);
    }
    // Has no handler of its own; perform() reads the tick when a page command runs.
    m_allPages = makeAction("Apply to All Pages", QString());
    m_allPages->setCheckable(true);
    m_pageList = makeAction("Show Page List", QString());
    m_pageList->setCheckable(true);
    // Uses triggered rather than toggled, because setChecked() in validate() emits toggled but not
    // triggered and so cannot call back into this handler. The closing validate() sets the tick to
    // what the editor reports, which clears it again if there is no editor.
    connect(m_pageList, &QAction::triggered, this, [this](bool on) {
        if (PageEditor* editor = activeEditor())
            editor->setPageListVisible(on);
        validate();
    });
}

QAction* ImageMenu::pageAction(PageEditor::Command command) const
{
    // value() yields null for an index outside the list, where at() would assert.
    return m_pageActions.value(int(command));
}

// Looked up anew on each call, since the active image can change between calls. Null means no
// output, a disabled menu or no active image.
PageEditor* ImageMenu::activeEditor() const
{
    if (!m_output || !m_output->isMenuEnabled())
        return nullptr;
    const OutputControl* active = m_output->actualImageController();
    return active ? active->pageEditor() : nullptr;
}

void ImageMenu::perform(PageEditor::Command command)
{
    PageEditor* editor = activeEditor();
    // Tested again although validate() disables items: a shortcut can fire without the menu having
    // been opened, so the enabled state may be out of date.
    if (!editor || !editor->canPerform(command)) {
        if (Application* app = Application::shared())
            app->beep();
        return;
    }
    // Matters only to the rotations and flips; deleting, moving and straightening act on the shown
    // page whatever the tick says.
    const bool all = m_allPages->isChecked();
    switch (command) {
    case PageEditor::RotateRightCommand:
        editor->transform(RotateFilter::RotateRight, all);
        break;
    case PageEditor::RotateLeftCommand:
        editor->transform(RotateFilter::RotateLeft, all);
        break;
    case PageEditor::Rotate180Command:
        editor->transform(RotateFilter::Rotate180, all);
        break;
    case PageEditor::FlipHorizontalCommand:
        editor->transform(RotateFilter::FlipHorizontal, all);
        break;
    case PageEditor::FlipVerticalCommand:
        editor->transform(RotateFilter::FlipVertical, all);
        break;
    case PageEditor::DeletePageCommand:
        editor->deleteShownPage();
        break;
    case PageEditor::MoveEarlierCommand:
        editor->moveShownPage(-1);
        break;
    case PageEditor::MoveLaterCommand:
        editor->moveShownPage(1);
        break;
    case PageEditor::StraightenCommand:
        editor->straightenShownPage();
        break;
    }
    // The command may have changed the page count or the page's position, and with them what can
    // be performed next.
    validate();
}

QAction* ImageMenu::makeAction(const char* text, const QString& action)
{
    // Parented to this object, not to a menu, so the action outlives any menu or window that shows
    // it.
    auto* item = new QAction(Bundle::localizedString(text), this);
    item->setData(action);
    return item;
}

void ImageMenu::validate()
{
    for (QAction* item : {m_saveAs, m_saveSelection, m_newFromSelection, m_print})
        item->setEnabled(m_output && m_output->validateMenuItem(item));
    // Items whose target is the application controller are always there.
    m_open->setEnabled(true);
    m_showImageInfo->setEnabled(m_output != nullptr);
    m_showImageInfo->setChecked(m_output && m_output->isImageInfoOn());
    const PageEditor* editor = activeEditor();
    // The list index is again the command number, as in makePageActions().
    for (int i = 0; i < m_pageActions.size(); ++i)
        m_pageActions.at(i)->setEnabled(editor && editor->canPerform(PageEditor::Command(i)));
    // Enabled from two pages up; with one page there is no other page to apply to.
    m_allPages->setEnabled(editor && editor->pages().size() > 1);
    m_pageList->setEnabled(editor != nullptr);
    m_pageList->setChecked(editor && editor->isPageListVisible());
}

void ImageMenu::watch(QMenu* menu)
{
    // aboutToShow is emitted just before the menu appears, so the user sees current states.
    connect(menu, &QMenu::aboutToShow, this, &ImageMenu::validate);
}

QMenu* ImageMenu::imageMenu(QWidget* parent)
{
    // Each bar gets its own menu, but the actions in it are shared; QMenu::addAction() does not
    // take ownership of them.
    auto* menu = new QMenu(Bundle::localizedString("&Image"), parent);
    menu->setObjectName(imageMenuName);
    // Relies on the rotations and flips being the first commands of the enum, with the vertical
    // flip last among them: rows 0 to 4 of the table.
    for (int i = 0; i <= int(PageEditor::FlipVerticalCommand); ++i)
        menu->addAction(m_pageActions.at(i));
    menu->addAction(m_allPages);
    menu->addSeparator();
    menu->addAction(m_pageActions.at(PageEditor::StraightenCommand));
    menu->addSeparator();
    for (const PageEditor::Command command :
         {PageEditor::DeletePageCommand, PageEditor::MoveEarlierCommand, PageEditor::MoveLaterCommand})
        menu->addAction(m_pageActions.at(command));
    menu->addAction(m_pageList);
    menu->addSeparator();
    menu->addAction(m_showImageInfo);
    watch(menu);
    return menu;
}

void ImageMenu::extendMenuBar(QMenuBar* bar)
{
    if (!bar)
        return;
    QMenu* file = bar->findChild<QMenu*>(fileMenuName);
    if (!file) {
        file = new QMenu(Bundle::localizedString("&File"), bar);
        file->setObjectName(fileMenuName);
        // Puts File first. On an empty bar value(0) is null, and insertMenu() then appends.
        bar->insertMenu(bar->actions().value(0), file);
    }
    // Before the quit command, which stays last.
    const QList<QAction*> present = file->actions();
    // Taken before anything is inserted. A File menu holding only Quit becomes Open to Print, a
    // separator, Quit; an empty one gives null, so the items are appended and no separator is
    // needed.
    QAction* before = present.isEmpty() ? nullptr : present.constLast();
    file->insertActions(before, {m_open, m_saveAs, m_saveWith->menuAction(), m_saveSelection,
                                 m_newFromSelection, m_print});
    if (before)
        file->insertSeparator(before);
    watch(file);
    bar->addMenu(imageMenu(bar));
}

void ImageMenu::installInWindow(QMainWindow* window, QAction* quit)
{
    if (!window)
        return;
    QMenuBar* bar = window->menuBar();
    const QPointer<QMainWindow> target(window);

    auto* file = bar->addMenu(Bundle::localizedString("&File"));
    file->setObjectName(fileMenuName);
    file->addActions({m_open, m_saveAs, m_saveWith->menuAction(), m_saveSelection, m_newFromSelection});
    file->addSeparator();
    file->addAction(m_print);
    file->addSeparator();
    QAction* close = file->addAction(Bundle::localizedString("Close"));
    close->setShortcut(QKeySequence::Close);
    // The window is the context object and is also held weakly, so a destroyed window is never
    // reached.
    connect(close, &QAction::triggered, window, [target] {
        if (auto* repWindow = qobject_cast<RepWindow*>(target.data()))
            repWindow->performClose();
    });
    if (quit)
        file->addAction(quit);
    watch(file);

    auto* edit = bar->addMenu(Bundle::localizedString("&Edit"));
    // Undo and Redo of the window's page changes, named after the change they undo or redo.
    const auto* repWindow = qobject_cast<const RepWindow*>(window);
    // Both casts pass null through, so a window of another kind, or one with another controller,
    // gets an Edit menu without Undo and Redo.
    if (auto* controller = dynamic_cast<OutputControl*>(repWindow ? repWindow->myController() : nullptr)) {
        QUndoStack* stack = controller->pageEditor()->undoStack();
        // The stack keeps the text and enabled state of both actions up to date, so validate()
        // leaves them out. Their parent is this window's Edit menu.
        QAction* undo = stack->createUndoAction(edit, Bundle::localizedString("Undo"));
        undo->setShortcut(QKeySequence::Undo);
        QAction* redo = stack->createRedoAction(edit, Bundle::localizedString("Redo"));
        redo->setShortcut(QKeySequence::Redo);
        edit->addActions({undo, redo});
        edit->addSeparator();
        // Keeps the "Show Page List" tick right when the list is shown or hidden by other means
        // than the menu item.
        connect(controller->pageEditor(), &PageEditor::pageListVisibilityChanged, this, &ImageMenu::validate);
    }
    // Copy and Select All are made per window, since they act on this window's view and not on the
    // active image.
    QAction* copy = edit->addAction(Bundle::localizedString("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, window, [target, copy] {
        if (RepView* view = viewOf(target))
            view->copy(copy);
    });
    QAction* selectAll = edit->addAction(Bundle::localizedString("Select All"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, window, [target, selectAll] {
        if (RepView* view = viewOf(target))
            view->selectAll(selectAll);
    });

    bar->addMenu(imageMenu(bar));
    validate();
}
