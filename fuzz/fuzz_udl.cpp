// libFuzzer target: any bytes as a data link file must read without a crash.

#include "database/cls_UDL.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("DatabaseConnector.UDL"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    cls_UDL udl; // no prompts: messages go to the log
    udl.OpenUDLFile(path, false, 0);
    for (int i = 0; i <= udl.PropertyCount() + 1; ++i)
        (void)udl.PropertyValue(i);
    (void)udl.PropertyValue(QStringLiteral("Data Source"));
    return 0;
}
