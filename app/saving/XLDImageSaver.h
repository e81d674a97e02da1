#pragma once

#include <QObject>
#include <QString>
#include <memory>

class Image;

// What the saver class of an image saver bundle implements. A saver stores the image of the
// active image window in its own way (its own dialog, format and destination) and tells the
// program which file it wrote; the program then names the window after that file and counts the
// image as saved. Savers are chosen from File ▸ Save With in the image windows.
//
// The bundle, built against this header and the program's shared library alone:
//
//     MySaver.ImageSaver/
//         MySaver.so                         the code, with its class table (below)
//         Info.plist                         { NSExecutable = "MySaver"; NSPrincipalClass = "MySaver"; }
//         Resources/ImageSaver.dictionary    the description (below)
//         Resources/English.lproj/Localizable.strings   the saver's own texts (optional)
//
// It lies in the program's Resources/ or in a folder named in the "PluginFolders" setting; code
// is never loaded from anywhere else. With CMake inside this source tree:
//
//     pictorin_add_bundle(NAME MySaver EXTENSION ImageSaver PRINCIPAL_CLASS MySaver
//                         SOURCES MySaver.h MySaver.cpp MySaverClasses.cpp
//                         RESOURCES ImageSaver.dictionary)
//
// and one source file lists the bundle's classes (platform/bundle/BundleClass.h):
//
//     PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(MySaver));
//
// ImageSaver.dictionary is a property list (OpenStep text form):
//
//     {
//         MenuName = "My Format...";   // the menu item's title ("" when missing)
//         MenuShortCut = "M";          // optional: the item's key, as QKeySequence reads it
//         ClassName = MySaver;         // optional: the class of the table, else the principal class
//         Version = 2;                 // must be InterfaceVersion, or the bundle is left out
//         LoadOnStartup = 0;           // optional: non-zero makes the saver at start-up
//     }
//
// A bundle with another version, a description that does not parse or a class that cannot be
// made is left out with one line in the console naming it. Otherwise the saver is made (default
// constructor, then init()) when its menu item is first chosen, or at start-up with LoadOnStartup,
// and kept until the program ends.
//
// What a saver must do:
// - Run on the main thread: saveImageWithName() is called there and must return before the
//   program goes on. Long work belongs in threads of the saver's own; while they run, show the
//   program's progress panel (app/foundation/BarController.h) with Stop and poll it at least once
//   a frame, so the program keeps drawing and the user can stop.
// - Never lose or damage a file: write through platform/image/SaveTemporary.h (a temporary
//   beside the target that is renamed over it only when complete), so that a failure, Stop or a
//   crash leaves an existing file as it was and no half-written file anywhere.
// - Tell the user about its own failures (platform/app/AlertPanel.h, naming the file and the
//   reason) and answer false; the window then keeps its name and stays unsaved.
// - Read the image only: it still belongs to the window. Its pages are
//   Image::pages(), each a platform/image/BitmapImageRep.h with its size in points (its
//   resolution is pixels × 72 / points).
// - Look its texts up in its own bundle (Bundle::bundleForCodeAddress() of one of its functions,
//   then localizedStringForKeyValueTable()).
class XLDImageSaver : public QObject {
    Q_OBJECT
public:
    // The description version this program accepts.
    static constexpr int InterfaceVersion = 2;

    ~XLDImageSaver() override;

    // Called once after construction; false: the saver cannot work and is not used.
    virtual bool init() { return true; }

    // Stores image (the active window's, never null); name is the window's name, to propose as
    // the file name. True only when the image was stored, in the file imageFilename() names.
    virtual bool saveImageWithName(const std::shared_ptr<Image>& image, const QString& name) = 0;
    // The full path of the file the last successful saveImageWithName() wrote.
    virtual QString imageFilename() const = 0;

protected:
    XLDImageSaver() = default;
};
