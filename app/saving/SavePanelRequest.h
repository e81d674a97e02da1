#pragma once

#include <QString>

// What the save dialog showed when it asked for a file name, as its test hook sees it.
struct SavePanelRequest {
    QString title;
    QString directory;
    QString proposedFileName;
    QString requiredFileType; // the extension a chosen name gets; empty: none
};
