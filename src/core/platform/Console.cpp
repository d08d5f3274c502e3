#include "Console.h"

#include <cstdio>

namespace {
void writeLine(std::FILE *stream, const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stream);
    if (!line.endsWith(u'\n'))
        std::fputc('\n', stream);
    std::fflush(stream);
}
} // namespace

namespace Console {

void errorLine(const QString &line)
{
    writeLine(stderr, line);
}

void outputLine(const QString &line)
{
    writeLine(stdout, line);
}

} // namespace Console
