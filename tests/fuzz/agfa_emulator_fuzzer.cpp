// Arbitrary command sequences against an emulated AGFA-family scanner, as a hostile or broken
// driver might send them. Every command must end in a status or an adapter error with the
// residual within the buffer, a check condition must carry sense, and nothing may crash, read
// past a buffer or leak.
//
// Input: a model byte (bits 0-1 the model, bit 2 a picture on the bed), then commands: an operation byte (an
// index into the family's codes, or any code), five CDB bytes (bytes 1-5), a length byte (data out: that many
// bytes follow; data in: a buffer of 64 times as many bytes).

#include "emulator/EmulatedAgfaScanner.h"

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Code {
    std::uint8_t opcode;
    bool dataIn;
};
// TEST UNIT READY, REQUEST SENSE, DEFINE WINDOW, READ, GET BUFFER STATUS, SET ACCESSORY, INQUIRY,
// MODE SELECT, the second page / RESERVE, RELEASE, SCAN.
constexpr Code codes[] = {{0x00, false}, {0x03, true},  {0x04, false}, {0x08, true},
                          {0x0F, true},  {0x10, false}, {0x12, true},  {0x15, false},
                          {0x16, false}, {0x17, false}, {0x1B, false}};
constexpr int codeCount = int(sizeof codes / sizeof codes[0]);
constexpr int inBufferUnit = 64;

const char* const models[] = {"ARCUS II", "ARCUS II LT", "ORBIS 400"};

std::unique_ptr<EmulatedAgfaScanner> makeScanner(int model)
{
    auto scanner = std::make_unique<EmulatedAgfaScanner>();
    QVariantMap description{{QStringLiteral("Model"), QLatin1String(models[(model & 3) % 3])},
                            {QStringLiteral("WarmUp"), QStringLiteral("1")},
                            {QStringLiteral("Repositioning"), QStringLiteral("1")},
                            {QStringLiteral("BufferFill"), QStringLiteral("7")}};
    // Reading the picture takes longer than most command sequences.
    if (model & 4)
        description.insert(QStringLiteral("Bed"), QStringLiteral(PICTORIN_RESOURCES "/film-strip.tiff"));
    if ((model & 3) % 3 == 0)
        description.insert(QStringLiteral("TransparencyAdapter"), QStringLiteral("YES"));
    QString reason;
    if (!scanner->configure(description, QString(), &reason)) {
        std::fprintf(stderr, "the fuzzer's scanner is refused: %s\n", qPrintable(reason));
        std::abort();
    }
    return scanner;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto scanner = makeScanner(data[0]);
    std::size_t at = 1;
    std::vector<std::uint8_t> buffer;
    while (at + 7 <= size) {
        const std::uint8_t choice = data[at];
        std::uint8_t cdb[6] = {};
        bool dataIn = false;
        if (choice < codeCount) {
            cdb[0] = codes[choice].opcode;
            dataIn = codes[choice].dataIn;
        } else {
            cdb[0] = choice;
            dataIn = choice & 1;
        }
        for (int i = 1; i < 6; ++i)
            cdb[i] = data[at + std::size_t(i)];
        const std::size_t lengthByte = data[at + 6];
        at += 7;
        ScsiBackend::Request request;
        request.cdb = cdb;
        request.cdbLength = 6;
        std::size_t length = 0;
        if (dataIn) {
            length = lengthByte * inBufferUnit;
            buffer.assign(length, 0xA5);
            request.direction = ScsiBackend::Direction::In;
        } else {
            length = std::min(lengthByte, size - at);
            buffer.assign(data + at, data + at + length);
            at += length;
            request.direction = length > 0 ? ScsiBackend::Direction::Out : ScsiBackend::Direction::None;
        }
        request.buffer = buffer.empty() ? nullptr : buffer.data();
        request.length = std::uint32_t(length);
        if (!scanner->select())
            continue;
        const ScsiBackend::Result result = scanner->execute(request);
        if (result.residual > request.length) {
            std::fprintf(stderr, "residual %u beyond the buffer of %u\n", result.residual, request.length);
            std::abort();
        }
        if (result.completion == ScsiBackend::Completion::Done && result.targetStatus == 0x02 &&
            result.sense.isEmpty()) {
            std::fprintf(stderr, "check condition without sense\n");
            std::abort();
        }
        if (const AgfaScanJob* job = scanner->scanJob()) {
            if (job->bytesLeft() > job->totalBytes())
                std::abort();
        }
    }
    return 0;
}
