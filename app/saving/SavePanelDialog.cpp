#include "app/saving/SavePanelDialog.h"

#include <QFileInfo>
#include <QGridLayout>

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

QString SavePanelDialog::fileNameWithRequiredType(const QString& name, const QString& type)
{
    if (name.isEmpty() || type.isEmpty() || name.endsWith(QLatin1Char('.') + type, Qt::CaseInsensitive))
        return name;
    return name + QLatin1Char('.') + type;
}

void SavePanelDialog::accept()
{
    const QStringList typed = selectedFiles();
    // A folder is opened, not saved into.
    if (typed.isEmpty() || typed.first().isEmpty() || QFileInfo(typed.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    const QString path = fileNameWithRequiredType(typed.first(), m_requiredFileType);
    if (m_validator && !m_validator(path))
        return;
    if (path != typed.first())
        selectFile(path);
    QFileDialog::accept();
}
