#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the save dialog showed when it asked for a file name, as its test hook sees it.
struct SavePanelRequest {
    QString title;
    QString directory;
    QString proposedFileName;        // as the name field shows it, with the format's extension
    QString requiredFileType;        // the extension a chosen name gets; empty: none
    QStringList fileTypes;           // the extensions a chosen name may keep, requiredFileType first
    QString nameFilter;              // the dialog's file type filter
    const QWidget* window = nullptr; // the window it opened over; null: none
};
