#include "ProgramVersion.h"

QString programVersion()
{
    // Given by the build, from the project's version.
    return QStringLiteral(QUORVEL_VERSION);
}
