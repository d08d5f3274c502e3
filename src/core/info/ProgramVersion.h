#pragma once

#include <QString>

// The programs' version: the project's version in the top CMakeLists.txt.
QString programVersion();
