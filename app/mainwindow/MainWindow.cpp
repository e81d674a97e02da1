/*
 * Builds the scan window from its designer form, adds the preview, the macro button group and the
 * tool panel by hand, and hands these parts out to the controller. Work goes to m_delegate:
 * closing, activation, Select All and the Services scan lead there, and each copes with a null
 * delegate. contentViewOf and setContentView treat a container's layout as the holder of one view,
 * which is how the box and the panel can trade contents.
 */
#include "app/mainwindow/MainWindow.h"

#include "app/foundation/MyNSBox.h"
#include "app/mainwindow/MainWindowController.h"
#include "app/mainwindow/PreviewScrollView.h"
#include "app/mainwindow/ScanView.h"
#include "app/scanner/GeneralScanController.h"
#include "app/scanner/OptionController.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/pasteboard/Pasteboard.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The side panel is as wide as the scan settings need, and the macro buttons
// fill it.
constexpr int sidePanelWidth = 300;
constexpr int macroButtonHeight = 30;
constexpr int macroIconSize = 24;
constexpr int panelMargin = 10;

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    // Before the hand-made widgets below: they translate their own texts, and localizeTexts would
    // otherwise take those translations as keys and look them up again.
    localizeTexts();

    m_scrollView = new PreviewScrollView(ui->previewArea);
    ui->previewLayout->addWidget(m_scrollView);
    // Held by the window until set-up makes it the scroll view's document view.
    m_scanView = new ScanView(this);
    m_scanView->hide();

    ui->sidePanel->setFixedWidth(sidePanelWidth);
    m_macroButtons = new QButtonGroup(this);
    m_macroButtons->setExclusive(false);
    QToolButton* buttons[macroCount] = {ui->macroButton0, ui->macroButton1, ui->macroButton2,
                                        ui->macroButton3, ui->macroButton4, ui->macroButton5};
    // The tag becomes the button's id in the group, and the controller gets it back from idClicked
    // as the macro number. The order of the array therefore decides which stored macro a button
    // applies.
    for (int tag = 0; tag < macroCount; ++tag) {
        QToolButton* button = buttons[tag];
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(macroButtonHeight);
        button->setIconSize(QSize(macroIconSize, macroIconSize));
        m_macroButtons->addButton(button, tag);
    }
    ui->sizeTextField->setMinimumWidth(sidePanelWidth / 3);
    buildExtensionPanel();
}

MainWindow::~MainWindow() = default;

// Puts the expert controls into one child widget, expertView, instead of straight into the panel's
// layout: contentViewOf takes the first widget of a layout as the whole content, so expert mode
// can move all of them into the box in one piece.
void MainWindow::buildExtensionPanel()
{
    // A tool window of the main window: it stays above it and goes with it.
    m_extensionPanel = new QWidget(this, Qt::Tool);
    m_extensionPanel->setWindowTitle(Bundle::localizedString(QStringLiteral("Expert Settings")));
    auto* panelLayout = new QVBoxLayout(m_extensionPanel);
    panelLayout->setContentsMargins(panelMargin, panelMargin, panelMargin, panelMargin);

    auto* expertView = new QWidget(m_extensionPanel);
    auto* layout = new QVBoxLayout(expertView);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* note =
        new QLabel(Bundle::localizedString(QStringLiteral("Driver options and the scan area")), expertView);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_optionsButton =
        new QPushButton(Bundle::localizedString(QStringLiteral("Scanner Options...")), expertView);
    m_wholeBedButton = new QPushButton(Bundle::localizedString(QStringLiteral("Whole Bed")), expertView);
    m_clearPreviewButton =
        new QPushButton(Bundle::localizedString(QStringLiteral("Clear Preview")), expertView);
    for (QPushButton* button : {m_optionsButton, m_wholeBedButton, m_clearPreviewButton})
        layout->addWidget(button);
    panelLayout->addWidget(expertView);
    m_extensionPanel->setMinimumWidth(sidePanelWidth - 2 * panelMargin);
    // The panel is the context object, so the connection ends together with the panel that the
    // lambda uses.
    connect(ui->extensionPanelAction, &QAction::triggered, m_extensionPanel, [this] {
        // Beside the main window, never over it; where the user put it otherwise.
        if (!m_extensionPanel->isVisible())
            OptionController::placePanelBeside(m_extensionPanel, this);
        m_extensionPanel->show();
        m_extensionPanel->raise();
        m_extensionPanel->activateWindow();
    });
}

// Takes the text that stands in each widget as the key of its translation, so it has to run once
// only. findChildren searches the whole tree under the window, but finds just what exists at the
// time of the call.
void MainWindow::localizeTexts()
{
    setWindowTitle(Application::processName());
    for (QLabel* label : findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            label->setText(Bundle::localizedString(label->text()));
    }
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty())
            button->setText(Bundle::localizedString(button->text()));
    }
    for (QGroupBox* box : findChildren<QGroupBox*>())
        box->setTitle(Bundle::localizedString(box->title()));
    for (QMenu* menu : findChildren<QMenu*>())
        menu->setTitle(Bundle::localizedString(menu->title()));
    // An action that stands for a submenu is left out, because its text is the menu's title, which
    // was translated just above.
    for (QAction* action : findChildren<QAction*>()) {
        if (!action->isSeparator() && !action->menu())
            action->setText(Bundle::localizedString(action->text()));
    }
}

QLabel* MainWindow::sizeTextField() const
{
    return ui->sizeTextField;
}

QWidget* MainWindow::switchView() const
{
    return ui->switchView;
}

QLabel* MainWindow::previewSettingsText() const
{
    return ui->previewSettingsText;
}

MyNSBox* MainWindow::extensionBox() const
{
    return ui->extensionBox;
}

QLabel* MainWindow::macroModeText() const
{
    return ui->macroModeText;
}

QLabel* MainWindow::macroResolutionText() const
{
    return ui->macroResolutionText;
}

QPushButton* MainWindow::previewButton() const
{
    return ui->previewButton;
}

QPushButton* MainWindow::scanButton() const
{
    return ui->scanButton;
}

QAction* MainWindow::previewAction() const
{
    return ui->previewAction;
}

QAction* MainWindow::scanAction() const
{
    return ui->scanAction;
}

QAction* MainWindow::selectAllAction() const
{
    return ui->selectAllAction;
}

QAction* MainWindow::optionsAction() const
{
    return ui->optionsAction;
}

QAction* MainWindow::quitAction() const
{
    return ui->quitAction;
}

QAction* MainWindow::preferencesAction() const
{
    return ui->preferencesAction;
}

QAction* MainWindow::extensionPanelAction() const
{
    return ui->extensionPanelAction;
}

QAction* MainWindow::multiDocAction() const
{
    return ui->multiDocAction;
}

// A non-null answer promises what writeSelectionToPasteboardTypes can deliver, so both must go by
// the same type: a type added here has to be added there.
QObject* MainWindow::validRequestorForSendTypeReturnType(const QString& sendType, const QString& returnType)
{
    Q_UNUSED(returnType);
    return !sendType.isEmpty() && sendType == Pasteboard::TIFFPboardType ? this : nullptr;
}

// The scan runs before the pasteboard is touched. With no delegate, no scanner or a failed scan
// the method returns early, and the pasteboard keeps what it had.
bool MainWindow::writeSelectionToPasteboardTypes(Pasteboard& pboard, const QStringList& types)
{
    if (!types.contains(Pasteboard::TIFFPboardType))
        return false;
    GeneralScanController* scanner = m_delegate ? m_delegate->scanController() : nullptr;
    if (!scanner)
        return false;
    std::shared_ptr<BitmapImageRep> rep = scanner->scan();
    if (!rep)
        return false;
    // Handed over whole: a service reply writes the TIFF straight from the scan's pixels.
    pboard.declareTypesOwner({Pasteboard::TIFFPboardType}, nullptr);
    return pboard.setBitmapForType(std::move(rep), Pasteboard::TIFFPboardType);
}

void MainWindow::selectAll(QObject* sender)
{
    Q_UNUSED(sender);
    if (m_delegate)
        m_delegate->resetSelectionToAll();
}

// Skips layout items without a widget, such as spacers, and returns the first real widget.
QWidget* MainWindow::contentViewOf(const QWidget* container)
{
    const QLayout* layout = container ? container->layout() : nullptr;
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* widget = layout->itemAt(i)->widget())
            return widget;
    }
    return nullptr;
}

// With a null view the container just ends up empty, which setExpertMode uses on both sides before
// it fills them again. A container without a layout is left alone.
void MainWindow::setContentView(QWidget* container, QWidget* view)
{
    QLayout* layout = container ? container->layout() : nullptr;
    if (!layout)
        return;
    if (QWidget* old = contentViewOf(container); old && old != view) {
        layout->removeWidget(old);
        old->hide();
    }
    if (!view || contentViewOf(container) == view)
        return;
    // Changing the parent hides a widget, and a view taken out earlier was hidden too, so the show
    // below is needed. The new parent also becomes the owner.
    view->setParent(container);
    layout->addWidget(view);
    view->show();
}

// The termination is only scheduled here, with or without a delegate; run at once, it would
// destroy the window while its own event handler is still on the stack.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program. The window stays until the
    // termination, which runs after this event, releases it with its controller.
    event->ignore();
    if (m_delegate) {
        m_delegate->windowShouldClose(this);
    } else if (Application* app = Application::shared()) {
        app->performDeferred(nullptr, [app] { app->terminate(nullptr); });
    }
}

// ActivationChange arrives when the window loses activation as well as when it gains it;
// isActiveWindow lets only the gain through to the delegate.
void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_delegate)
        m_delegate->windowDidBecomeMain();
}
