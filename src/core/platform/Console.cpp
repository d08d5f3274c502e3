/*
 * Writes lines through C stdio and reads one line from standard input byte by byte. Both writers
 * share writeLine(), while readSecretLine() turns echo off before it prompts and puts the saved
 * terminal settings back before it converts what was read.
 */
#include "Console.h"

#include <QByteArray>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {
void writeLine(std::FILE *stream, const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stream);
    // Text that already ends in a newline gets no second one.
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

bool inputIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}

std::optional<QString> readSecretLine(const QString &prompt)
{
    const bool terminal = inputIsTerminal();
#ifdef Q_OS_UNIX
    termios saved{};
    const bool hide = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // With ECHO off, ECHONL still echoes the Enter key, so the next output starts on a new
        // line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    QByteArray line;
    bool any = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        any = true;
        if (c == '\n')
            break;
        line += char(c);
    }
#ifdef Q_OS_UNIX
    if (hide)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
    // End of input before the first byte gives nothing; a bare Enter gives an empty text.
    if (!any)
        return std::nullopt;
    // Input "abc\r\n" comes out as "abc".
    if (line.endsWith('\r'))
        line.chop(1);
    const QString text = QString::fromLocal8Bit(line);
    // Overwrite the bytes read, so the password does not linger in this buffer.
    line.fill('\0');
    return text;
}

} // namespace Console
