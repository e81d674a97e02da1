#include "app/saving/SavePanelDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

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

} // namespace

SavePanelDialog::SavePanelDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
}

SavePanelDialog::~SavePanelDialog() = default;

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
