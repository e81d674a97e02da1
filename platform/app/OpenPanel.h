#pragma once

#include "platform/app/OpenPanelRequest.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The shared panel for choosing files to open: a modal file dialog with a title, a starting
// folder, the extensions it lists and single or multiple selection.
//
//     OpenPanel panel;
//     panel.setTitle(Bundle::localizedString("Open TIFF"));
//     panel.setDirectory(folder);
//     panel.setAllowedFileTypes({"tiff", "tif"});
//     if (panel.runModal() == OpenPanel::OKButton)
//         open(panel.filenames().first());   // panel.directory() is the folder it ended in
//
// Extensions are matched without regard to case, so "tif" lists photo.TIF as well.
//
// Tests install a hook (see OpenPanelScript) that answers instead of showing the dialog.
// Main thread only.
class OpenPanel {
public:
    enum Result : int {
        CancelButton = 0,
        OKButton = 1,
    };

    // The chosen paths, or nothing when cancelled.
    using TestHook = std::function<std::optional<QStringList>(const OpenPanelRequest&)>;

    OpenPanel();
    ~OpenPanel();

    void setTitle(const QString& title) { m_request.title = title; }
    // A folder that does not exist starts in the home folder.
    void setDirectory(const QString& directory) { m_request.directory = directory; }
    // Extensions without the dot; empty lists every file.
    void setAllowedFileTypes(const QStringList& types) { m_request.allowedFileTypes = types; }
    void setAllowsMultipleSelection(bool multiple) { m_request.allowsMultipleSelection = multiple; }
    const OpenPanelRequest& request() const { return m_request; }

    // Shows the panel application-modal (over parent when given) until the user chooses or
    // cancels. OKButton leaves the absolute paths in filenames() and their folder in directory().
    int runModal(QWidget* parent = nullptr);

    QStringList filenames() const { return m_filenames; }
    // The first chosen path, or an empty string.
    QString filename() const { return m_filenames.value(0); }
    // The folder the chosen files are in; the starting folder when cancelled.
    QString directory() const { return m_directory; }

    // While a hook is installed no dialog is shown. Answers the hook installed before.
    static TestHook setTestHook(TestHook hook);
    static bool hasTestHook();

private:
    int finish(const std::optional<QStringList>& chosen);
    QString nameFilter() const;

    OpenPanelRequest m_request;
    QStringList m_filenames;
    QString m_directory;
};
