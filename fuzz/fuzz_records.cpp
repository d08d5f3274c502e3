// libFuzzer target: any line noise split into any polls must pass through the
// record joiner and the record scanner without a crash; every character comes
// out once, handed on or dropped, and the held tail is never longer than a record.

#include "calls/CallRecords.h"
#include "calls/RecordAssembler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RecordAssembler assembler;
    qint64 now = 0;
    qsizetype in = 0;
    qsizetype out = 0;
    size_t i = 0;
    while (i < size) {
        // The first byte of each poll says how long it is and how much time passed.
        const size_t length = std::min<size_t>(data[i] % 16, size - i - 1);
        now += (data[i] >> 4) * 300;
        const QString polled = QString::fromLatin1(reinterpret_cast<const char *>(data + i + 1), qsizetype(length));
        i += length + 1;
        in += polled.size();
        const QString text = assembler.take(polled, now);
        out += text.size();
        if (assembler.tail().size() >= CallRecords::kRecordLength)
            std::abort();
        for (const auto &record : CallRecords::scan(text)) {
            if (record.start < 0 || record.start + record.code.size() > text.size() || record.point.size() > 4)
                std::abort();
        }
        (void)CallRecords::unfinishedTail(text);
    }
    out += assembler.take(QString(), now + 10'000).size();
    if (out + assembler.dropped() != in || assembler.holding())
        std::abort();
    return 0;
}
