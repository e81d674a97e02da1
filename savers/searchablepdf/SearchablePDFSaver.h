#pragma once

#include "app/saving/XLDImageSaver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class BarController;
class BitmapImageRep;
class QComboBox;
class QWidget;

// File ▸ Save With ▸ Searchable PDF: asks for a file and the language of the text (the save
// dialog with a language list of the installed recognition data), recognises the text of every
// page off the main thread with the progress panel's Stop, and writes one PDF whose pages show
// the scans with the text as an invisible, searchable layer (SearchablePDFJob). The file is
// written beside the target and takes its place only when complete.
class SearchablePDFSaver : public XLDImageSaver {
    Q_OBJECT
public:
    // The language chosen last, in the user defaults.
    static const QString languageKey; // "SearchablePDFLanguage"
    // The language proposed without a stored choice.
    static const QString defaultLanguage; // "eng"

    SearchablePDFSaver();
    ~SearchablePDFSaver() override;

    bool saveImageWithName(const std::shared_ptr<Image>& image, const QString& name) override;
    QString imageFilename() const override { return m_filename; }

    // The progress panel of the recognition (null before the first save).
    BarController* progressPanel() const { return m_bar.get(); }

private:
    // The file and language the user chose; false when cancelled.
    bool askForFile(const QString& name, const QStringList& languages, QString* path, QString* language);
    void fillLanguages(QComboBox* box, const QStringList& languages) const;
    bool writeDocument(const QList<std::shared_ptr<BitmapImageRep>>& pages, const QString& path,
                       const QString& language);
    QString text(const char* key) const;

    std::unique_ptr<BarController> m_bar;
    QString m_filename;
    QString m_folder;
};
