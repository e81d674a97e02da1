#pragma once

#include "savers/searchablepdf/RecognizedPage.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class PageRaster;

namespace tesseract {
class TessBaseAPI;
}

// One text recognition engine, for one thread at a time: made once per worker and used for page
// after page. Tesseract is told the page's resolution, so it needs no guess.
class TextRecognizer {
public:
    TextRecognizer();
    ~TextRecognizer();

    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Loads the language data ("eng", or several as "eng+deu") from the folder. False, with the
    // reason in error, when it cannot.
    bool init(const QString& dataFolder, const QString& languages, QString* error);

    // Recognises the page. progress (0 to 100) follows the word recognition; cancel is read
    // while it runs and stops it. False when cancelled or when recognition failed.
    bool recognize(const PageRaster& page, const std::atomic<bool>& cancel, std::atomic<int>& progress,
                   RecognizedPage* result);

    // The folder of the installed language data: $TESSDATA_PREFIX when set, else the system's.
    static QString dataFolder();
    // The languages whose data lies in folder (file names without ".traineddata"), sorted; the
    // orientation and equation models are no languages.
    static QStringList installedLanguages(const QString& folder);
    // Whether the engine may run threads of its own (OpenMP) inside one page: yes for a lone page,
    // as the command line does; no when pages are recognised side by side, one per core, where
    // they would only fight over the cores. The engine asks for its thread counts explicitly, so
    // only switching its parallel sections off holds it. For the calling thread (the runtime keeps
    // the setting per thread), before it recognises.
    static void allowEngineThreads(bool allow);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};
