#include "app/saving/SavePanelDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

// The extension of types that fileName ends in, or -1; a name that is nothing but the extension
// (".tif") has none.
int typeOfName(const QString& fileName, const QStringList& types)
{
    for (int i = 0; i < types.size(); ++i) {
        const QString ending = QLatin1Char('.') + types.at(i);
        if (!types.at(i).isEmpty() && fileName.size() > ending.size() &&
            fileName.endsWith(ending, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// Where a dialog frame of this size goes over an owner's frame: centred on it, moved back as far
// as it must to lie inside area, its top-left corner inside area when it is larger.
QRect frameOverOwner(const QRect& ownerFrame, QSize frame, const QRect& area)
{
    QRect place(QPoint(), frame);
    place.moveCenter(ownerFrame.center());
    if (area.isEmpty())
        return place;
    // Right and bottom first, so that a dialog larger than the area keeps its top-left inside.
    place.moveLeft(std::min(place.left(), area.right() + 1 - frame.width()));
    place.moveTop(std::min(place.top(), area.bottom() + 1 - frame.height()));
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
    return place;
}

} // namespace

SavePanelDialog::SavePanelDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
}

SavePanelDialog::~SavePanelDialog() = default;

void SavePanelDialog::setOwnerWindow(QWidget* window)
{
    m_owner = window ? window->window() : nullptr;
}

QWidget* SavePanelDialog::ownerWindow() const
{
    if (m_owner)
        return m_owner;
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void SavePanelDialog::setVisible(bool visible)
{
    if (visible && !isVisible())
        placeOverOwner();
    QFileDialog::setVisible(visible);
}

// Placed before it is shown, so that it comes up where it stays. Its own frame is not known before
// the window manager has framed it: the owner's frame serves.
void SavePanelDialog::placeOverOwner()
{
    QWidget* owner = ownerWindow();
    if (!owner || !owner->isVisible()) {
        // No longer above the window of an earlier run.
        if (QWindow* handle = windowHandle(); handle && !parentWidget())
            handle->setTransientParent(nullptr);
        return;
    }
    const QRect ownerFrame = owner->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(ownerFrame.center());
    if (!screen)
        screen = owner->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    ensurePolished();
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    QSize decoration = frameGeometry().size() - size();
    if (decoration.isNull())
        decoration = ownerFrame.size() - owner->size();
    // Not larger than the free area, as far as the dialog's minimum allows.
    if (!area.isEmpty())
        resize(size().boundedTo(area.size() - decoration).expandedTo(minimumSize()));
    // A window not created yet is placed by its frame's corner; a created one by that corner as
    // far as its frame is known.
    move(frameOverOwner(ownerFrame, size() + decoration, area).topLeft());
    // Parentless (it outlives the windows it serves), yet kept above the window it belongs to.
    if (QWidget* parent = parentWidget(); !parent || parent->window() != owner) {
        winId();
        if (QWindow* handle = windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
}

void SavePanelDialog::setAccessoryView(QWidget* accessory)
{
    if (!accessory)
        return;
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (layout()) {
        layout()->addWidget(accessory);
    }
}

void SavePanelDialog::setFileTypes(const QStringList& types, const QString& description)
{
    m_fileTypes = types;
    QStringList patterns;
    for (const QString& type : types)
        patterns << QStringLiteral("*.") + type;
    // The dialog would take the filter's own extension for the name's: the name stays as it is.
    const QString name = typedName();
    setNameFilter(patterns.isEmpty()
                      ? QString()
                      : QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' '))));
    if (typedName() != name)
        setTypedName(name);
}

QLineEdit* SavePanelDialog::nameField() const
{
    // The name field of Qt's own dialog.
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

QString SavePanelDialog::typedName() const
{
    if (const QLineEdit* field = nameField())
        return field->text();
    const QStringList files = selectedFiles();
    return files.isEmpty() || QFileInfo(files.first()).isDir() ? QString()
                                                               : QFileInfo(files.first()).fileName();
}

void SavePanelDialog::setTypedName(const QString& name)
{
    if (QLineEdit* field = nameField())
        field->setText(name);
    else
        selectFile(name);
}

QString SavePanelDialog::fileNameWithType(const QString& name, const QStringList& types)
{
    if (name.isEmpty() || types.isEmpty() || types.first().isEmpty() ||
        typeOfName(QFileInfo(name).fileName(), types) >= 0)
        return name;
    return name + QLatin1Char('.') + types.first();
}

QString SavePanelDialog::fileNameWithTypeChanged(const QString& name, const QStringList& known,
                                                 const QStringList& types)
{
    if (name.isEmpty() || typeOfName(name, types) >= 0)
        return name;
    QString base = name;
    const int old = typeOfName(name, known);
    if (old >= 0)
        base.chop(known.at(old).size() + 1);
    return fileNameWithType(base, types);
}

void SavePanelDialog::accept()
{
    const QStringList typed = selectedFiles();
    // A folder is opened, not saved into.
    if (typed.isEmpty() || typed.first().isEmpty() || QFileInfo(typed.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    const QString path = fileNameWithType(typed.first(), m_fileTypes);
    if (m_validator && !m_validator(path))
        return;
    if (path != typed.first())
        selectFile(path);
    QFileDialog::accept();
}
