#pragma once

// Names the program to the desktop: its name, version and desktop entry. No display name is
// set: the desktop would append it to every window title, and the titles that
// show the product name already carry it.
void setDesktopIdentity();
