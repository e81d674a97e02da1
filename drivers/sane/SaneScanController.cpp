/*
 * Drives a SANE scanner for the general scan controller: it opens the device, turns its options
 * into modes, resolutions and a bed size, sends the scan settings and collects the pages. Calls on
 * the SANE handle run as jobs on the device's own thread, where applyChanges() sets options and
 * reads the result into a table. takeOutcome() adopts that table as m_options, which the rest of
 * the code reads, while m_deviceOptions stays with the jobs. initForDevice() has to succeed before
 * a page can be scanned. m_batchOpen ties the pages of a feeder run together: while it is set, the
 * settings are not sent again and the device still waits for sane_cancel.
 */
#include "drivers/sane/SaneScanController.h"

#include "drivers/sane/SaneOptionController.h"
#include "drivers/sane/SaneReader.h"
#include "drivers/sane/SaneResources.h"
#include "platform/app/AlertPanel.h"
#include "platform/app/Application.h"
#include "platform/image/BitmapImageRep.h"

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <sane/saneopts.h>

namespace {

constexpr double pointsPerInch = 72.0;
constexpr int pollMS = 15;
// A resolution list made from a stepped range stays this short.
constexpr int longestStepList = 64;

// The key is read as Latin-1, so keep it to plain characters; it doubles as the text shown when no
// bundle is found.
QString text(const char* key)
{
    return SaneResources::localizedString(QLatin1String(key));
}

// Compares the whole value and ignores case: "gray" matches "Gray", but "Gray 16 bit" does not.
bool sameWord(const QString& value, std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        if (value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Looks for a part of the text, unlike sameWord(), because devices word their sources freely: "ADF
// Front" and "Automatic Document Feeder" both count, "Flatbed" does not.
bool namesFeeder(const QString& value)
{
    const QString v = value.toLower();
    return v.contains(QLatin1String("feeder")) || v.contains(QLatin1String("adf")) ||
           v.contains(QLatin1String("duplex"));
}

// SANE_Fixed keeps 16 bits after the point, so a raw 4915200 means 75.0; a word of another type is
// taken as a plain integer.
double wordToDouble(SANE_Value_Type type, SANE_Word w)
{
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

} // namespace

SaneScanController::SaneScanController() = default;

SaneScanController::~SaneScanController()
{
    // The panel goes before the device it reads.
    optionController.reset();
    // Has to happen while the members are still alive, as queued jobs write to m_deviceOptions and
    // m_generation.
    closeDevice();
}

void SaneScanController::closeDevice()
{
    // Does nothing but clear the flag when no device is open, so it may be called again. A batch
    // left open gets its sane_cancel as the last job, behind changes that are still queued.
    if (m_saneDevice) {
        if (m_batchOpen)
            m_saneDevice->post([](SANE_Handle handle) { sane_cancel(handle); });
        // The jobs still queued run first, then the device is closed and its thread ends.
        m_saneDevice.reset();
    }
    m_batchOpen = false;
}

bool SaneScanController::initForTarget(quint8 target)
{
    return GeneralScanController::initForTarget(target);
}

// Opens the device, reads its options and derives modes, limits and bed from them. The user sees a
// message if opening fails or no usable mode or resolution is found; a refusal by the base class
// or the library just returns false.
bool SaneScanController::initForDevice(const QString& device)
{
    if (!GeneralScanController::initForTarget(0))
        return false;
    // The library has to be in use before a device is looked up or opened, and the member keeps it
    // in use after this method returns.
    m_library = std::make_unique<SaneLibrary::Use>();
    if (!m_library->isValid())
        return false;
    m_device = device;
    m_info = SaneLibrary::deviceInfo(device);
    m_saneDevice = std::make_unique<SaneDevice>();
    const SANE_Status status = m_saneDevice->open(device.toLocal8Bit());
    if (status != SANE_STATUS_GOOD) {
        m_saneDevice.reset();
        const QString message = status == SANE_STATUS_DEVICE_BUSY
                                    ? AlertPanel::formatMessage(text("The scanner %@ is in use by another program."),
                                                                {device})
                                    : failureText(text("cannot be opened"), status);
        qWarning().noquote() << QStringLiteral("SANE: %1").arg(message);
        AlertPanel::run(Application::processName(), message);
        return false;
    }
    // call() waits for its job, so the table is there for the next statement. Generation numbers
    // grow from table to table, which lets takeOutcome() recognise one that arrives late.
    m_saneDevice->call([this](SANE_Handle handle) {
        auto table = SaneOptionTable::read(handle);
        table->setGeneration(++m_generation);
        m_deviceOptions = table;
    });
    m_options = m_deviceOptions;
    readStandardOptions();
    // A maximum of 0 comes from an empty resolution list; an option without limits would have
    // given 9600.
    if (scanModeCount <= 0 || m_maxResolution <= 0) {
        const QString message =
            AlertPanel::formatMessage(text("The scanner %@ offers no scan mode or resolution Pictorin can use."), {device});
        qWarning().noquote() << message;
        AlertPanel::run(Application::processName(), message);
        return false;
    }
    m_scanMode = 0;
    setScanMode(0);
    // Clamping respects the limits but not a list: with 75, 150 and 600 on offer, a default of 300
    // would stay although the device does not have it. Listed resolutions therefore go through
    // setResolution() as well.
    resolutionX = resolutionY = std::clamp(defaultResolution, m_minResolution, m_maxResolution);
    if (!allowsCustomResolution())
        setResolution(defaultResolution);
    // The first scan window is the whole bed, in inches like maxScanSize.
    m_scanWindowRect = QRectF(QPointF(0.0, 0.0), maxScanSize);

    // Comes after the options, modes and limits are read, since the panel is handed this
    // controller.
    auto options = std::make_unique<SaneOptionController>(this);
    optionController = std::move(options);
    optionController->setScanMode(scanModeCodeFor(m_scanMode));
    return true;
}

QString SaneScanController::vendorName() const
{
    return m_info.vendor.isEmpty() ? QStringLiteral("SANE") : m_info.vendor;
}

QString SaneScanController::scannerName() const
{
    // Unique per device: the settings of each are kept apart.
    const QString model = m_info.model.isEmpty() ? m_device : m_info.model;
    // A device without a model name goes by its SANE name alone, which is then not repeated in
    // brackets.
    return model == m_device ? model : QStringLiteral("%1 (%2)").arg(model, m_device);
}

QString SaneScanController::getVendorNameAtTarget() const
{
    return AlertPanel::formatMessage(text("%@ - %@ through SANE"), {vendorName(), scannerName()});
}

// `what` is the middle of a sentence and has to fit between the scanner's name and a colon, as in
// "cannot be opened". Trimming removes the leading blank that an empty vendor leaves.
QString SaneScanController::failureText(const QString& what, SANE_Status status) const
{
    const QString device = m_info.model.isEmpty() ? m_device : QStringLiteral("%1 %2 (%3)").arg(m_info.vendor, m_info.model, m_device);
    return AlertPanel::formatMessage(text("The scanner %@ %@: %@."), {device.trimmed(), what, SaneLibrary::statusText(status)});
}

// --- Options
// ------------------------------------------------------------------------------------

int SaneScanController::optionCount() const
{
    return m_options ? m_options->count() : 0;
}

// Callers hand in the -1 of findOption() unchecked and test just the result, so a number without
// an option has to come back as null.
const SANE_Option_Descriptor* SaneScanController::descriptor(int option) const
{
    return m_options ? m_options->descriptor(option) : nullptr;
}

// The search starts at 1 because SANE reserves option 0 for the number of options. Names are
// compared exactly, an option without one is passed over, and -1 means not found.
int SaneScanController::findOption(const char* name) const
{
    const int count = optionCount();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = descriptor(i);
        if (d && d->name && qstrcmp(d->name, name) == 0)
            return i;
    }
    return -1;
}

// Answers from the table adopted last without asking the device, so a change still in the queue
// does not show yet.
QVariant SaneScanController::optionValue(int option) const
{
    return m_options ? m_options->value(option) : QVariant();
}

// Runs on the device's thread and is the place where m_deviceOptions and m_generation change after
// opening. The changes are sent in their order, and a refused one does not stop those behind it.
// The outcome carries all results over, so nothing here may touch m_options or the panel.
SaneScanController::Outcome SaneScanController::applyChanges(SANE_Handle handle, const QList<Change>& changes)
{
    Outcome outcome;
    QList<int> changed;
    bool parameters = false;
    for (const Change& change : changes) {
        // The descriptor is fetched anew for each change, because the one before may have switched
        // options on or off or altered their limits.
        const SANE_Option_Descriptor* d = handle ? sane_get_option_descriptor(handle, change.option) : nullptr;
        // Starts out as a refusal, which stands when there is no descriptor or when no branch
        // below can send the value.
        Answer answer{change.option, QString(), SANE_STATUS_INVAL, 0};
        if (d) {
            answer.title = QString::fromLocal8Bit(d->title ? d->title : (d->name ? d->name : ""));
            // The device judges whether the option may be set now; only values this side
            // cannot put into words are refused here.
            if (d->type == SANE_TYPE_BUTTON) {
                answer.status =
                    sane_control_option(handle, change.option, SANE_ACTION_SET_VALUE, nullptr, &answer.info);
            } else if (d->type == SANE_TYPE_STRING && d->size > 0) {
                // The backend may write the value it really took back into the buffer, so it must
                // hold at least d->size bytes. "Gray" with a size of 10 needs 5 bytes with its end
                // mark and gets 10; a text of 12 characters gets 13.
                QByteArray buffer = change.value.toString().toLocal8Bit();
                buffer.resize(std::max<qsizetype>(buffer.size() + 1, d->size), '\0');
                answer.status =
                    sane_control_option(handle, change.option, SANE_ACTION_SET_VALUE, buffer.data(), &answer.info);
            } else if (d->size == SANE_Int(sizeof(SANE_Word)) &&
                       (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_INT)) {
                // Options that hold several words do not match the size test above and stay
                // refused. A fixed value of 25.4 goes out as 1664614, that is 25.4 times 65536
                // with the rest cut off; an integer is rounded, so 299.6 becomes 300.
                SANE_Word w = 0;
                if (d->type == SANE_TYPE_BOOL)
                    w = change.value.toBool() ? SANE_TRUE : SANE_FALSE;
                else if (d->type == SANE_TYPE_FIXED)
                    w = SANE_FIX(change.value.toDouble());
                else
                    w = SANE_Word(std::lround(change.value.toDouble()));
                answer.status = sane_control_option(handle, change.option, SANE_ACTION_SET_VALUE, &w, &answer.info);
            }
        }
        if (answer.status != SANE_STATUS_GOOD || (answer.info & SANE_INFO_RELOAD_OPTIONS))
            outcome.reloaded = true;
        // One such answer is enough: the flag is gathered over all changes and passed on to
        // reread() once.
        if (answer.info & SANE_INFO_RELOAD_PARAMS)
            parameters = true;
        changed.append(change.option);
        outcome.answers.append(answer);
    }
    // A refused value may have left the option as it was or not: everything is read again then,
    // so that each control shows what the device really has. Without a reload only the options
    // set are (the device may have rounded them).
    std::shared_ptr<SaneOptionTable> table = outcome.reloaded || !m_deviceOptions
                                                 ? SaneOptionTable::read(handle)
                                                 : m_deviceOptions->reread(handle, changed, parameters);
    table->setGeneration(++m_generation);
    m_deviceOptions = table;
    outcome.table = std::move(table);
    return outcome;
}

// Runs on the main thread. Adopts the table, reports refused settings to the user and tells the
// panel. Returns the SANE_INFO bits of all answers joined together, or -1 as soon as one setting
// was refused.
int SaneScanController::takeOutcome(const Outcome& outcome, bool fromPanel)
{
    bool layoutChanged = false;
    // Answers can arrive out of order. If the panel's change made table 5 and a waiting call then
    // made table 6, the call takes 6 first, and the queued 5 must not replace it. Its refusals are
    // still reported below.
    if (outcome.table && (!m_options || outcome.table->generation() > m_options->generation())) {
        layoutChanged = m_options && !outcome.table->sameLayout(*m_options);
        m_options = outcome.table;
        if (outcome.reloaded)
            optionsReloaded();
    }
    int info = 0;
    for (const Answer& answer : outcome.answers) {
        if (answer.status == SANE_STATUS_GOOD) {
            info |= answer.info;
            continue;
        }
        // All bits of -1 are set, so joining the bits of later answers leaves it at -1.
        info = -1;
        const QString message = failureText(
            AlertPanel::formatMessage(text("refused the setting \"%@\""), {answer.title}), answer.status);
        qWarning().noquote() << QStringLiteral("SANE: %1").arg(message);
        AlertPanel::run(Application::processName(), message);
    }
    // There is no panel yet while initForDevice() sets the first mode. An option number is passed
    // on just for the panel's own requests, which hold a single change; -1 stands for a change
    // from elsewhere.
    if (SaneOptionController* panel = saneOptions())
        panel->deviceAnswered(fromPanel && !outcome.answers.isEmpty() ? outcome.answers.constFirst().option : -1,
                              layoutChanged);
    return info;
}

// Blocks until the device has taken all changes as one job, so no request from the panel slips in
// between two of them. Returns what takeOutcome() returns, 0 for an empty list and -1 without a
// device.
int SaneScanController::setOptionValues(const QList<Change>& changes)
{
    if (!m_saneDevice || changes.isEmpty())
        return changes.isEmpty() ? 0 : -1;
    Outcome outcome;
    // After the changes asked for before: one device, one call at a time.
    m_saneDevice->call([this, &changes, &outcome](SANE_Handle handle) { outcome = applyChanges(handle, changes); });
    return takeOutcome(outcome, false);
}

int SaneScanController::setOptionValue(int option, const QVariant& value)
{
    // Judged by the main thread's table: an option that is inactive or read-only there gives -1
    // with no message and no job. setOptionValues() leaves that judgement to the device.
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
        return -1;
    return setOptionValues({Change{option, value}});
}

// The panel's way to change an option: it queues the change and returns at once, so a slow device
// does not freeze the controls.
void SaneScanController::requestOptionValue(int option, const QVariant& value)
{
    if (!m_saneDevice)
        return;
    // Goes down again when the answer is taken in. Both happen on the main thread, so the counter
    // needs no lock.
    ++m_pendingChanges;
    // Copied into the job, which may run after this method has returned; setOptionValues() can
    // lend references because it waits.
    const QList<Change> changes{Change{option, value}};
    m_saneDevice->post([this, changes](SANE_Handle handle) {
        Outcome outcome = applyChanges(handle, changes);
        // The answer goes to the main thread; the device is closed (and this thread ended)
        // before the controller goes, and a call to a controller that went is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                --m_pendingChanges;
                takeOutcome(outcome, true);
            },
            Qt::QueuedConnection);
    });
}

// True for options that setScanMode() and setParameter() fill in from the scan settings. Depth and
// source are not among them, though the controller sets these at times too. An option the device
// lacks is stored as -1, so pass a real option number.
bool SaneScanController::isStandardOption(int option) const
{
    return option == m_modeOption || option == m_resolutionOption || option == m_tlx || option == m_tly ||
           option == m_brx || option == m_bry || option == m_previewOption;
}

// Keeps the mode by its position, not its name, and pulls it into the new list: position 3 with
// two modes left becomes 1, and with none left 0.
void SaneScanController::optionsReloaded()
{
    const int mode = m_scanMode;
    readStandardOptions();
    m_scanMode = std::clamp(mode, 0, std::max(0, scanModeCount - 1));
}

// Finds the options the controller works with by their standard names and derives the rest from
// them. It runs again after a reload, since numbers, lists and ranges may all have changed.
void SaneScanController::readStandardOptions()
{
    m_modeOption = findOption(SANE_NAME_SCAN_MODE);
    m_depthOption = findOption(SANE_NAME_BIT_DEPTH);
    m_resolutionOption = findOption(SANE_NAME_SCAN_RESOLUTION);
    m_tlx = findOption(SANE_NAME_SCAN_TL_X);
    m_tly = findOption(SANE_NAME_SCAN_TL_Y);
    m_brx = findOption(SANE_NAME_SCAN_BR_X);
    m_bry = findOption(SANE_NAME_SCAN_BR_Y);
    m_sourceOption = findOption(SANE_NAME_SCAN_SOURCE);
    m_previewOption = findOption(SANE_NAME_PREVIEW);
    // The resolutions have to come before the bed, because a bed measured in pixels is converted
    // with m_maxResolution.
    readModes();
    readResolutions();
    readBed();
    // The feeder: a source value that names one.
    m_flatbedSource.clear();
    m_feederSource.clear();
    has_adf = false;
    // The first source that names a feeder and the first that does not are kept: "Flatbed", "ADF
    // Front", "ADF Duplex" gives "Flatbed" and "ADF Front". The list ends with a null pointer.
    if (const SANE_Option_Descriptor* d = descriptor(m_sourceOption);
        d && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) {
            const QString value = QString::fromLocal8Bit(*s);
            if (namesFeeder(value)) {
                if (m_feederSource.isEmpty())
                    m_feederSource = value;
            } else if (m_flatbedSource.isEmpty()) {
                m_flatbedSource = value;
            }
        }
        has_adf = !m_feederSource.isEmpty();
    }
    // There is no separate step to load a sheet, while unloading is unloadADFDocument(), which
    // ends the batch.
    adf_can_do_load = false;
    adf_can_do_unload = has_adf;
}

// Translates the device's mode names into modes; a name none of the word lists knows is left out.
// An entry holds the value to send, the depth to ask for, the name shown and the bits per pixel. A
// depth of 0 leaves the device's depth alone.
void SaneScanController::readModes()
{
    m_modes.clear();
    QList<int> depths;
    if (const SANE_Option_Descriptor* d = descriptor(m_depthOption);
        d && d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        // The first word of a SANE word list is its length: 3, 1, 8, 16 gives the depths 1, 8 and
        // 16.
        for (int i = 1; i <= d->constraint.word_list[0]; ++i)
            depths.append(d->constraint.word_list[i]);
    }
    QStringList values;
    if (const SANE_Option_Descriptor* d = descriptor(m_modeOption);
        d && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
            values.append(QString::fromLocal8Bit(*s));
    }
    // "Gray" and "Color" with depths 1, 8 and 16 give three modes: line art as Gray at depth 1,
    // put in front, then Gray and Color at depth 8.
    bool hasLineArt = false;
    QString greyValue;
    for (const QString& v : values) {
        if (sameWord(v, {SANE_VALUE_SCAN_MODE_LINEART, "Binary", "Black & White", "Monochrome"})) {
            m_modes.push_back({v, 0, text("Line Art"), 1});
            hasLineArt = true;
        } else if (sameWord(v, {SANE_VALUE_SCAN_MODE_HALFTONE, "Dither"})) {
            m_modes.push_back({v, 0, text("Dither"), 1});
        } else if (sameWord(v, {SANE_VALUE_SCAN_MODE_GRAY, "Grey", "Grayscale", "Greyscale"})) {
            m_modes.push_back({v, depths.contains(8) ? 8 : 0, text("Grayscale"), 8});
            greyValue = v;
        } else if (sameWord(v, {SANE_VALUE_SCAN_MODE_COLOR, "Colour", "RGB"})) {
            m_modes.push_back({v, depths.contains(8) ? 8 : 0, text("Color"), 24});
        }
    }
    // Line art as grey of depth 1, where that is how the device offers it.
    if (!hasLineArt && !greyValue.isEmpty() && depths.contains(1))
        m_modes.insert(m_modes.begin(), Mode{greyValue, 1, text("Line Art"), 1});
    // Also reached when none of the device's mode names was recognised. The value stays empty so
    // that setScanMode() sends nothing. If the parameters cannot be had either, the list remains
    // empty and initForDevice() gives up.
    if (m_modes.empty()) {
        // No mode option: what the device sends now.
        SANE_Parameters p{};
        if (m_options && m_options->parameters(p)) {
            if (p.format == SANE_FRAME_GRAY)
                m_modes.push_back({QString(), 0, p.depth == 1 ? text("Line Art") : text("Grayscale"), p.depth == 1 ? 1 : 8});
            else
                m_modes.push_back({QString(), 0, text("Color"), 24});
        }
    }
    m_scanModeNames.clear();
    // The values are plain positions in m_modes, the same numbers m_scanMode holds.
    scanModeValue.clear();
    for (std::size_t i = 0; i < m_modes.size(); ++i) {
        m_scanModeNames.append(m_modes[i].name);
        scanModeValue.push_back(int(i));
    }
    scanModeCount = int(m_modes.size());
}

// Sets the limits and, where the device works in few steps, the list. An empty list has a meaning
// of its own: allowsCustomResolution() then lets the user ask for a number between the limits.
void SaneScanController::readResolutions()
{
    m_resolutionList.clear();
    const SANE_Option_Descriptor* d = descriptor(m_resolutionOption);
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) {
        // A device without the option scans at one resolution; the usual 75 dpi is assumed.
        m_minResolution = m_maxResolution = 75;
        m_resolutionList = {75};
        return;
    }
    m_resolutionIsFixed = d->type == SANE_TYPE_FIXED;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d->constraint.range;
        // Rounded inwards, so that both whole-number limits lie within the device's range; the
        // minimum is at least 1 dpi.
        m_minResolution = std::max(1, int(std::ceil(wordToDouble(d->type, r->min))));
        m_maxResolution = int(std::floor(wordToDouble(d->type, r->max)));
        const double quant = wordToDouble(d->type, r->quant);
        // A range of 75 to 1200 in steps of 75 spans 15 steps and becomes a list of 16. Steps of 1
        // or less, including 0 for no step at all, and spans of more than 64 steps stay free
        // entry.
        if (quant > 1.0 && (m_maxResolution - m_minResolution) / quant <= longestStepList) {
            // The small allowance keeps the last entry when adding up fractional steps overshoots
            // the maximum by a hair.
            for (double v = wordToDouble(d->type, r->min); v <= m_maxResolution + 1e-6; v += quant)
                m_resolutionList.append(int(std::lround(v)));
        }
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        for (int i = 1; i <= d->constraint.word_list[0]; ++i)
            m_resolutionList.append(int(std::lround(wordToDouble(d->type, d->constraint.word_list[i]))));
        // Sorting makes the first and last entries the limits. Duplicates can come from rounding:
        // 99.6 and 100 both give 100.
        std::sort(m_resolutionList.begin(), m_resolutionList.end());
        m_resolutionList.erase(std::unique(m_resolutionList.begin(), m_resolutionList.end()), m_resolutionList.end());
        m_minResolution = m_resolutionList.isEmpty() ? 0 : m_resolutionList.constFirst();
        m_maxResolution = m_resolutionList.isEmpty() ? 0 : m_resolutionList.constLast();
    } else {
        // The device names no limits, so a wide span is assumed and the device itself rounds or
        // refuses what it cannot do.
        m_minResolution = 1;
        m_maxResolution = 9600;
    }
}

// In the option's own unit, millimetres or pixels; an invalid value counts as 0.0.
double SaneScanController::geometryValue(int option) const
{
    return optionValue(option).toDouble();
}

// Works out the bed in inches from the ranges of the corner options: 215.9 mm to the right with a
// left edge at 0 gives 8.5. Unless both bottom-right options have a range, the default size is
// used.
void SaneScanController::readBed()
{
    const SANE_Option_Descriptor* x = descriptor(m_brx);
    const SANE_Option_Descriptor* y = descriptor(m_bry);
    if (!x || !y || x->constraint_type != SANE_CONSTRAINT_RANGE || y->constraint_type != SANE_CONSTRAINT_RANGE) {
        maxScanSize = QSizeF(defaultScanSize, defaultScanSize);
        return;
    }
    const SANE_Option_Descriptor* l = descriptor(m_tlx);
    const SANE_Option_Descriptor* t = descriptor(m_tly);
    m_bedLeft = l && l->constraint_type == SANE_CONSTRAINT_RANGE ? wordToDouble(l->type, l->constraint.range->min) : 0.0;
    m_bedTop = t && t->constraint_type == SANE_CONSTRAINT_RANGE ? wordToDouble(t->type, t->constraint.range->min) : 0.0;
    double width = wordToDouble(x->type, x->constraint.range->max) - m_bedLeft;
    double height = wordToDouble(y->type, y->constraint.range->max) - m_bedTop;
    // Pixels are counted at the highest resolution: 2550 at 300 dpi make 8.5 inches or 215.9 mm.
    // The lower bound of 1 avoids a division by zero when the resolution list was empty.
    if (x->unit == SANE_UNIT_PIXEL)
        width = width / std::max(1, m_maxResolution) * millimetresPerInch;
    if (y->unit == SANE_UNIT_PIXEL)
        height = height / std::max(1, m_maxResolution) * millimetresPerInch;
    maxScanSize = QSizeF(float(width / millimetresPerInch), float(height / millimetresPerInch));
}

// Adds one corner to the changes in the option's own unit, and nothing if the device lacks the
// option. For an option in pixels with a maximum of 600 dpi, 25.4 mm becomes 600.
void SaneScanController::addGeometry(QList<Change>& changes, int option, double millimetres) const
{
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d)
        return;
    double value = millimetres;
    if (d->unit == SANE_UNIT_PIXEL)
        value = millimetres / millimetresPerInch * std::max(1, m_maxResolution);
    // Keeps a corner that lies slightly past the edge within the range: 216 mm against a maximum
    // of 215.9 is sent as 215.9.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE)
        value = std::clamp(value, wordToDouble(d->type, d->constraint.range->min),
                           wordToDouble(d->type, d->constraint.range->max));
    changes.append({option, value});
}

// --- Modes and parameters
// ------------------------------------------------------------------------

void SaneScanController::setScanMode(int mode)
{
    // The base class takes the mode first; from then on m_scanMode counts, not the argument.
    GeneralScanController::setScanMode(mode);
    if (m_scanMode < 0 || m_scanMode >= int(m_modes.size()) || !m_saneDevice)
        return;
    // A copy: setting the mode may reload the options and with them the modes.
    const Mode m = m_modes[std::size_t(m_scanMode)];
    // Sent only if it differs, because a change waits for the device and may reload its options.
    if (!m.value.isEmpty() && optionValue(m_modeOption).toString() != m.value)
        setOptionValue(m_modeOption, m.value);
    // Looked at after the mode has gone out, since that may have changed the depth or its option
    // number. Going from line art at depth 1 to a grey mode that asks for 8 sends 8, while a
    // device at 16 is left there.
    if (m.depth > 0 && m_depthOption >= 0) {
        const int depth = optionValue(m_depthOption).toInt();
        // Grey and colour keep a depth of 16 the user chose in the option panel.
        if (m.depth == 1 ? depth != 1 : depth == 1)
            setOptionValue(m_depthOption, m.depth);
    }
    if (optionController)
        optionController->setScanMode(scanModeCodeFor(m_scanMode));
}

// Describes the stored page, not what the device sends: grey counts 8 bits even if the device
// delivers 16. 0 means there is no valid mode.
int SaneScanController::bitsPerPixel() const
{
    if (m_scanMode < 0 || m_scanMode >= int(m_modes.size()))
        return 0;
    return m_modes[std::size_t(m_scanMode)].bits;
}

bool SaneScanController::allowsCustomResolution() const
{
    return m_resolutionList.isEmpty();
}

// No value means free choice between the limits, so callers must not take it for a device without
// resolutions.
std::optional<QList<int>> SaneScanController::resolutionValues() const
{
    if (m_resolutionList.isEmpty())
        return std::nullopt;
    return m_resolutionList;
}

// Sends resolution and area as one job, then works out from the options read back which area the
// device really took. Returns false if one of the settings was refused.
bool SaneScanController::setParameter()
{
    if (!m_saneDevice)
        return false;
    QList<Change> changes;
    // A preview flag left on may make the device deliver a quick, coarse picture instead of the
    // page asked for.
    if (m_previewOption >= 0 && optionValue(m_previewOption).toBool())
        changes.append({m_previewOption, false});
    // A single option serves both directions, so resolutionX decides and resolutionY is not sent.
    if (m_resolutionOption >= 0)
        changes.append({m_resolutionOption, resolutionX});
    // The window is in inches from the corner of the bed, the device counts from its own origin: 1
    // inch from the left with a bed starting at 0 is 25.4 mm.
    const QRectF area = scanWindowRect();
    const double left = m_bedLeft + area.x() * millimetresPerInch;
    const double top = m_bedTop + area.y() * millimetresPerInch;
    // The bottom-right corner first out of the way, so the top-left never passes it.
    addGeometry(changes, m_brx, m_bedLeft + maxScanSize.width() * millimetresPerInch);
    addGeometry(changes, m_bry, m_bedTop + maxScanSize.height() * millimetresPerInch);
    // If the old right edge were still at 50 mm, a new left edge at 100 mm would lie beyond it and
    // could be refused or moved. With the right edge at its limit, both top-left values fit.
    addGeometry(changes, m_tlx, left);
    addGeometry(changes, m_tly, top);
    addGeometry(changes, m_brx, left + area.width() * millimetresPerInch);
    addGeometry(changes, m_bry, top + area.height() * millimetresPerInch);
    // One job on the device's thread, after any change the panel asked for before.
    const int info = setOptionValues(changes);

    // The device may round the area (SANE_INFO_INEXACT): the scan covers what it took.
    const auto corner = [this](int option, double fallback) {
        // Reads the table setOptionValues() has just renewed. A corner the device lacks, or one
        // without a value, keeps the position asked for.
        const SANE_Option_Descriptor* d = descriptor(option);
        const QVariant v = optionValue(option);
        if (!d || !v.isValid())
            return fallback;
        return d->unit == SANE_UNIT_PIXEL ? v.toDouble() / std::max(1, m_maxResolution) * millimetresPerInch
                                          : v.toDouble();
    };
    const double tlx = corner(m_tlx, left), tly = corner(m_tly, top);
    const double brx = corner(m_brx, left + area.width() * millimetresPerInch);
    const double bry = corner(m_bry, top + area.height() * millimetresPerInch);
    // Back in inches from the corner of the bed. scanPage() derives the resolution from this area
    // when the device has no option for it.
    m_scannedArea = QRectF((tlx - m_bedLeft) / millimetresPerInch, (tly - m_bedTop) / millimetresPerInch,
                           (brx - tlx) / millimetresPerInch, (bry - tly) / millimetresPerInch);
    // Fixed-point values are off by up to 1/65536 mm, far less than the 0.0001 inch let through
    // here, so that alone does not cause a message.
    if (info >= 0 && ((info & SANE_INFO_INEXACT) || std::abs(m_scannedArea.width() - area.width()) > 1e-4 ||
                      std::abs(m_scannedArea.height() - area.height()) > 1e-4))
        qInfo("SANE: %s takes %.2f x %.2f mm at (%.2f, %.2f) for the %.2f x %.2f mm asked", qPrintable(m_device),
              brx - tlx, bry - tly, tlx, tly, area.width() * millimetresPerInch, area.height() * millimetresPerInch);
    return info >= 0;
}

// The cast holds as long as optionController is given nothing but a SaneOptionController, as
// initForDevice() does; null stays null.
SaneOptionController* SaneScanController::saneOptions() const
{
    return static_cast<SaneOptionController*>(optionController.get());
}

// --- Scanning
// -----------------------------------------------------------------------------------

std::shared_ptr<BitmapImageRep> SaneScanController::scan()
{
    return scanPage(true);
}

// Leaves the batch open for the next sheet, so a run of these calls has to be closed, as
// scanFeederUntilEmpty() does with unloadADFDocument().
std::shared_ptr<BitmapImageRep> SaneScanController::scanPageNotLast()
{
    return scanPage(false);
}

// Scans one page while the progress panel stays responsive. Null means failure with a reason
// noted, or a cancelled scan, which leaves the reason empty.
std::shared_ptr<BitmapImageRep> SaneScanController::scanPage(bool endBatch)
{
    clearFailureReason();
    m_feederEmpty = false;
    m_lastDeep = false;
    if (!m_saneDevice) {
        noteFailureReason(AlertPanel::formatMessage(text("The scanner %@ is not open."), {m_device}));
        return nullptr;
    }
    // Within a batch the device is still in its scan, so the options stay as the first page set
    // them.
    if (!m_batchOpen && !setParameter()) {
        noteFailureReason(failureText(text("refused the scan settings"), SANE_STATUS_INVAL));
        return nullptr;
    }
    barController->setTitle(text("Preparing Scanner"));
    barController->startBar();
    SaneReader reader(*m_saneDevice, endBatch);
    reader.start();
    bool titled = false;
    bool stopped = false;
    while (!reader.isDone()) {
        const double done = reader.progress();
        // The first progress above 0 shows that picture data is coming in, so the title stops
        // speaking of preparation.
        if (!titled && done > 0.0) {
            barController->setTitle(AlertPanel::formatMessage(text("Scanning %@"), {m_scanModeNames.value(m_scanMode)}));
            titled = true;
        }
        barController->setFloatValue(float(done));
        // Cancelling is asked for once, and the loop then goes on until the reader has really
        // ended. `stopped` also discards a page that was completed in the meantime.
        if (!stopped && userAbortedScan()) {
            stopped = true;
            reader.cancel();
        }
        // A frame at most, so the panel stays alive; at once when the page is in.
        reader.waitFor(pollMS);
    }
    SaneReader::Result result = reader.finish();
    barController->stopBar();
    // Stays open only with a page in hand and more to come; after a failed or stopped page the
    // next one sends its settings again.
    m_batchOpen = !endBatch && result.page && !stopped;
    if (!result.page || stopped) {
        m_batchOpen = false;
        if (stopped || result.status == SANE_STATUS_CANCELLED)
            return nullptr;
        // A jam or an open cover is a feeder fault only while the feeder is the source; otherwise
        // it falls through to the general messages. The order matters: a jam in mid-page has also
        // set `started`, so the special cases have to be asked first.
        const bool fromFeeder = has_adf && optionValue(m_sourceOption).toString() == m_feederSource;
        if (result.status == SANE_STATUS_NO_DOCS) {
            // The normal end of a run of pages from the feeder: the pipeline keeps what came.
            m_feederEmpty = true;
            noteFailureReason(failureText(text("has no more documents in its feeder"), result.status));
            noteADFFault(ADFFault::Empty);
        } else if (fromFeeder && (result.status == SANE_STATUS_JAMMED || result.status == SANE_STATUS_COVER_OPEN)) {
            noteFailureReason(failureText(text("stopped its feeder"), result.status));
            noteADFFault(result.status == SANE_STATUS_JAMMED ? ADFFault::PaperJam : ADFFault::CoverOpen);
        } else if (result.unsupported) {
            noteFailureReason(AlertPanel::formatMessage(text("The scanner %@ sends its picture in a form Pictorin cannot store."), {m_device}));
        } else if (result.started) {
            // Mid-scan: the device went away or failed; the scan was cancelled, the device released.
            noteFailureReason(failureText(text("stopped during the scan"), result.status));
        } else if (result.status == SANE_STATUS_DEVICE_BUSY) {
            noteFailureReason(AlertPanel::formatMessage(text("The scanner %@ is in use by another program."), {m_device}));
        } else {
            noteFailureReason(failureText(text("could not start the scan"), result.status));
        }
        qWarning().noquote() << QStringLiteral("SANE: %1").arg(failureReason());
        return nullptr;
    }
    m_lastDeep = result.deepSamples;
    if (m_lastDeep)
        qInfo("SANE: %s sent 16 bits per sample; stored with 8", qPrintable(m_device));
    std::shared_ptr<BitmapImageRep> page = std::move(result.page);
    // The size in points of what the device delivered, so that a saved file states the
    // resolution the device really used: its pixels at the resolution read back (the device may
    // round it). A device with no resolution to read tells it through the area it took.
    double dpiX = resolutionX, dpiY = resolutionX;
    // The one resolution option covers both directions. Without it, the pixels are divided by the
    // area taken: 640 pixels across 8 inches make 80 dpi.
    if (const QVariant dpi = optionValue(m_resolutionOption); dpi.isValid() && dpi.toDouble() > 0.0) {
        dpiX = dpiY = dpi.toDouble();
    } else if (m_resolutionOption < 0 && m_scannedArea.width() > 0.0 && m_scannedArea.height() > 0.0) {
        dpiX = page->pixelsWide() / m_scannedArea.width();
        dpiY = page->pixelsHigh() / m_scannedArea.height();
    }
    // A page 2550 pixels wide at 300 dpi gets 612 points, which is 8.5 inches.
    page->setSize(QSizeF(pointsPerInch * page->pixelsWide() / dpiX, pointsPerInch * page->pixelsHigh() / dpiY));
    return page;
}

// Tells whether the wanted source is in effect. A device without a source to choose counts as a
// flatbed, so asking for the feeder fails there and asking to leave it succeeds.
bool SaneScanController::setUseADFForce(bool use, bool force)
{
    Q_UNUSED(force);
    if (!m_saneDevice || m_sourceOption < 0)
        return !use;
    const QString wanted = use ? m_feederSource : m_flatbedSource;
    if (wanted.isEmpty())
        return !use;
    if (optionValue(m_sourceOption).toString() == wanted)
        return true;
    // An open batch belongs to the old source; ending it first also makes the next page send its
    // settings anew.
    if (m_batchOpen)
        unloadADFDocument();
    // Zero and any information bits mean the device accepted the source; only a refusal is
    // negative.
    const bool ok = setOptionValue(m_sourceOption, wanted) >= 0;
    if (optionController)
        optionController->setScanMode(scanModeCodeFor(m_scanMode));
    return ok;
}

// Ends the batch and waits until the device has done so. It may be called with no batch open, as
// happens after a page has failed.
bool SaneScanController::unloadADFDocument()
{
    if (!m_saneDevice)
        return false;
    m_saneDevice->call([](SANE_Handle handle) { sane_cancel(handle); });
    m_batchOpen = false;
    return true;
}

// Collects pages until one fails or `limit` is reached; 0 or less means no limit. Pages that came
// before a failure are kept, so an empty feeder and a jam both return a list, and the noted fault
// tells them apart.
QList<std::shared_ptr<BitmapImageRep>> SaneScanController::scanFeederUntilEmpty(int limit)
{
    QList<std::shared_ptr<BitmapImageRep>> pages;
    if (!setUseADFForce(true, true))
        return pages;
    while (limit <= 0 || pages.size() < limit) {
        std::shared_ptr<BitmapImageRep> page = scanPageNotLast();
        if (!page)
            break;
        pages.append(std::move(page));
    }
    // Each page was scanned as not the last, so after reaching the limit the device would
    // otherwise stay in its batch.
    unloadADFDocument();
    return pages;
}
