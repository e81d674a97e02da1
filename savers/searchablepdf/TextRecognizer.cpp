/*
 * Wraps a Tesseract engine that turns a page raster into lines of words with pixel boxes. init
 * must succeed before recognize can do anything, and the engine is then kept for further pages.
 * While a page runs, the engine calls back into two small functions that read the caller's cancel
 * flag and store its progress, both reached through one RecognitionWatch.
 */
#include "savers/searchablepdf/TextRecognizer.h"

#include "savers/searchablepdf/PageRaster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace {

// Where Debian's tesseract-ocr-* packages put their data.
const QString systemDataFolder = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
const QString dataSuffix = QStringLiteral(".traineddata");

// What the engine's progress and cancel calls reach.
struct RecognitionWatch {
    const std::atomic<bool>* cancel;
    std::atomic<int>* progress;
};

bool cancelRequested(void* watch, int /*words*/)
{
    // Relaxed order is enough, as the flag guards no other data.
    return static_cast<RecognitionWatch*>(watch)->cancel->load(std::memory_order_relaxed);
}

bool progressed(tesseract::ETEXT_DESC* monitor, int, int, int, int)
{
    // The monitor hands the cancel callback's pointer to this one too, so both share the same
    // watch.
    auto* watch = static_cast<RecognitionWatch*>(monitor->cancel_this);
    watch->progress->store(monitor->progress, std::memory_order_relaxed);
    return true;
}

QRect boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom))
        return QRect();
    // The engine's right and bottom lie just outside the box, while QRect counts its last pixel:
    // 10 to 50 becomes right 49, width 40.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace

TextRecognizer::TextRecognizer() = default;

TextRecognizer::~TextRecognizer()
{
    if (m_api)
        m_api->End();
}

QString TextRecognizer::dataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    // An unset and an empty variable both lead to the system folder.
    return prefix.isEmpty() ? systemDataFolder : prefix;
}

QStringList TextRecognizer::installedLanguages(const QString& folder)
{
    QStringList languages;
    // A missing folder gives an empty list, which the saver answers with its alert about language
    // data.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*") + dataSuffix}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString language = file.chopped(dataSuffix.size());
        // osd detects orientation and script and equ equations; neither is a language to read text
        // in.
        if (language != QLatin1String("osd") && language != QLatin1String("equ") && !language.isEmpty())
            languages << language;
    }
    return languages;
}

void TextRecognizer::allowEngineThreads(bool allow)
{
    // The engine brings its OpenMP runtime with it; without one there is nothing to switch.
    using SetLevels = void (*)(int);
    using GetLevels = int (*)();
    // Looked up at run time, so the program needs no link to OpenMP itself.
    const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    const auto get = reinterpret_cast<GetLevels>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    if (!set || !get)
        return;
    // The runtime's own setting, taken before the first change.
    static const int runtimeDefault = get();
    set(allow ? runtimeDefault : 0);
}

bool TextRecognizer::init(const QString& dataFolder, const QString& languages, QString* error)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The engine's diagnostics stay out of the program's console.
    api->SetVariable("debug_file", "/dev/null");
    const QByteArray folder = QFile::encodeName(dataFolder);
    const QByteArray language = languages.toUtf8();
    if (api->Init(folder.constData(), language.constData(), tesseract::OEM_DEFAULT) != 0) {
        if (error)
            *error = QStringLiteral("no usable language data \"%1\" in %2").arg(languages, dataFolder);
        api->End();
        return false;
    }
    api->SetVariable("debug_file", "/dev/null");
    // The page's own layout (columns, captions, blocks), as the command line finds it; the
    // library's default takes the page for one block of text.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Handed over only now, so a failed init leaves an engine from an earlier call in place.
    m_api = std::move(api);
    return true;
}

bool TextRecognizer::recognize(const PageRaster& page, const std::atomic<bool>& cancel,
                               std::atomic<int>& progress, RecognizedPage* result)
{
    // Every false return leaves result as it was, since its lines are cleared only after
    // recognition has succeeded.
    if (!m_api || !page.rows() || !result)
        return false;
    m_api->SetImage(page.rows(), page.width(), page.height(), page.bytesPerPixel(), page.rowBytes());
    // Has to follow SetImage, because it applies to the image just set.
    m_api->SetSourceResolution(page.resolution());

    // Lives on the stack, which is enough because the callbacks run only during Recognize.
    RecognitionWatch watch{&cancel, &progress};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.cancel_this = &watch;
    monitor.progress_callback2 = &progressed;
    const int status = m_api->Recognize(&monitor);
    // The flag is tested as well as the status, since a cancel may arrive when the engine has just
    // finished.
    if (cancel.load() || status != 0) {
        m_api->Clear();
        return false;
    }

    result->lines.clear();
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    if (it) {
        do {
            // In a do loop, continue jumps to the condition, so Next still moves on.
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            // The second test opens a line even if the first word found is not at a line's start;
            // without it, last() below would fail on an empty list.
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || result->lines.isEmpty())
                result->lines.append(RecognizedLine{boxAt(*it, tesseract::RIL_TEXTLINE), {}});
            // The engine returns a new array that the caller must free.
            const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            const QString word = QString::fromUtf8(text.get()).trimmed();
            const QRect box = boxAt(*it, tesseract::RIL_WORD);
            // boxAt returns an invalid rectangle when there is no box, and such a word is dropped
            // because it has no place on the page.
            if (!word.isEmpty() && box.isValid())
                result->lines.last().words.append(RecognizedWord{box, word});
        } while (it->Next(tesseract::RIL_WORD));
    }
    // Lines whose words were all empty carry nothing.
    result->lines.removeIf([](const RecognizedLine& line) { return line.words.isEmpty(); });
    progress.store(100);
    m_api->Clear();
    return true;
}
