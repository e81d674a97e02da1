/*
 * Runs a modal file dialog, or an installed test hook in its place, and turns either outcome into
 * a button code plus stored paths. Both ways end in finish(), so a scripted answer is normalised
 * just like a user's choice. The hook is a single static slot shared by all panels.
 */
#include "platform/app/OpenPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <utility>

namespace {

OpenPanel::TestHook& testHook()
{
    // Constructed on first use, so installing a hook does not depend on the order of static
    // initialisation across files.
    static OpenPanel::TestHook hook;
    return hook;
}

} // namespace

OpenPanel::OpenPanel() = default;

OpenPanel::~OpenPanel() = default;

int OpenPanel::runModal(QWidget* parent)
{
    // Results of an earlier run go first, so a cancelled panel reports no filenames and its
    // starting folder.
    m_filenames.clear();
    m_directory = m_request.directory;
    if (testHook())
        return finish(testHook()(m_request));

    const QString start = QFileInfo(m_request.directory).isDir() ? m_request.directory : QDir::homePath();
    QFileDialog dialog(parent, m_request.title, start);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(m_request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QString filter = nameFilter();
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted)
        return finish(std::nullopt);
    return finish(dialog.selectedFiles());
}

int OpenPanel::finish(const std::optional<QStringList>& chosen)
{
    // An accepted but empty list counts as cancelled, which also keeps first() below valid.
    if (!chosen || chosen->isEmpty())
        return CancelButton;
    for (const QString& path : *chosen)
        m_filenames.append(QFileInfo(path).absoluteFilePath());
    // A hook may answer a single-selection request with several paths; only the first is kept.
    if (!m_request.allowsMultipleSelection)
        m_filenames = m_filenames.mid(0, 1);
    m_directory = QFileInfo(m_filenames.first()).absolutePath();
    return OKButton;
}

QString OpenPanel::nameFilter() const
{
    // Both spellings, since the dialog compares patterns with case on Linux.
    QStringList patterns;
    for (const QString& type : m_request.allowedFileTypes) {
        if (type.isEmpty())
            continue;
        for (const QString& spelling : {type.toLower(), type.toUpper()}) {
            // The types "tif" and "TIF" together still yield just "(*.tif *.TIF)".
            const QString pattern = QStringLiteral("*.") + spelling;
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    if (patterns.isEmpty())
        return QString();
    return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

OpenPanel::TestHook OpenPanel::setTestHook(TestHook hook)
{
    return std::exchange(testHook(), std::move(hook));
}

bool OpenPanel::hasTestHook()
{
    return bool(testHook());
}
