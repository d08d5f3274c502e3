#pragma once

#include <QString>

// Rules of the settings window that hold without a window.
namespace SettingsRules {

// What Apply does with the typed display font size.
struct FontSize
{
    enum class Action {
        Write,    // store text
        Keep,     // "0" or not a number: the stored size stays
        TooLarge, // a number whose size does not fit 16 bits: refused
    };
    Action action;
    QString text;
};
// A number other than the text "0" is stored as its absolute value rounded to
// a whole number (half to even); an empty box stores the designed size (empty).
FontSize fontSizeToStore(const QString &typed);

// The run mode option shown for a stored mode: one outside 0 to 2 shows Full (0).
int shownFunctionalityMode(qint64 stored);

} // namespace SettingsRules
