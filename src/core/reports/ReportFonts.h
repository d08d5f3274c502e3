#pragma once

#include "ReportModel.h"

#include <QFont>
#include <QString>
#include <QStringList>

// The report fonts on this computer. The reports name Windows families that a
// Linux desktop lacks; each is mapped to the first installed family of a list
// of stand-ins, chosen for the same widths where one exists:
//   Arial        -> Liberation Sans (metric-compatible), then DejaVu Sans
//   Tahoma       -> DejaVu Sans (Vera's design, close in width), then Liberation Sans
//   Verdana      -> DejaVu Sans (Vera's design, close in width), then Liberation Sans
//   Trebuchet MS -> Liberation Sans (no metric twin is packaged), then DejaVu Sans
// The family itself comes first, so a computer that has it uses it.
namespace ReportFonts {

// The families tried for a family name, in order.
QStringList candidates(const QString &family);
// The installed family used for a family name; needs a QGuiApplication.
QString resolveFamily(const QString &family);
// A font for painting in twips: its pixel size is its size in twips (1 pt = 20 twips).
QFont twipsFont(const FontFace &face);

} // namespace ReportFonts
