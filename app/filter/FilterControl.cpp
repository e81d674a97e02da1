/*
 * Runs the filter panel: it finds the filter bundles, shows the chosen filter's controls and sends
 * the selected image through that filter. loadWindow() builds the window once and fills
 * filterList, whose positions serve as button ids, as the argument of displayFilterNr() and as the
 * saved choice. displayFilterNr() sets m_currentFilter, which doFilter() and refreshPreview() then
 * use on the image of actualController. That controller follows the activation notification, and
 * updateButtons() has to run after either of the two changes. writeDefaults() saves the panel's
 * state and the filters' settings when its notification arrives.
 */
#include "app/filter/FilterControl.h"

#include "app/filter/FilterBundle.h"
#include "app/filter/FilterPreview.h"
#include "app/filter/GeneralFilterControl.h"
#include "app/foundation/BarController.h"
#include "app/foundation/GeneralMethods.h"
#include "app/output/OutputControl.h"
#include "app/output/RepOutputControl.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/image/Image.h"
#include "platform/notify/Notification.h"
#include "platform/notify/NotificationCenter.h"

#include "ui_FilterControl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QToolButton>
#include <algorithm>

// These strings are part of the stored defaults, so renaming one loses what users have saved under
// it. filterTypeKey is a key inside the settingsEntry table, while visibleKey and pluginFoldersKey
// stand on their own in the defaults.
const QString FilterControl::settingsEntry = QStringLiteral("FilterSettings");
const QString FilterControl::filterTypeKey = QStringLiteral("FilterType");
const QString FilterControl::visibleKey = QStringLiteral("FilterPanelIsVisible");
const QString FilterControl::windowFrameName = QStringLiteral("Filter");
const QString FilterControl::pluginFoldersKey = QStringLiteral("PluginFolders");

namespace {
const QString bundleExtension = QStringLiteral("pictofilter");
const QString writeDefaultsNotification = QStringLiteral("VQMWriteDefaults");

void beep()
{
    if (Application* app = Application::shared())
        app->beep();
}
} // namespace

// Reads the saved settings but builds no window and loads no bundle; that waits for loadWindow().
// The output may be null, and the panel then has no image source until a controller is activated.
FilterControl::FilterControl(RepOutputControl* output)
    : repOutputControl(output)
    , m_barController(std::make_unique<BarController>())
{
    m_filterSettingsTable.readDefaultsFromEntry(settingsEntry);
    if (output)
        actualController = output->actualImageController();
    NotificationCenter* center = NotificationCenter::defaultCenter();
    center->addObserver(this, writeDefaultsNotification, &FilterControl::writeDefaults);
    center->addObserver(this, RepOutputControl::activatedNotification, &FilterControl::repControllerActivated);
}

FilterControl::~FilterControl()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The filters' views live in the inspector; they go before their controllers do.
    if (activeView)
        activeView->setParent(nullptr);
    // The active view was detached above so that the window does not delete it along with its own
    // children. The controllers go last, with the records that own them.
    myWindow.reset();
    filterList.clear();
}

// Lists path and name of each bundle, the program's own resource folder first, then the folders
// from the defaults, sorted by name within a folder. The order matters beyond display: it decides
// the filter numbers, and writeDefaults() saves such a number.
std::vector<std::pair<QString, QString>> FilterControl::findBundles()
{
    QStringList folders;
    if (Bundle* main = Bundle::mainBundle())
        folders << main->resourcePath();
    const QVariant extra = UserDefaults::standardUserDefaults().objectForKey(pluginFoldersKey);
    if (extra.typeId() == QMetaType::QString)
        folders << extra.toString();
    else
        folders << extra.toStringList();

    std::vector<std::pair<QString, QString>> found;
    QSet<QString> names;
    for (const QString& folder : std::as_const(folders)) {
        // A relative folder would depend on the current directory, so it is passed over.
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            continue;
        std::optional<GeneralMethods::FileMap> listing = GeneralMethods::getFilesForPathOfType(folder, bundleExtension);
        if (!listing)
            continue;
        std::vector<std::pair<QString, QString>> here(listing->keyValueBegin(), listing->keyValueEnd());
        std::sort(here.begin(), here.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        for (auto& entry : here) {
            // The first bundle of a name wins: a Blur in a plug-in folder cannot replace the Blur
            // in the program's resources.
            if (names.contains(entry.second))
                continue;
            names.insert(entry.second);
            found.push_back(entry);
        }
    }
    return found;
}

// Goes by the folders alone and loads no code, so it can name a filter that initFilters() later
// leaves out.
QStringList FilterControl::availableFilterNames()
{
    QStringList names;
    for (const auto& entry : findBundles())
        names << entry.second + QStringLiteral(" Filter");
    return names;
}

// Needs m_ui and buttonMatrix, and expects a newly built window: the list is emptied first, but
// existing buttons are not removed. Asking each record for its controller loads the code of all
// bundles here, so that the panel shows only filters that work.
bool FilterControl::initFilters()
{
    filterList.clear();
    for (const auto& [path, name] : findBundles()) {
        std::unique_ptr<FilterBundle> record = FilterBundle::initForPathAndNameFromControl(path, name, this);
        // A bundle that cannot give its controller is left out; FilterBundle has said why.
        if (record && record->theFilter())
            filterList.push_back(std::move(record));
    }
    const bool any = !filterList.empty();
    m_ui->noFiltersLabel->setVisible(!any);
    m_ui->buttonRow->setVisible(any);
    for (int i = 0; i < int(filterList.size()); ++i) {
        auto* button = new QToolButton(m_ui->buttonRow);
        FilterBundle* record = filterList[size_t(i)].get();
        const QString title = record->bundleName() + QStringLiteral(" Filter");
        button->setObjectName(record->bundleName() + QStringLiteral("Button"));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolTip(title);
        button->setIconSize(QSize(48, 48));
        if (const std::shared_ptr<Image> icon = record->filterIcon()) {
            if (const std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(icon.get()))
                button->setIcon(QIcon(QPixmap::fromImage(page->toQImage())));
        }
        // Covers a missing icon file as well as an icon without a usable bitmap; the button would
        // otherwise be blank.
        if (button->icon().isNull()) {
            button->setText(record->bundleName());
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        // The button's id is its record's index, so filterList must keep its order as long as the
        // buttons exist.
        buttonMatrix->addButton(button, i);
        m_ui->buttonLayout->insertWidget(i, button);
    }
    return any;
}

bool FilterControl::loadWindow()
{
    if (myWindow)
        return true;
    myWindow = std::make_unique<QWidget>(nullptr, Qt::Tool);
    m_ui = std::make_unique<Ui::FilterControl>();
    m_ui->setupUi(myWindow.get());
    myWindow->setWindowTitle(Bundle::localizedString(QStringLiteral("Filters")));
    buttonMatrix = new QButtonGroup(myWindow.get());
    buttonMatrix->setExclusive(true);
    // idClicked comes from clicks only, so the setChecked() in displayFilterNr() does not call
    // back into it.
    connect(buttonMatrix, &QButtonGroup::idClicked, this, [this](int id) { displayFilterNr(id); });
    connect(m_ui->buttonPreview, &QPushButton::clicked, this, [this] { doFilter(m_ui->buttonPreview); });
    connect(m_ui->buttonApply, &QPushButton::clicked, this, [this] { doFilter(m_ui->buttonApply); });
    // A saved frame that is no longer on a screen, say after a monitor was removed, is ignored;
    // m_placed then stays false and the first showing picks a place.
    if (std::optional<QRect> frame = UserDefaults::standardUserDefaults().windowFrameForName(windowFrameName);
        frame && WindowPlacement::isOnScreen(*frame)) {
        myWindow->setGeometry(*frame);
        m_placed = true;
    }
    if (initFilters())
        displayFilterNr(-1);
    updateButtons();
    return true;
}

void FilterControl::makeKeyAndOrderFront(QObject* sender)
{
    loadWindow();
    if (!m_placed) {
        // First shown without a frame of its own: beside the window it was asked from, on screen.
        QWidget* anchor = QApplication::activeWindow();
        if (anchor && anchor != myWindow.get()) {
            myWindow->adjustSize();
            WindowPlacement::placeBeside(myWindow.get(), anchor);
        }
        // Set even when there was no window to stand beside, so placing is tried once and never
        // moves a panel the user has since put elsewhere.
        m_placed = true;
    }
    myWindow->show();
    myWindow->raise();
    if (sender)
        myWindow->activateWindow();
}

// Passes itself as sender, since a null sender would raise the panel without activating it. A
// number out of range still shows the panel but leaves the filter as it was; a negative one must
// not go on, because displayFilterNr() would take it as a request for the saved filter.
void FilterControl::showFilter(int n)
{
    makeKeyAndOrderFront(this);
    if (n >= 0 && n < filterCount())
        displayFilterNr(n);
}

FilterBundle* FilterControl::filterBundleAt(int n) const
{
    return n >= 0 && n < filterCount() ? filterList[size_t(n)].get() : nullptr;
}

void FilterControl::displayFilterNr(int n)
{
    if (!myWindow || filterList.empty())
        return;
    // A negative number asks for the saved filter. The saved number may be stale: a 7 with only
    // five filters left falls back to 0.
    if (n < 0) {
        n = m_filterSettingsTable.intValueForKey(filterTypeKey);
        if (n < 0 || n >= filterCount())
            n = 0;
    }
    if (n >= filterCount())
        return;
    if (activeView) {
        // The view goes back to its controller, which owns it; only the shown one is the panel's child.
        activeView->hide();
        m_ui->inspectorLayout->removeWidget(activeView);
        activeView->setParent(nullptr);
    }
    m_currentNumber = n;
    m_currentFilter = filterList[size_t(n)]->theFilter();
    if (QAbstractButton* button = buttonMatrix->button(n))
        button->setChecked(true);
    activeView = m_currentFilter ? m_currentFilter->contentView() : nullptr;
    if (activeView) {
        // The panel's widget tree now holds the view; the controller keeps a guarded pointer.
        m_ui->inspectorLayout->addWidget(activeView, 0, Qt::AlignCenter);
        activeView->show();
        // The panel grows to hold a larger filter's controls; it never squeezes them.
        if (QLayout* layout = myWindow->layout())
            layout->activate();
        myWindow->resize(myWindow->size().expandedTo(myWindow->sizeHint()));
    }
    // Handed over at every switch, because setShouldUseProgressView() tells only the filter shown
    // at that moment.
    if (m_currentFilter)
        m_currentFilter->setBarController(barController());
    m_ui->textFilterName->setText(m_currentFilter ? m_currentFilter->filterName() : QString());
    updateButtons();
}

// Looks for a controller, not for an image, so a button can be enabled with nothing to filter;
// doFilter() deals with that case.
void FilterControl::updateButtons()
{
    if (!myWindow)
        return;
    const bool active = !actualController.isNull();
    m_ui->buttonPreview->setEnabled(active && m_currentFilter && m_currentFilter->canDoPreview());
    // Without any filter there is nothing to apply; the panel says so instead.
    m_ui->buttonApply->setEnabled(active && m_currentFilter);
}

// The caller makes sure that m_currentFilter is set. With several pages, a failure on the first
// gives null, while a later page that fails is left out: if the second of three is refused, the
// result has two pages. A Stop discards the pages already done, so no partial document is opened.
std::unique_ptr<Image> FilterControl::applyToPages(const Image* image)
{
    std::optional<GeneralMethods::BitmapRepList> pages = GeneralMethods::getBitmapImageRepListOfImage(image);
    if (!pages || pages->size() <= 1)
        return m_currentFilter->applyFilterTo(image);
    std::shared_ptr<BitmapImageRep> first = m_currentFilter->applyFilterToRep(pages->first().get());
    if (!first)
        return nullptr;
    auto result = std::make_unique<Image>(first->size());
    result->addRepresentation(first);
    for (qsizetype i = 1; i < pages->size(); ++i) {
        // Catches a Stop noted during the previous page even though that page still gave a bitmap.
        if (m_currentFilter->runStopped())
            return nullptr;
        if (std::shared_ptr<BitmapImageRep> page = m_currentFilter->applyFilterToRep(pages->at(i).get()))
            result->addRepresentation(page);
        else if (m_currentFilter->runStopped())
            return nullptr;
    }
    return result;
}

void FilterControl::doFilter(QObject* sender)
{
    if (!myWindow)
        return;
    // Any sender other than the preview button means apply to the whole image.
    const bool preview = sender == m_ui->buttonPreview;
    std::shared_ptr<Image> image = actualController ? actualController->getSelectedImage() : nullptr;
    if (!image) {
        beep();
        m_ui->filterPreview->setTheImage(nullptr);
        return;
    }
    // Nothing starts while another operation's progress panel runs.
    if (Application* app = Application::shared(); app && app->modalWindow())
        return;
    std::unique_ptr<Image> result;
    if (m_currentFilter) {
        if (preview) {
            // The reduced image is kept by the controller, so further previews start from the same
            // unfiltered pixels and need not scale the image again.
            std::shared_ptr<Image> mini = actualController->theMiniImageSelection();
            if (!mini) {
                mini = m_ui->filterPreview->createMiniImageForImage(image.get());
                actualController->setMiniImageSelection(mini);
            }
            if (mini)
                result = m_currentFilter->previewFilterTo(mini.get());
        } else {
            result = applyToPages(image.get());
        }
    }
    if (result) {
        if (preview)
            m_ui->filterPreview->setTheImage(result.get());
        else if (repOutputControl)
            repOutputControl->setNewImage(std::shared_ptr<Image>(std::move(result)));
        return;
    }
    // Stopped by the user: nothing to report and nothing opened.
    if (m_currentFilter && m_currentFilter->runStopped())
        return;
    // Reached without a current filter, or when the filter gave nothing and was not stopped.
    beep();
    AlertPanel::run(QCoreApplication::applicationName(),
                    Bundle::localizedString(QStringLiteral("Datatype not supported !")), QString());
}

// Only renews a preview that is already showing, from the reduced image doFilter() left with the
// controller; it never makes one. A failure keeps the old preview and raises no alert.
void FilterControl::refreshPreview()
{
    if (!myWindow || !m_currentFilter || !actualController || !m_ui->filterPreview->previewImage())
        return;
    const std::shared_ptr<Image> mini = actualController->theMiniImageSelection();
    if (!mini || !m_currentFilter->canDoPreview())
        return;
    if (std::unique_ptr<Image> result = m_currentFilter->previewFilterTo(mini.get()))
        m_ui->filterPreview->setTheImage(result.get());
}

// If the window was never built, the saved frame and filter number stay as they were, and the
// panel is recorded as hidden.
void FilterControl::writeDefaults(const Notification& notification)
{
    Q_UNUSED(notification);
    bool visible = false;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (myWindow) {
        visible = myWindow->isVisible();
        defaults.setWindowFrameForName(myWindow->geometry(), windowFrameName);
        if (m_currentNumber >= 0)
            m_filterSettingsTable.setIntValueForKey(m_currentNumber, filterTypeKey);
    }
    defaults.setObjectForKey(visible, visibleKey);
    for (const std::unique_ptr<FilterBundle>& record : filterList) {
        // Asked first because theFilter() would otherwise load the bundle just to save its
        // settings.
        if (record->isFilterLoaded())
            record->theFilter()->writeSettingsToTable(&m_filterSettingsTable);
    }
    // Written last, so that the entry includes what the filters have just added to the table.
    m_filterSettingsTable.writeDefaultsToEntry(settingsEntry);
}

// If the sender is not an OutputControl, the cast gives null, and updateButtons() then disables
// both buttons.
void FilterControl::repControllerActivated(const Notification& notification)
{
    actualController = qobject_cast<OutputControl*>(notification.object());
    updateButtons();
}

// Null while the progress view is switched off; a filter then runs without reporting and cannot be
// stopped.
BarController* FilterControl::barController() const
{
    return useProgressView ? m_barController.get() : nullptr;
}

void FilterControl::setShouldUseProgressView(bool flag)
{
    if (flag == useProgressView)
        return;
    useProgressView = flag;
    if (m_currentFilter)
        m_currentFilter->setBarController(barController());
}

std::shared_ptr<Image> FilterControl::actualImage() const
{
    return actualController ? actualController->getSelectedImage() : nullptr;
}

// On false, the caller's size is left untouched. The answer is the bitmap's own size, which need
// not equal its pixel counts.
bool FilterControl::getActualRepSize(QSizeF* size) const
{
    std::shared_ptr<BitmapImageRep> page = GeneralMethods::getBitmapRepOfImage(actualImage().get());
    if (!page || !size)
        return false;
    *size = page->size();
    return true;
}

// Like the three accessors below, null until loadWindow() has built the panel.
QPushButton* FilterControl::previewButton() const
{
    return m_ui ? m_ui->buttonPreview : nullptr;
}

QPushButton* FilterControl::applyButton() const
{
    return m_ui ? m_ui->buttonApply : nullptr;
}

FilterPreview* FilterControl::filterPreview() const
{
    return m_ui ? m_ui->filterPreview : nullptr;
}

QLabel* FilterControl::nameField() const
{
    return m_ui ? m_ui->textFilterName : nullptr;
}
