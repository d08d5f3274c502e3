#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Splits a command line into commands, each with an optional value. There is
// no quoting: a command is the text between two separators, and its value is
// whatever follows the first blank inside it. Failures never stop the caller:
// each comes back as an error number and is kept as a text in the error list.
class clsCommandLine
{
public:
    // The separator is "/" until set; an empty separator leaves the line in one piece.
    void sb_Sperator(const QString &separator);

    // Appends the commands of commandLine to the table and empties commandLine.
    // Returns 0, or the number of the last error met while parsing.
    qint32 fn_ParseCommand(QString &commandLine);

    // The highest index of the command table: -1 when empty, 0 for one command.
    int fn_CommandCount() const;

    // The command (or its value) at index. An index out of range gives empty
    // text, errorNumber 9 and an entry in the error list; otherwise errorNumber is 0.
    QString fn_Command(int index, qint32 &errorNumber);
    QString fn_CommandValue(int index, qint32 &errorNumber);

    // Writes the error list to the debug log; returns an empty value and changes nothing.
    QVariant hf_DumpErr();

    // Entries read "procedure: Error N - description".
    QStringList errors() const { return m_errors; }

private:
    struct Command
    {
        QString command;
        QString value;
    };

    // Reads one entry of the table, or records an out-of-range index for procedure.
    QString entry(int index, qint32 &errorNumber, const QString &procedure, QString Command::*field);
    void hf_AddErr(const QString &procedure);

    QString m_separator{QStringLiteral("/")};
    QList<Command> m_commands;
    QStringList m_errors;
    // The error being handled, until hf_AddErr has recorded it.
    qint32 m_errNumber{0};
    QString m_errDescription;
};

// The start-up delay asked for by the switch "w" (any case) on a command line
// parsed with separator "/". The value is rounded to a whole number, half to
// even. The last "w" decides; a "w" without a number, with one that does not
// convert, or below 2 means no delay (0).
int startDelaySeconds(const QString &commandLine);

// The command-line text from the arguments after the program's name, joined
// with one blank, so "/w" "45" parse as the command "w" with the value "45".
QString joinArguments(const QStringList &args);
