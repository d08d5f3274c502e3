// Speed of the intake's text handling, without a database:
//  - 1 MB of line noise followed by one record: time from the text's arrival
//    to the record found, read at once and in 4 KiB pieces;
//  - a burst of 20,000 records through the joiner and the scanner, in records a second.
// Prints medians of 7 rounds. Run: build/bench/bench_intake

#include "calls/CallRecords.h"
#include "calls/RecordAssembler.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 7;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Joins and scans the text read in pieces; the number of records found and the
// characters the scanner looked at.
std::pair<qsizetype, quint64> feed(const QString &text, qsizetype readSize, QString *lastRecord = nullptr)
{
    RecordAssembler assembler;
    qsizetype records = 0;
    const quint64 before = CallRecords::charactersExamined();
    for (qsizetype at = 0; at < text.size(); at += readSize) {
        const auto found = CallRecords::scan(assembler.take(text.mid(at, readSize), 0));
        records += found.size();
        if (lastRecord && !found.isEmpty())
            *lastRecord = found.last().code + found.last().point;
    }
    return {records, CallRecords::charactersExamined() - before};
}

void noiseThenRecord(const char *name, const QString &unit)
{
    const QString noise = unit.repeated(1024 * 1024 / unit.size() + 1).left(1024 * 1024);
    const QString text = noise + QStringLiteral("\r\r\r\r\r\r\rNA0001\r");
    for (const qsizetype readSize : {text.size(), qsizetype(4096)}) {
        QList<double> ms;
        quint64 work = 0;
        QString last;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            work = feed(text, readSize, &last).second;
            ms << double(timer.nsecsElapsed()) / 1e6;
        }
        std::printf("1 MB of %-16s + a record, %-11s: %8.2f ms to %s (%.2f characters looked at per character)\n",
                    name, readSize == text.size() ? "one read" : "4 KiB reads", median(ms), qPrintable(last),
                    double(work) / double(text.size()));
    }
}

void burst()
{
    QString text;
    for (int i = 0; i < 10'000; ++i) {
        const QString point = QStringLiteral("%1").arg(i % 40 + 1, 4, 10, QLatin1Char('0'));
        text += QStringLiteral("NA") + point + QStringLiteral("\rNC") + point + QStringLiteral("\r");
    }
    for (const qsizetype readSize : {text.size(), qsizetype(4096), qsizetype(64)}) {
        QList<double> rates;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const qsizetype records = feed(text, readSize).first;
            rates << double(records) / (double(timer.nsecsElapsed()) / 1e9);
            if (records != 20'000)
                std::fprintf(stderr, "found %lld records of 20000\n", qint64(records));
        }
        std::printf("burst of 20,000 records, reads of %6lld characters: %12.0f records/s\n", qint64(readSize),
                    median(rates));
    }
}

} // namespace

int main()
{
    QString randomBytes;
    QRandomGenerator random(8);
    for (int i = 0; i < 4096; ++i)
        randomBytes += QChar(char16_t(random.bounded(256)));
    noiseThenRecord("random bytes", randomBytes);
    noiseThenRecord("N (stuck line)", QStringLiteral("N"));
    noiseThenRecord("\"na\"", QStringLiteral("na"));
    burst();
    return 0;
}
