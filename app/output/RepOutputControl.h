#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class Image;
class QEvent;
class QScrollArea;
class QWidget;

// The manager of the image windows, in the small form the scan pipeline needs for now: every new
// image opens in a plain window titled "Untitled" with a running number, drawn at 100 % in a
// scroll area, and stays until the user closes it; scans that go straight to files are written as
// TIFF into the user's Pictures folder.
//
// Owns its windows (a closed window is deleted, and those still open go with the manager) and,
// through them, their images. Main thread only.
class RepOutputControl : public QObject {
    Q_OBJECT
public:
    RepOutputControl();
    ~RepOutputControl() override;

    // Opens a new image window for the image. A null image or one without pages opens nothing.
    void setNewImage(std::shared_ptr<Image> image);

    // Writes the image as a TIFF without asking, atomically (a failed write leaves nothing behind
    // and never replaces an existing file). An empty name picks a new file "Scan NNN.tiff" in the
    // user's Pictures folder; a name is taken as a file name in that folder (a path is reduced to
    // its last component), ".tiff" added when it has no extension, and a free numbered variant
    // used when the file exists. The window is not used yet. False, with an alert naming the file,
    // when the image could not be written.
    bool saveImageFromWindowWithName(const std::shared_ptr<Image>& image, QWidget* window,
                                     const QString& name);

    // Saves the image of a window as a new numbered TIFF in the Pictures folder; the window then
    // carries the file's name and counts as saved. False (with the alert) when writing failed.
    bool saveWindow(QWidget* window);
    bool isWindowSaved(const QWidget* window) const;

    // Closes every image window, asking first when an image is unsaved: "Review Unsaved" asks
    // for each one, "Quit Anyway" closes them all, "Cancel" (not offered when powering down)
    // keeps them and answers false.
    bool freeDevelopImagesForPowerDown(bool powerDown);

    // The open image windows, oldest first, and the image each shows.
    QList<QWidget*> imageWindows() const;
    std::shared_ptr<Image> imageOfWindow(const QWidget* window) const;
    // The path of the last file written by saveImageFromWindowWithName.
    QString lastSavedPath() const { return m_lastSavedPath; }

    // The folder scans are saved into: the user's Pictures folder (created when missing).
    static QString scanFolder();

    // The largest first size of a new window; the scroll area shows the rest.
    static constexpr int maximumWindowWidth = 900;
    static constexpr int maximumWindowHeight = 700;
    // The numbered file names tried before giving up.
    static constexpr int maximumFileNumber = 9999;

protected:
    // Asks before an unsaved image window closes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Save changes to %@ ?": true when the window may close (saved, or the user said so).
    bool reviewWindow(QWidget* window, bool powerDown);
    void forcedCloseWindow(QWidget* window);
    QString reserveFileName(const QString& folder, const QString& name) const;

    QList<QPointer<QScrollArea>> m_windows;
    int m_untitledCount = 0;
    QString m_lastSavedPath;
};
