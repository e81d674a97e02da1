#pragma once

#include "platform/pasteboard/ServiceEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The service description files through which a program announces its service entries: the
// folder "<process name>OS.service" in the user's Library/Services folder, holding "Info.plist", a
// property list { NSServices = ( { NSPortName; NSMessage; NSUserData; NSReturnTypes;
// NSMenuItem = { default = "..."; }; NSTimeout; }, ... ); }.
class ServiceDescription {
public:
    // How the entries name pasteboard types.
    static const QString TIFFServiceType;   // "NSTIFFPboardType"
    static const QString StringServiceType; // "NSStringPboardType"

    // The pasteboard type for a type named in an entry (NSTIFFPboardType gives Pasteboard's TIFF
    // type); other names stand for themselves.
    static QString pasteboardTypeForServiceType(const QString& serviceType);

    // $XDG_DATA_HOME/Pictorin/Library (by default ~/.local/share/Pictorin/Library).
    static QString userLibraryFolder();
    static QString servicesFolder();
    // The description folder and file of a program; empty for a name that cannot be a folder name.
    static QString descriptionFolderForProcess(const QString& processName);
    static QString descriptionFileForProcess(const QString& processName);

    static QVariant propertyListForEntries(const QList<ServiceEntry>& entries);
    // The entries of a description; false with a reason when it is not one. Entries that lack what
    // a caller needs are left out, each with a line in `problems`.
    static bool entriesFromPropertyList(const QVariant& list, QList<ServiceEntry>& entries, QString* reason,
                                        QStringList* problems = nullptr);

    // Writes the description file atomically, making its folder first when needed: a failed
    // write leaves the previous file as it was.
    static bool writeEntriesToFile(const QList<ServiceEntry>& entries, const QString& path);
    static bool readEntriesFromFile(const QString& path, QList<ServiceEntry>& entries, QString* reason,
                                    QStringList* problems = nullptr);

    // Every entry of every description in the services folder, folders in name order. Files that
    // cannot be read and entries that were left out are named in `problems`.
    static QList<ServiceEntry> installedEntries(QStringList* problems = nullptr);
};
