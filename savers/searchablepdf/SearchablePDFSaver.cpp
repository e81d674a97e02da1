/*
 * Runs the user's side of saving a scan as a searchable PDF. saveImageWithName checks that there
 * are pages and language data, askForFile gets the path and the language, and writeDocument hands
 * them to a SearchablePDFJob and polls it while the progress panel is up. The folder, the panel
 * and the last file name are members and carry over from one save to the next. A step that returns
 * false ends the save, and the file name is recorded only once the document has been written.
 */
#include "savers/searchablepdf/SearchablePDFSaver.h"

#include "app/foundation/BarController.h"
#include "app/saving/SavePanelDialog.h"
#include "app/saving/SavePanelRequest.h"
#include "app/saving/TiffSavePanel.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/image/Image.h"
#include "platform/image/SaveTemporary.h"
#include "savers/searchablepdf/SearchablePDFJob.h"
#include "savers/searchablepdf/TextRecognizer.h"
#include "ui_SearchablePDFAccessory.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

const QString SearchablePDFSaver::languageKey = QStringLiteral("SearchablePDFLanguage");
const QString SearchablePDFSaver::defaultLanguage = QStringLiteral("eng");

namespace {

const QString pdfType = QStringLiteral("pdf");
// How long the main thread waits for the workers between two looks at the progress panel: one
// frame.
constexpr int PollMilliseconds = 16;

// "English (eng)"; a code Qt does not know stays as it is.
QString languageTitle(const QString& code)
{
    // Only the part before the first underscore is looked up, so chi_sim is searched as chi. The
    // title still shows the full code, which keeps chi_sim and chi_tra apart in the list.
    const QString base = code.section(QLatin1Char('_'), 0, 0);
    const QLocale::Language language =
        QLocale::codeToLanguage(base, QLocale::ISO639Part2 | QLocale::ISO639Part1 | QLocale::ISO639Part3);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QStringLiteral("%1 (%2)").arg(QLocale::languageToString(language), code);
}

} // namespace

SearchablePDFSaver::SearchablePDFSaver() = default;

SearchablePDFSaver::~SearchablePDFSaver() = default;

QString SearchablePDFSaver::text(const char* key) const
{
    // The address of a function in this file picks the bundle to search. The English text is both
    // the key and the fallback value, and it is returned as it is when there is no bundle.
    const Bundle* bundle = Bundle::bundleForCodeAddress(reinterpret_cast<const void*>(&languageTitle));
    const QString english = QString::fromUtf8(key);
    return bundle ? bundle->localizedStringForKeyValueTable(english, english, QString()) : english;
}

void SearchablePDFSaver::fillLanguages(QComboBox* box, const QStringList& languages) const
{
    // The title is for display only; the code goes in as item data, which findData below and
    // askForFile read back.
    for (const QString& code : languages)
        box->addItem(languageTitle(code), code);
    const QString stored = UserDefaults::standardUserDefaults().stringForKey(languageKey);
    // A stored language that is no longer installed gives -1, and then the default is tried. If
    // that is missing too, the max below turns -1 into 0: with only deu and fra installed and no
    // match, the first of them is selected.
    int index = box->findData(stored);
    if (index < 0)
        index = box->findData(defaultLanguage);
    box->setCurrentIndex(std::max(index, 0));
}

bool SearchablePDFSaver::askForFile(const QString& name, const QStringList& languages, QString* path,
                                    QString* language)
{
    // The folder of an earlier save may have been removed since, so it is checked on every call.
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        m_folder = QDir::homePath();
    const QString proposed = SavePanelDialog::fileNameWithTypeChanged(
        name, {QStringLiteral("tiff"), QStringLiteral("tif")}, {pdfType});
    const QString title = text("Save Searchable PDF");

    SavePanelDialog dialog(QApplication::activeWindow());
    // The dialog owns this widget, so the list lives until the function returns. It is filled
    // before the branch because the language is read from it on both paths, even when a test
    // answers and no dialog is shown.
    auto* accessory = new QWidget(&dialog);
    Ui::SearchablePDFAccessory ui;
    ui.setupUi(accessory);
    fillLanguages(ui.languageBox, languages);
    ui.languageLabel->setText(text("Language of the text:"));

    QString chosen;
    if (TiffSavePanel::hasTestHook()) {
        // Tests answer this dialog as they answer the program's own save dialog.
        SavePanelRequest request;
        request.title = title;
        request.directory = m_folder;
        request.proposedFileName = SavePanelDialog::fileNameWithType(proposed, {pdfType});
        request.requiredFileType = pdfType;
        request.fileTypes = {pdfType};
        request.nameFilter = QStringLiteral("PDF (*.pdf)");
        const std::optional<QString> answer = TiffSavePanel::answerFromTestHook(request);
        if (!answer || answer->isEmpty())
            return false;
        // A relative answer is resolved against the folder offered; an absolute one is kept.
        chosen = QFileInfo(QDir(m_folder), *answer).absoluteFilePath();
    } else {
        dialog.setWindowTitle(title);
        dialog.setAccessoryView(accessory);
        dialog.setFileTypes({pdfType}, QStringLiteral("PDF"));
        dialog.setDirectory(m_folder);
        dialog.setTypedName(SavePanelDialog::fileNameWithType(proposed, {pdfType}));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    }
    *path = SavePanelDialog::fileNameWithType(chosen, {pdfType});
    *language = ui.languageBox->currentData().toString();
    // Taken from the final path, so the next save starts there even if writing fails later. A
    // cancelled dialog has returned by now and leaves the stored language alone.
    m_folder = QFileInfo(*path).absolutePath();
    UserDefaults::standardUserDefaults().setObjectForKey(*language, languageKey);
    return true;
}

bool SearchablePDFSaver::saveImageWithName(const std::shared_ptr<Image>& image, const QString& name)
{
    const QList<std::shared_ptr<BitmapImageRep>> pages = image ? image->pages() : QList<std::shared_ptr<BitmapImageRep>>();
    // An image without pages ends the save without an alert, unlike missing language data below.
    if (pages.isEmpty())
        return false;
    const QString process = Application::processName();
    const QString folder = TextRecognizer::dataFolder();
    const QStringList languages = TextRecognizer::installedLanguages(folder);
    if (languages.isEmpty()) {
        AlertPanel::runInformative(
            process, text("Text recognition needs language data, and none is installed."),
            AlertPanel::formatMessage(
                text("Install the package tesseract-ocr-eng (or tesseract-ocr-<language> for another "
                     "language), then save again. Looked in %@."),
                {QDir::toNativeSeparators(folder)}));
        return false;
    }

    QString path, language;
    if (!askForFile(name, languages, &path, &language))
        return false;
    if (!writeDocument(pages, path, language))
        return false;
    // Set last, so a cancelled or failed save leaves the name of the previous successful one.
    m_filename = path;
    return true;
}

bool SearchablePDFSaver::writeDocument(const QList<std::shared_ptr<BitmapImageRep>>& pages, const QString& path,
                                       const QString& language)
{
    const QString process = Application::processName();
    const QString shownPath = QDir::toNativeSeparators(path);
    const auto failed = [&](const QString& reason) {
        AlertPanel::runInformative(process,
                                   AlertPanel::formatMessage(text("Can't write file %@"), {QFileInfo(path).fileName()}),
                                   AlertPanel::formatMessage(text("%@: %@"), {shownPath, reason}));
        return false;
    };

    // Must be declared before the job: locals are destroyed in reverse order, so the job's
    // destructor has stopped and joined its workers before the temporary they write to goes away.
    SaveTemporary temporary(path);
    if (!temporary.open())
        return failed(text("the folder cannot be written, or the name is that of a folder"));
    SearchablePDFJob job(pages, TextRecognizer::dataFolder(), language, QFileInfo(path).fileName());
    if (!job.start(&temporary))
        return failed(job.errorText());

    // Created on the first save and reused, so progressPanel() stays valid between saves.
    if (!m_bar)
        m_bar = std::make_unique<BarController>();
    m_bar->setWindowTitle(text("Searchable PDF"));
    m_bar->setTitle(text("Recognizing text"));
    m_bar->startBar();
    bool stopped = false;
    int shownPage = -1;
    while (!job.waitFor(PollMilliseconds)) {
        if (stopped) {
            // The engine stops at its next word; the window keeps drawing meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                            QEventLoop::X11ExcludeTimers);
            continue;
        }
        // The finished pages plus one, capped: two of five recognised gives 3, and five of five
        // gives 5 rather than 6.
        const int page = job.isWriting() ? job.pageCount() : std::min(job.pagesRecognized() + 1, job.pageCount());
        if (page != shownPage) {
            shownPage = page;
            m_bar->setTitle(job.isWriting()
                                ? text("Writing the PDF file")
                                : AlertPanel::formatMessage(text("Recognizing text: page %d of %d"),
                                                            {page, job.pageCount()}));
        }
        m_bar->setFloatValue(float(job.progress()));
        // Stop only asks the job to cancel. The loop goes on until waitFor reports the end, and
        // the stopped flag keeps cancel from being called again.
        if (m_bar->isRunning() && m_bar->hasStopped()) {
            stopped = true;
            job.cancel();
            m_bar->setTitle(text("Stopping"));
        }
    }
    // The panel is closed before any failure alert opens.
    m_bar->setFloatValue(1.0f);
    m_bar->stopBar();

    // A document already complete when Stop came is kept: it is on the disk.
    if (job.succeeded())
        return true;
    // The user ended this save, so no alert follows; the job's error text is empty after a cancel.
    if (stopped)
        return false;
    return failed(job.errorText());
}
