// Every model of both scanner families, driven through a fixed sweep of commands: every operation
// code, every CDB byte of the family's commands bit by bit, every byte of a valid window and mode
// page, and a short scan. What each command answers (status, sense, the data) goes into a
// transcript, whose digest is held per model and configuration: a change in any answer of any
// model shows here.
//
// With PICTORIN_TRANSCRIPT_DIR set, the transcripts are written to that folder, one file per
// model and configuration, so that two builds can be compared line by line.

#include "emulator/EmulatedAgfaScanner.h"
#include "emulator/EmulatedUmaxScanner.h"
#include "platform/image/BitmapImageRep.h"
#include "platform/image/ColorSpaceNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Runs commands straight into a device and writes down what comes back.
class Transcript {
public:
    explicit Transcript(EmulatedDevice& device) : m_device(device) {}

    // One command; the data-in bytes when it moved any.
    QByteArray run(const QByteArray& cdb, ScsiBackend::Direction direction, QByteArray data = {},
                   int inLength = 0)
    {
        std::vector<std::uint8_t> buffer;
        // Data-in buffers start filled with 0xA5, so bytes the device counts as moved but never
        // wrote show up as a5 in the transcript, the same on every run.
        if (direction == ScsiBackend::Direction::In)
            buffer.assign(std::size_t(inLength), 0xA5);
        else
            buffer.assign(data.cbegin(), data.cend());
        ScsiBackend::Request request;
        request.cdb = reinterpret_cast<const std::uint8_t*>(cdb.constData());
        request.cdbLength = int(cdb.size());
        // With nothing to move the request goes out as None with a null buffer, whatever the
        // caller asked for. So out(cdb) without data is recorded with the number of None and
        // length 0.
        request.direction = buffer.empty() ? ScsiBackend::Direction::None : direction;
        request.buffer = buffer.empty() ? nullptr : buffer.data();
        request.length = std::uint32_t(buffer.size());
        QByteArray line = cdb.toHex() + ' ' + QByteArray::number(int(request.direction)) + ' ' +
                          QByteArray::number(request.length);
        if (direction == ScsiBackend::Direction::Out)
            line += ' ' + digestOf(data);
        QByteArray in;
        // A refused selection is an answer too and is written down. It leaves `in` empty, which
        // the read loops of the passes take as the end of the data.
        if (!m_device.select()) {
            line += " -> no selection";
        } else {
            const ScsiBackend::Result r = m_device.execute(request);
            line += " -> " + QByteArray::number(int(r.completion)) + ' ' +
                    QByteArray::number(r.targetStatus) + ' ' + QByteArray::number(r.hostStatus) + ' ' +
                    QByteArray::number(r.residual) + ' ' + r.sense.toHex();
            // The residual is what was not moved: a request of 255 with a residual of 155 keeps
            // the first 100 bytes. The check comes before the subtraction, which has no meaning
            // for a residual above the request.
            if (direction == ScsiBackend::Direction::In && r.residual <= request.length) {
                in = QByteArray(reinterpret_cast<const char*>(buffer.data()),
                                int(request.length - r.residual));
                // Up to 64 bytes stay readable as hex, such as the 12 bytes of buffer status; a
                // longer answer shrinks to its 16-digit digest, which keeps the lines short but
                // shows only that something differs.
                line += ' ' + (in.size() <= 64 ? in.toHex() : digestOf(in));
            }
        }
        m_lines.append(line);
        return in;
    }
    QByteArray in(const QByteArray& cdb, int length)
    {
        return run(cdb, ScsiBackend::Direction::In, {}, length);
    }
    void out(const QByteArray& cdb, const QByteArray& data = {})
    {
        run(cdb, ScsiBackend::Direction::Out, data);
    }
    // Notes mark the sections for a reader, but they are part of the text that is hashed:
    // rewording one changes the digest of every transcript that holds it.
    void note(const QByteArray& text) { m_lines.append("# " + text); }

    // digest() hashes exactly this text and keep() writes the same bytes, so a difference between
    // two kept files and a difference in digest go together.
    QByteArray text() const { return m_lines.join('\n') + '\n'; }
    QByteArray digest() const { return digestOf(text()); }

    static QByteArray digestOf(const QByteArray& bytes)
    {
        // The first 16 hex digits, 64 bits of the SHA-1, are kept. The recorded tables hold
        // digests of this length, so it can't change without recording them all again.
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16);
    }

private:
    // Held by reference, so the device must outlive the transcript. Its state runs on from one
    // command to the next, which makes the order of the commands part of what is recorded.
    EmulatedDevice& m_device;
    QByteArrayList m_lines;
};

QByteArray cdbOf(std::initializer_list<int> bytes)
{
    QByteArray cdb;
    // Taking ints lets callers write 0xFF or a computed length without a cast; only the low eight
    // bits are kept, so a longer length has to be split into bytes first, as setWindowCdb does.
    for (int b : bytes)
        cdb.append(char(b));
    return cdb;
}

// Every operation code with a CDB of zeros, in each length a target might take.
void sweepOpcodes(Transcript& t)
{
    t.note("opcodes");
    for (int op = 0; op < 256; ++op) {
        // All three lengths are tried for each code, whether or not they suit it, which makes 256
        // * 3 = 768 commands. All offer a 255-byte data-in buffer, also where the command would
        // expect data from the host.
        for (int length : {6, 10, 12}) {
            QByteArray cdb(length, '\0');
            cdb[0] = char(op);
            t.in(cdb, 255);
        }
    }
}

// Each CDB byte after the operation code, bit by bit and all ones, of the commands given.
void sweepCdbBytes(Transcript& t, const std::vector<std::pair<QByteArray, QByteArray>>& commands)
{
    // Each pair is a valid CDB and the data to send with it. An empty second part selects data-in
    // with a 64-byte buffer, even where the CDB asks for more, such as the INQUIRY for 0x60 = 96
    // bytes.
    for (const auto& [base, list] : commands) {
        t.note("cdb bytes of " + base.toHex());
        for (int i = 1; i < base.size(); ++i) {
            for (int value : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF}) {
                // Each command starts again from the valid CDB, so one byte differs at a time. The
                // value replaces the byte and isn't combined with it: a length of 0x60 becomes
                // 0x01, not 0x61. A 6-byte CDB gives 5 * 9 = 45 commands, a 10-byte one 81.
                QByteArray cdb = base;
                cdb[i] = char(value);
                if (list.isEmpty())
                    t.in(cdb, 64);
                else
                    t.out(cdb, list);
            }
        }
    }
}

// A grey level ramp across, another down, 2 inches square at 100 dpi.
QString writeBed(const QTemporaryDir& dir)
{
    auto rep = BitmapImageRep::create(200, 200, 8, 3, false, false, NSCalibratedRGBColorSpace);
    std::uint8_t* p = rep->bitmapData();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Red follows the column, green the row and blue their product modulo 256 (at 20, 20
            // it is 400 & 0xFF = 144), so a shifted, mirrored or swapped read of the bed gives
            // other data.
            p[(y * 200 + x) * 3] = std::uint8_t(x);
            p[(y * 200 + x) * 3 + 1] = std::uint8_t(y);
            p[(y * 200 + x) * 3 + 2] = std::uint8_t((x * y) & 0xFF);
        }
    }
    // The size is in points, 72 to the inch: 144 points are 2 inches, and 200 pixels over them
    // give the 100 dpi.
    rep->setSize(QSizeF(144, 144));
    const QString path = dir.filePath(QStringLiteral("bed.tiff"));
    QFile file(path);
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. The
    // file lives in the caller's temporary folder, which has to exist until the last scanner has
    // been configured with it.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(rep->TIFFRepresentation()) > 0);
    return path;
}

void keep(const QString& name, const Transcript& t)
{
    const QByteArray folder = qgetenv("PICTORIN_TRANSCRIPT_DIR");
    if (folder.isEmpty())
        return;
    QString file = name;
    // Blanks and slashes would make awkward or nested paths: "umax UC630 / plain" becomes
    // "umax_UC630___plain.txt".
    file.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile out(QDir(QString::fromLocal8Bit(folder)).filePath(file + QStringLiteral(".txt")));
    // The folder has to exist already. A file that can't be opened is passed over, and the outcome
    // of the test doesn't depend on it.
    if (out.open(QIODevice::WriteOnly))
        out.write(t.text());
}

// ---- UMAX family ----

// A grey window of 0.1 inch at 300 dpi for a descriptor of `length` bytes.
QByteArray umaxWindow(int length)
{
    // The block is built at full size, an 8-byte header and the longest descriptor of 59 bytes,
    // and cut at the end. So the lines below may write at any offset up to 66, whatever `length`
    // is.
    QByteArray b(8 + 59, '\0');
    // Writes the value with its highest byte first: put(10, 300, 2) stores 300 = 0x012C as 0x01 at
    // 10 and 0x2C at 11.
    auto put = [&b](int at, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            b[at + i] = char((value >> (8 * (count - 1 - i))) & 0xFF);
    };
    // The header gives the length of the descriptor alone; the CDB gives that of the whole list, 8
    // more. For 59 these are 0x3B here and 67 = 0x43 in setWindowCdb.
    put(6, std::uint32_t(length), 2);
    put(10, 300, 2);
    put(12, 300, 2);
    // Position and size are in 1/1200 inch: 120 units are 0.1 inch, which at 300 dpi makes 30
    // pixels. The area is 30 by 30, so 900 bytes of 8-bit grey.
    put(14, 120, 4);
    put(18, 240, 4);
    put(22, 120, 4);
    put(26, 120, 4);
    b[30] = char(0x80);
    b[31] = char(0x80);
    b[32] = char(0x80);
    // Grey with 8 bits per pixel. These two bytes belong together, and the passes in umaxSweep
    // replace both for each composition.
    b[33] = 2;
    b[34] = 8;
    put(35, 3, 2);
    b[37] = 3;
    b[48] = 1;
    b[50] = char(0xFF);
    b[51] = 1;
    b[54] = 15;
    b[56] = 1;
    b[66] = 1;
    return b.left(8 + length);
}

QByteArray setWindowCdb(int length)
{
    return cdbOf({0x24, 0, 0, 0, 0, 0, (length >> 16) & 0xFF, (length >> 8) & 0xFF, length & 0xFF, 0});
}

// A scan of the window set: SCAN, buffer status, READs to the end and past it, carriage home.
void umaxPass(Transcript& t, int control = 0)
{
    // Nothing here stops on a refusal: a SCAN the scanner won't take is written down and the rest
    // of the pass is sent all the same, so the answers to READ without a scan are recorded too.
    t.out(cdbOf({0x1B, 0, 0, 0, 1, control}), QByteArray(1, '\0'));
    t.in(cdbOf({0x34, 1, 0, 0, 0, 0, 0, 0, 12, 0}), 12);
    // A short or refused READ ends the loop, and the limit of six, 6 * 16384 = 98304 bytes, ends
    // it for a scanner that would go on delivering.
    for (int i = 0; i < 6; ++i) {
        const QByteArray data = t.in(cdbOf({0x28, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0}), 0x4000);
        if (data.size() < 0x4000)
            break;
    }
    t.in(cdbOf({0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}), 0x100);
    // Byte 1 is zero here, which sends the carriage home and puts out a sheet that came from the
    // feeder. Without it the next pass would find the glass as this one left it.
    t.out(cdbOf({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

void umaxSweep(Transcript& t, EmulatedUmaxScanner& scanner)
{
    const UmaxScannerModel& m = scanner.model();
    // Asked first, while the scanner is as configure() left it; the sweeps after this change its
    // state.
    t.in(cdbOf({0x12, 0, 0, 0, 0xFF, 0}), 255);
    sweepOpcodes(t);
    const int length = m.shortestDescriptor();
    const QByteArray window = umaxWindow(length);
    // One leading byte and 256 table bytes make 257 = 0x0101, the 1, 1 in bytes 7 and 8 of the
    // 0x2A commands below. A change to one needs the other.
    const QByteArray gamma = QByteArray(1, 1) + QByteArray(256, char(0x40));
    // Commands that take no data but should go the outgoing way carry a single zero byte, because
    // an empty list would send them as data-in.
    sweepCdbBytes(t, {
                         {cdbOf({0x00, 0, 0, 0, 0, 0}), {}},
                         {cdbOf({0x03, 0, 0, 0, 18, 0}), {}},
                         {cdbOf({0x12, 0, 0, 0, 0x60, 0}), {}},
                         {cdbOf({0x16, 0, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x17, 0, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x1D, 4, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {setWindowCdb(int(window.size())), window},
                         {cdbOf({0x1B, 0, 0, 0, 1, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x34, 0, 0, 0, 0, 0, 0, 0, 12, 0}), {}},
                         {cdbOf({0x28, 0, 0, 0, 0, 0, 0, 0, 0x40, 0}), {}},
                         {cdbOf({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x2A, 0, 3, 0, 0, 0, 0, 1, 1, 0}), gamma},
                     });
    t.note("window bytes");
    for (int i = 0; i < window.size(); ++i) {
        for (int value : {0x00, 0x01, 0x80, 0xFF}) {
            QByteArray list = window;
            // The CDB keeps the true length while the list changes, so for bytes 6 and 7 the
            // descriptor length in the header disagrees with what is sent.
            list[i] = char(value);
            t.out(setWindowCdb(int(list.size())), list);
        }
    }
    t.note("window lengths");
    for (int l = 40; l <= 70; ++l) {
        // umaxWindow() has 59 descriptor bytes at most, so longer ones are padded with zeros and
        // the header corrected after. For l = 70 it gives 67 bytes, 11 zeros bring them to 78 = 8
        // + 70, and byte 7 goes from 59 to 70.
        QByteArray list = umaxWindow(std::min(l, 59));
        list.append(QByteArray(8 + l - list.size(), '\0'));
        list[7] = char(l);
        t.out(setWindowCdb(int(list.size())), list);
    }
    t.note("passes");
    for (int composition : {0, 1, 2, 5}) {
        QByteArray list = window;
        list[33] = char(composition);
        // Compositions 0 and 1 go with 1 bit per pixel, 2 and 5 with 8. The window stays otherwise
        // the valid one.
        list[34] = char(composition < 2 ? 1 : 8);
        t.out(setWindowCdb(int(list.size())), list);
        t.out(cdbOf({0x2A, 0, 3, 0, 0, 0, 0, 1, 1, 0}), gamma);
        t.out(cdbOf({0x2A, 0, 2, 0, 0, 0, 0, 0, 64, 0}), QByteArray(64, char(0x70)));
        // 0x40 is the feeder bit, so models without a feeder show their refusal here. Four
        // compositions with four control bytes make 16 passes.
        for (int control : {0x00, 0x20, 0x40, 0x80})
            umaxPass(t, control);
    }
    // Commands in an unusual order: a pass is begun and only 16 bytes of it are read, then the
    // window and the gamma table are sent anew and a sheet load is asked for. The sense at the end
    // shows what state is left.
    t.note("sequence");
    t.out(setWindowCdb(int(window.size())), window);
    t.out(cdbOf({0x1B, 0, 0, 0, 1, 0}), QByteArray(1, '\0'));
    t.in(cdbOf({0x28, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}), 0x10);
    t.out(setWindowCdb(int(window.size())), window);
    t.out(cdbOf({0x2A, 0, 3, 0, 0, 0, 0, 1, 1, 0}), gamma);
    t.out(cdbOf({0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    t.out(cdbOf({0x00, 0, 0, 0, 0, 0}));
    t.in(cdbOf({0x03, 0, 0, 0, 18, 0}), 18);
}

struct Case {
    // Becomes part of the key, so it has to differ between the cases of one model; a second case
    // of the same name would overwrite the first in `seen`.
    const char* name;
    QVariantMap keys;
};

// Sweeps every model of a family in each of its configurations and holds each transcript's digest
// against the recorded one (a missing or changed one prints the row to record).
template <typename Scanner>
void expectTranscripts(const char* family, const QStringList& models, const QString& folder,
                       const std::function<std::vector<Case>(const QString&)>& casesOf,
                       const std::function<void(Transcript&, Scanner&)>& sweep,
                       const std::map<QString, QByteArray>& recorded)
{
    std::map<QString, QByteArray> seen;
    for (const QString& name : models) {
        for (const Case& c : casesOf(name)) {
            const QString key = name + QStringLiteral(" / ") + QLatin1String(c.name);
            SCOPED_TRACE(qPrintable(key));
            // A new scanner for each case, so no window, table or sheet left by one sweep can
            // colour the next. It is declared before the transcript that refers to it.
            Scanner scanner;
            QVariantMap description = c.keys;
            description.insert(QStringLiteral("Model"), name);
            QString reason;
            // A refused configuration leaves the function at once: the models after it aren't
            // swept and no digest is compared.
            ASSERT_TRUE(scanner.configure(description, folder, &reason)) << qPrintable(reason);
            Transcript t(scanner);
            sweep(t, scanner);
            // Written before any digest is compared, so the files are there to look into when a
            // comparison fails.
            keep(QLatin1String(family) + QLatin1Char(' ') + key, t);
            seen[key] = t.digest();
        }
    }
    // Compared only after all sweeps have run, and with EXPECT, so a single run prints every row
    // that has to be recorded.
    for (const auto& [key, digest] : seen) {
        const auto it = recorded.find(key);
        EXPECT_TRUE(it != recorded.end() && it->second == digest)
            << "{QStringLiteral(\"" << qPrintable(key) << "\"), \"" << digest.constData() << "\"},";
    }
    // Finds recorded rows that no model or configuration produces any more. The loop above has
    // looked up each key seen, so with equal sizes both maps hold the same keys.
    EXPECT_EQ(seen.size(), recorded.size());
}

TEST(ModelTranscriptTest, EveryUmaxModelAnswersAsRecorded)
{
    QTemporaryDir dir;
    const QString bed = writeBed(dir);
    const QString yes = QStringLiteral("YES");
    // Digests of the transcripts, by model and configuration.
    const std::map<QString, QByteArray> recorded = {
        {QStringLiteral("Astra 1200S / adapter"), "9dd6945a4a5db9fe"},
        {QStringLiteral("Astra 1200S / bed, warm-up, fill"), "beb3d33d08c28cb5"},
        {QStringLiteral("Astra 1200S / options"), "e7349d82bd265e75"},
        {QStringLiteral("Astra 1200S / plain"), "2bb1cbb4777eedd6"},
        {QStringLiteral("Astra 1220S / adapter"), "c8f1308b40719469"},
        {QStringLiteral("Astra 1220S / bed, warm-up, fill"), "9a262018e6bdd5cb"},
        {QStringLiteral("Astra 1220S / options"), "92da808be7601649"},
        {QStringLiteral("Astra 1220S / plain"), "265764e7ab2b1297"},
        {QStringLiteral("Astra 600S / bed, warm-up, fill"), "5d37fcc3da8c20a5"},
        {QStringLiteral("Astra 600S / options"), "3aa8570ba2bc0b1e"},
        {QStringLiteral("Astra 600S / plain"), "f599fa62d872dea4"},
        {QStringLiteral("UC1200S / adapter"), "dc9e0e3767e4536a"},
        {QStringLiteral("UC1200S / bed, warm-up, fill"), "741d08cc49314b19"},
        {QStringLiteral("UC1200S / feeder"), "8fd182abf04f0d61"},
        {QStringLiteral("UC1200S / options"), "b4def2487ba03b47"},
        {QStringLiteral("UC1200S / plain"), "d15556254f29af7e"},
        {QStringLiteral("UC1260 / adapter"), "1b5ada91e8e0bb84"},
        {QStringLiteral("UC1260 / bed, warm-up, fill"), "ba7a4b6733487bdc"},
        {QStringLiteral("UC1260 / feeder"), "13938335c3840877"},
        {QStringLiteral("UC1260 / options"), "cc1b1b05ae8b43e9"},
        {QStringLiteral("UC1260 / plain"), "f8b3d68f929db5cf"},
        {QStringLiteral("UC300 / bed, warm-up, fill"), "0f5226f84c6ed05a"},
        {QStringLiteral("UC300 / feeder"), "b2de93686ff0e498"},
        {QStringLiteral("UC300 / options"), "8de21971635392f0"},
        {QStringLiteral("UC300 / plain"), "06fca28c604043ca"},
        {QStringLiteral("UC630 / bed, warm-up, fill"), "f61ab4cdb7c373b8"},
        {QStringLiteral("UC630 / feeder"), "c95bb8ea1f8c69b7"},
        {QStringLiteral("UC630 / options"), "f9359e879b4dd827"},
        {QStringLiteral("UC630 / plain"), "77bd9cbb575f1f89"},
        {QStringLiteral("UC840 / adapter"), "79ce9c48992ecc4c"},
        {QStringLiteral("UC840 / bed, warm-up, fill"), "65f3d5fb7122fd75"},
        {QStringLiteral("UC840 / feeder"), "a0e3174e34e37310"},
        {QStringLiteral("UC840 / options"), "19d402be35db57b1"},
        {QStringLiteral("UC840 / plain"), "6a838913f407ac9f"},
        {QStringLiteral("UG300 / bed, warm-up, fill"), "c68dc0be1c5e8eba"},
        {QStringLiteral("UG300 / feeder"), "0b461f14c3b1786e"},
        {QStringLiteral("UG300 / options"), "06c9cf02f4947240"},
        {QStringLiteral("UG300 / plain"), "3e8bac4a6b1b0370"},
        {QStringLiteral("UG630 / bed, warm-up, fill"), "936123249e173a04"},
        {QStringLiteral("UG630 / feeder"), "8ae324174686c0c2"},
        {QStringLiteral("UG630 / options"), "d9ac181ff590230d"},
        {QStringLiteral("UG630 / plain"), "5c429b080e01139f"},
        {QStringLiteral("UG80 / bed, warm-up, fill"), "94034b5f8f448600"},
        {QStringLiteral("UG80 / feeder"), "2adf975576ec8a01"},
        {QStringLiteral("UG80 / options"), "084d7358bee3503a"},
        {QStringLiteral("UG80 / plain"), "5425a25e7cac6ec4"},
        {QStringLiteral("VISTA-S6E / adapter"), "ba3329bed326c9df"},
        {QStringLiteral("VISTA-S6E / bed, warm-up, fill"), "960f012f36bb5f4c"},
        {QStringLiteral("VISTA-S6E / feeder"), "2eed69a9c1520502"},
        {QStringLiteral("VISTA-S6E / options"), "8e40aeb25804a543"},
        {QStringLiteral("VISTA-S6E / plain"), "736ae06470e3c1d3"},
        {QStringLiteral("Vista-T630 / bed, warm-up, fill"), "43f21fe15564aa75"},
        {QStringLiteral("Vista-T630 / feeder"), "4d6e762fc3ce2c7b"},
        {QStringLiteral("Vista-T630 / options"), "db9e985b46d2f191"},
        {QStringLiteral("Vista-T630 / plain"), "7eaf16e059a46574"},
    };
    const auto casesOf = [&](const QString& name) {
        // The pointer is used unchecked, so the name has to be one that UmaxScannerModel knows;
        // here it comes from names().
        const UmaxScannerModel* model = UmaxScannerModel::named(name);
        std::vector<Case> cases = {{"plain", {}},
                                   {"bed, warm-up, fill",
                                    {{QStringLiteral("Bed"), bed},
                                     {QStringLiteral("WarmUp"), QStringLiteral("2")},
                                     {QStringLiteral("BufferFill"), QStringLiteral("1000")}}}};
        // The flags of the model decide on the two fitted cases, so the number of rows differs:
        // the Astra 600S has three, the Astra 1200S with an adapter four, the UC1200S with both
        // five. Changing a flag changes the rows needed.
        if (model->canTransAdapt)
            cases.push_back(
                {"adapter",
                 {{QStringLiteral("TransparencyAdapter"), yes}, {QStringLiteral("TransparencyBed"), bed}}});
        if (model->canAdf)
            cases.push_back({"feeder",
                             {{QStringLiteral("DocumentFeeder"), yes},
                              {QStringLiteral("FeederPages"), QVariantList{bed, bed, bed}}}});
        // All these keys are set together, so a changed digest doesn't tell which option is behind
        // it; the kept transcripts do.
        cases.push_back({"options",
                         {{QStringLiteral("RangeCode"), QStringLiteral("2")},
                          {QStringLiteral("ReverseImage"), QStringLiteral("NO")},
                          {QStringLiteral("ReverseImageByMode"), yes},
                          {QStringLiteral("NoShadow"), yes},
                          {QStringLiteral("GammaDownload"), yes},
                          {QStringLiteral("QualityCalibration"), QStringLiteral("NO")},
                          {QStringLiteral("MaxMemory"), QStringLiteral("5000")}}});
        return cases;
    };
    // The scanner type is named because it can't be deduced from a lambda or a plain function;
    // once it is given, both convert to the std::function parameters.
    expectTranscripts<EmulatedUmaxScanner>("umax", UmaxScannerModel::names(), dir.path(), casesOf, umaxSweep,
                                           recorded);
}

// ---- AGFA family ----

QByteArray agfaWindow(int left, int top, int right, int bottom)
{
    QByteArray b(9, '\0');
    b[0] = 0x08;
    const int edges[] = {left, top, right, bottom};
    // Edges follow the first byte as pairs, high byte first: 600 = 0x0258 at the left goes to
    // bytes 1 and 2, the bottom to 7 and 8. Right and bottom are positions, not sizes, so 600 to
    // 660 spans 60 units.
    for (int i = 0; i < 4; ++i) {
        b[1 + 2 * i] = char((edges[i] >> 8) & 0xFF);
        b[2 + 2 * i] = char(edges[i] & 0xFF);
    }
    return b;
}

QByteArray agfaMode(bool midtone)
{
    // 50 %, neutral steps, pattern 0, depth 1, shadow 0, highlight 255, 7 inches, midtone 127.
    const QByteArray b = QByteArray::fromHex("8b320707000100ff10687f");
    // The midtone is the eleventh and last byte, so models without it get the first 10. The 7
    // inches are the pair 0x1068 = 4200, 600 to the inch.
    return midtone ? b : b.left(10);
}

void agfaPass(Transcript& t, int flags)
{
    t.out(cdbOf({0x1B, 0, 0, 0, flags, 0}));
    // Asked twice in a row, so that an answer that changes from one poll to the next is recorded.
    t.in(cdbOf({0x0F, 0, 0, 0, 6, 0}), 6);
    t.in(cdbOf({0x0F, 0, 0, 0, 6, 0}), 6);
    for (int i = 0; i < 6; ++i) {
        const QByteArray data = t.in(cdbOf({0x08, 0, 0, 0, 32, 0}), 0x8000);
        // The limit is half of the 0x8000 asked for: 20000 bytes still lead to another READ, fewer
        // than 16384 end the loop. So does a refused READ, which returns nothing.
        if (data.size() < 0x4000)
            break;
    }
    t.in(cdbOf({0x08, 0, 0, 0, 4, 0}), 0x4000);
    t.out(cdbOf({0x1B, 0, 0, 0, 0, 0}));
}

void agfaSweep(Transcript& t, EmulatedAgfaScanner& scanner)
{
    // Decides the length of the mode page, 11 bytes or 10. Each CDB that sends the page takes its
    // length from mode.size() for that reason.
    const bool midtone = scanner.model().midtone;
    t.in(cdbOf({0x12, 0, 0, 0, 0xFF, 0}), 255);
    sweepOpcodes(t);
    const QByteArray window = agfaWindow(600, 600, 660, 660);
    const QByteArray mode = agfaMode(midtone);
    const QByteArray second = QByteArray::fromHex("00100000000000000000");
    sweepCdbBytes(t, {
                         {cdbOf({0x00, 0, 0, 0, 0, 0}), {}},
                         {cdbOf({0x03, 0, 0, 0, 18, 0}), {}},
                         {cdbOf({0x12, 0, 0, 0, 0x60, 0}), {}},
                         {cdbOf({0x04, 0, 0, 0, 9, 0}), window},
                         {cdbOf({0x15, 0, 0, 0, int(mode.size()), 0}), mode},
                         {cdbOf({0x16, 0, 0, 0, 10, 0}), second},
                         {cdbOf({0x16, 0, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x17, 0, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x10, 0, 0, 0, 0, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x1B, 0, 0, 0, 0x41, 0}), QByteArray(1, '\0')},
                         {cdbOf({0x0F, 0, 0, 0, 6, 0}), {}},
                         {cdbOf({0x08, 0, 0, 0, 1, 0}), {}},
                     });
    t.note("window bytes");
    for (int i = 0; i < window.size(); ++i) {
        // 0x09 is among the values because it is the other first byte a window can have, the
        // halftone one used under "flags".
        for (int value : {0x00, 0x01, 0x09, 0x80, 0xFF}) {
            QByteArray block = window;
            block[i] = char(value);
            t.out(cdbOf({0x04, 0, 0, 0, 9, 0}), block);
        }
    }
    t.note("mode bytes");
    for (const QByteArray& page : {mode, second}) {
        const int op = page == mode ? 0x15 : 0x16;
        // Runs one past the end: the last round appends a byte instead of replacing one, and the
        // CDB length follows. A model without midtone so gets 11 bytes where it takes 10.
        for (int i = 0; i <= page.size(); ++i) {
            // Several values are neighbours, 0x0E to 0x10 or 100 and 101, so that a limit lying
            // between them shows as a change of answer.
            for (int value : {0x00, 0x01, 0x05, 0x0E, 0x0F, 0x10, 0x64, 0x65, 0x80, 0x9C, 0xFF}) {
                QByteArray p = page;
                if (i == page.size())
                    p.append(char(value));
                else
                    p[i] = char(value);
                t.out(cdbOf({op, 0, 0, 0, int(p.size()), 0}), p);
            }
        }
    }
    t.note("accessory");
    for (int a = 0; a < 256; ++a) {
        t.out(cdbOf({0x10, 0, 0, 0, a, 0}));
        // INQUIRY and a valid window follow each accessory value, so an effect on what the scanner
        // reports or on the window it accepts is recorded next to the value that caused it.
        t.in(cdbOf({0x12, 0, 0, 0, 0x60, 0}), 0x60);
        t.out(cdbOf({0x04, 0, 0, 0, 9, 0}), window);
    }
    t.out(cdbOf({0x10, 0, 0, 0, 0x40, 0}));
    t.out(cdbOf({0x10, 0, 0, 0, 0x20, 0}));
    t.note("flags");
    for (bool halftone : {false, true}) {
        QByteArray block = window;
        block[0] = char(halftone ? 0x09 : 0x08);
        // Window and mode are sent again before each pass, so a pass doesn't rest on what the one
        // before left of them. Both window kinds with 256 flag values make 512 passes.
        for (int flags = 0; flags < 256; ++flags) {
            t.out(cdbOf({0x04, 0, 0, 0, 9, 0}), block);
            t.out(cdbOf({0x15, 0, 0, 0, int(mode.size()), 0}), mode);
            agfaPass(t, flags);
        }
    }
    // Window, mode and accessory are sent while the scan begun with 0x41 is still open, then a
    // second scan is begun and closed with zero flags. The sense at the end shows what is left of
    // it.
    t.note("sequence");
    t.out(cdbOf({0x04, 0, 0, 0, 9, 0}), window);
    t.out(cdbOf({0x1B, 0, 0, 0, 0x41, 0}));
    t.out(cdbOf({0x04, 0, 0, 0, 9, 0}), window);
    t.out(cdbOf({0x15, 0, 0, 0, int(mode.size()), 0}), mode);
    t.out(cdbOf({0x10, 0, 0, 0, 0x20, 0}));
    t.out(cdbOf({0x1B, 0, 0, 0, 0x41, 0}));
    t.out(cdbOf({0x1B, 0, 0, 0, 0x00, 0}));
    t.out(cdbOf({0x00, 0, 0, 0, 0, 0}));
    t.in(cdbOf({0x03, 0, 0, 0, 18, 0}), 18);
}

TEST(ModelTranscriptTest, EveryAgfaModelAnswersAsRecorded)
{
    QTemporaryDir dir;
    const QString bed = writeBed(dir);
    const QString yes = QStringLiteral("YES");
    const std::map<QString, QByteArray> recorded = {
        {QStringLiteral("ARCUS II / adapter"), "8bce749fba1dd82d"},
        {QStringLiteral("ARCUS II / adapter on"), "e142f3a44fc391b3"},
        {QStringLiteral("ARCUS II / bed, warm-up, fill"), "870f57c1a27a44b9"},
        {QStringLiteral("ARCUS II / plain"), "10dea4869144b9cd"},
        {QStringLiteral("ARCUS II ADF / bed, warm-up, fill"), "a90bb5f3883050e6"},
        {QStringLiteral("ARCUS II ADF / feeder"), "2faec7804e6aeaf0"},
        {QStringLiteral("ARCUS II ADF / plain"), "34f3265abaea990b"},
        {QStringLiteral("ARCUS II LT / bed, warm-up, fill"), "d53127b0600386bf"},
        {QStringLiteral("ARCUS II LT / plain"), "641e6aab043a9b0f"},
        {QStringLiteral("ORBIS 400 / bed, warm-up, fill"), "7e485786191453a9"},
        {QStringLiteral("ORBIS 400 / plain"), "f76ec6a2871dd903"},
    };
    const auto casesOf = [&](const QString& name) {
        const AgfaScannerModel* model = AgfaScannerModel::named(name);
        std::vector<Case> cases = {{"plain", {}},
                                   {"bed, warm-up, fill",
                                    {{QStringLiteral("Bed"), bed},
                                     {QStringLiteral("WarmUp"), QStringLiteral("2")},
                                     {QStringLiteral("Repositioning"), QStringLiteral("1")},
                                     {QStringLiteral("BufferFill"), QStringLiteral("7")}}}};
        // A model that takes the adapter gets two rows, one with it fitted only and one with it
        // also switched on from the start.
        if (model->canTransAdapt) {
            cases.push_back(
                {"adapter",
                 {{QStringLiteral("TransparencyAdapter"), yes}, {QStringLiteral("TransparencyBed"), bed}}});
            cases.push_back({"adapter on",
                             {{QStringLiteral("TransparencyAdapter"), yes},
                              {QStringLiteral("TransparencyAdapterOn"), yes},
                              {QStringLiteral("TransparencyBed"), bed}}});
        }
        if (model->canAdf)
            cases.push_back({"feeder", {{QStringLiteral("DocumentFeeder"), yes}}});
        return cases;
    };
    expectTranscripts<EmulatedAgfaScanner>("agfa", AgfaScannerModel::names(), dir.path(), casesOf, agfaSweep,
                                           recorded);
}

} // namespace
