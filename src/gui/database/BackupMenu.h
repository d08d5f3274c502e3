#pragma once

#include <QString>

class Prompts;
class QWidget;
class Station;

// The File menu's "&Backup": backs the site's database up into the stored backup
// folder with the hourglass showing and a progress window for a long dump, then
// tells the user where the file is or why there is none. Returns the file's path,
// empty after a failure. The backup runs on a thread of its own over a connection
// of its own; the window's thread goes on with its events (the serial line) meanwhile.
QString RunDatabaseBackup(QWidget *window, Station &station, Prompts &prompts);
