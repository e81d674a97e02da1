#include "app/output/RepOutputControl.h"

#include "app/output/ImageWindowView.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/Image.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

namespace {

const QString tiffSuffix = QStringLiteral("tiff");
// Room for the scroll bars and the frame around the picture.
constexpr int windowChrome = 24;
// Marks an image window whose image has been written to a file.
const char* const savedProperty = "pictorinImageSaved";
// Where new windows appear: cascaded by this much, ten deep.
constexpr int cascadeOrigin = 40;
constexpr int cascadeOffset = 28;
constexpr int cascadeSteps = 10;

QString localized(const char* text)
{
    return Bundle::localizedString(QString::fromUtf8(text));
}

} // namespace

RepOutputControl::RepOutputControl() = default;

RepOutputControl::~RepOutputControl()
{
    for (const QPointer<QScrollArea>& window : std::as_const(m_windows))
        delete window.data();
}

void RepOutputControl::setNewImage(std::shared_ptr<Image> image)
{
    if (!image || image->pageCount() == 0)
        return;
    auto* window = new QScrollArea;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setBackgroundRole(QPalette::Dark);
    window->setAlignment(Qt::AlignCenter);
    window->setWidget(new ImageWindowView(std::move(image)));
    window->setWindowTitle(QStringLiteral("%1 %2").arg(localized("Untitled")).arg(++m_untitledCount));

    const QSize picture = window->widget()->size() + QSize(windowChrome, windowChrome);
    QSize limit(maximumWindowWidth, maximumWindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        limit = limit.boundedTo(area.size() * 3 / 4);
        // New windows cascade down from the top-left of the screen, starting over when they
        // would leave it.
        const int step = (m_untitledCount - 1) % cascadeSteps;
        window->move(area.topLeft() +
                     QPoint(cascadeOrigin + step * cascadeOffset, cascadeOrigin + step * cascadeOffset));
    }
    window->resize(picture.boundedTo(limit));

    // Save from the window itself: Ctrl+S or its context menu.
    auto* save = new QAction(localized("Save"), window);
    save->setShortcut(QKeySequence::Save);
    window->addAction(save);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(save, &QAction::triggered, this, [this, w = QPointer<QScrollArea>(window)] {
        if (w)
            saveWindow(w);
    });
    window->installEventFilter(this);

    m_windows.removeAll(nullptr);
    m_windows.append(window);
    window->show();
    window->raise();
    window->activateWindow();
}

QList<QWidget*> RepOutputControl::imageWindows() const
{
    QList<QWidget*> windows;
    for (const QPointer<QScrollArea>& window : m_windows) {
        if (window)
            windows.append(window.data());
    }
    return windows;
}

std::shared_ptr<Image> RepOutputControl::imageOfWindow(const QWidget* window) const
{
    for (const QPointer<QScrollArea>& w : m_windows) {
        if (w && w.data() == window) {
            if (const auto* view = qobject_cast<const ImageWindowView*>(w->widget()))
                return view->image();
        }
    }
    return nullptr;
}

bool RepOutputControl::isWindowSaved(const QWidget* window) const
{
    return window && window->property(savedProperty).toBool();
}

bool RepOutputControl::saveWindow(QWidget* window)
{
    const std::shared_ptr<Image> image = imageOfWindow(window);
    if (!image || !saveImageFromWindowWithName(image, window, QString()))
        return false;
    window->setProperty(savedProperty, true);
    window->setWindowTitle(QFileInfo(m_lastSavedPath).fileName());
    return true;
}

bool RepOutputControl::reviewWindow(QWidget* window, bool powerDown)
{
    if (isWindowSaved(window))
        return true;
    window->show();
    window->raise();
    window->activateWindow();
    const int answer = AlertPanel::run(
        localized("Review Unsaved"),
        AlertPanel::formatMessage(localized("Save changes to %@ ?"), {window->windowTitle()}),
        localized("Save"), localized("Don't Save"), powerDown ? QString() : localized("Cancel"));
    if (answer == AlertDefaultReturn)
        return saveWindow(window); // a failed save keeps the window: nothing is lost
    return answer == AlertAlternateReturn;
}

void RepOutputControl::forcedCloseWindow(QWidget* window)
{
    window->removeEventFilter(this);
    window->setProperty(savedProperty, true);
    m_windows.removeAll(window);
    window->close();
}

bool RepOutputControl::freeDevelopImagesForPowerDown(bool powerDown)
{
    m_windows.removeAll(nullptr);
    for (;;) {
        const QList<QWidget*> windows = imageWindows();
        if (windows.isEmpty())
            return true;
        const bool unsaved = std::any_of(windows.begin(), windows.end(),
                                         [this](const QWidget* w) { return !isWindowSaved(w); });
        int answer = AlertAlternateReturn; // nothing unsaved: as "Quit Anyway"
        if (unsaved) {
            answer = AlertPanel::run(localized("Quit"), localized("There are unsaved Images !"),
                                     localized("Review Unsaved"), localized("Quit Anyway"),
                                     powerDown ? QString() : localized("Cancel"));
        }
        if (answer == AlertAlternateReturn) {
            for (auto it = windows.rbegin(); it != windows.rend(); ++it)
                forcedCloseWindow(*it);
            return true;
        }
        if (answer != AlertDefaultReturn)
            return false;
        // Review, newest first; a cancelled review asks the quit question again.
        bool reviewed = true;
        for (auto it = windows.rbegin(); it != windows.rend() && reviewed; ++it) {
            reviewed = reviewWindow(*it, powerDown);
            if (reviewed)
                forcedCloseWindow(*it);
        }
        if (reviewed)
            return true;
    }
}

bool RepOutputControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && m_windows.contains(window) && !reviewWindow(window, false)) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString RepOutputControl::scanFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    return folder;
}

bool RepOutputControl::saveImageFromWindowWithName(const std::shared_ptr<Image>& image, QWidget* window,
                                                   const QString& name)
{
    Q_UNUSED(window);
    if (!image || image->pageCount() == 0)
        return false;
    const QString folder = scanFolder();

    // The picture goes to a temporary file first; it becomes the target only once complete, and
    // only under a name reserved for it, so no existing file is ever replaced.
    QTemporaryFile temporary(folder + QStringLiteral("/.scan-XXXXXX.tiff"));
    bool written = temporary.open();
    const QString temporaryPath = temporary.fileName();
    temporary.close();
    written = written && image->writeTIFFToFile(temporaryPath, BitmapImageRep::TIFFCompressionNone, 0.0f);

    QString target;
    if (written) {
        target = reserveFileName(folder, name);
        written = !target.isEmpty();
    }
    if (!written) {
        const QString shown =
            QFileInfo(target.isEmpty() ? (name.isEmpty() ? folder : name) : target).fileName();
        AlertPanel::run(Application::processName(),
                        AlertPanel::formatMessage(localized("Can't write file %@"), {shown}), QString());
        return false;
    }
    // The name is ours (reserved empty): the finished file is renamed over the reservation, with
    // the reservation's permissions (the user's usual ones, not the temporary file's private ones).
    QFile::setPermissions(temporaryPath, QFileInfo(target).permissions());
    if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(target);
        AlertPanel::run(
            Application::processName(),
            AlertPanel::formatMessage(localized("Can't write file %@"), {QFileInfo(target).fileName()}),
            QString());
        return false;
    }
    temporary.setAutoRemove(false);
    m_lastSavedPath = target;
    return true;
}

// A free name in the folder, reserved by creating it empty; empty when none could be had.
QString RepOutputControl::reserveFileName(const QString& folder, const QString& name) const
{
    QString base = QFileInfo(name).fileName();
    QString suffix = tiffSuffix;
    if (base.isEmpty() || base.startsWith(QLatin1Char('.'))) {
        base = localized("Scan");
    } else if (!QFileInfo(base).suffix().isEmpty()) {
        suffix = QFileInfo(base).suffix();
        base = QFileInfo(base).completeBaseName();
    }
    const bool numberAlways = name.isEmpty();
    for (int number = numberAlways ? 1 : 0; number <= maximumFileNumber; ++number) {
        const QString file =
            number == 0
                ? QStringLiteral("%1.%2").arg(base, suffix)
                : QStringLiteral("%1 %2.%3").arg(base).arg(number, 3, 10, QLatin1Char('0')).arg(suffix);
        const QString path = QDir(folder).filePath(file);
        QFile reservation(path);
        if (reservation.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            reservation.close();
            return path;
        }
        if (!QFile::exists(path))
            return QString(); // the folder does not take new files
    }
    return QString();
}
