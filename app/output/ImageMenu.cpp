#include "app/output/ImageMenu.h"

#include "app/output/RepOutputControl.h"
#include "app/output/RepView.h"
#include "app/output/RepWindow.h"
#include "app/output/RepWindowDelegate.h"
#include "app/saving/ImageSaverController.h"
#include "platform/bundle/Bundle.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace {

const QString fileMenuName = QStringLiteral("fileMenu");
const QString imageMenuName = QStringLiteral("imageMenu");

// The image view of an image window, looked up when the command runs: the window may have
// closed its view by then.
RepView* viewOf(const QPointer<QMainWindow>& window)
{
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

    m_saveWith = std::make_unique<QMenu>(Bundle::localizedString("Save With"));
    m_saveWith->setObjectName(QStringLiteral("saveWithMenu"));
    m_savers = std::make_unique<ImageSaverController>();
    m_saveWith->menuAction()->setEnabled(m_savers->initWithMenu(m_saveWith.get(), output));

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

QAction* ImageMenu::makeAction(const char* text, const QString& action)
{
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
}

void ImageMenu::watch(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, &ImageMenu::validate);
}

QMenu* ImageMenu::imageMenu(QWidget* parent)
{
    auto* menu = new QMenu(Bundle::localizedString("&Image"), parent);
    menu->setObjectName(imageMenuName);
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
        bar->insertMenu(bar->actions().value(0), file);
    }
    // Before the quit command, which stays last.
    const QList<QAction*> present = file->actions();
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
    connect(close, &QAction::triggered, window, [target] {
        if (auto* repWindow = qobject_cast<RepWindow*>(target.data()))
            repWindow->performClose();
    });
    if (quit)
        file->addAction(quit);
    watch(file);

    auto* edit = bar->addMenu(Bundle::localizedString("&Edit"));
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
