#pragma once

#include <QString>
#include <QStringList>

// What one open panel asked, as the open panel test hook records it.
struct OpenPanelRequest {
    QString title;
    QString directory;
    QStringList allowedFileTypes; // extensions without the dot; empty: any file
    bool allowsMultipleSelection = false;
};
