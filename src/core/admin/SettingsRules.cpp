/*
 * Turns typed or stored values into ones the settings window can act on, without touching a window
 * or the database.
 */
#include "SettingsRules.h"

#include "settings/QuorvelSettings.h"

#include <cmath>
#include <limits>

namespace SettingsRules {

FontSize fontSizeToStore(const QString &typed)
{
    if (typed.isEmpty())
        return {FontSize::Action::Write, QString()};
    const auto number = settingToNumber(typed);
    if (!number || typed == u"0")
        return {FontSize::Action::Keep, QString()};
    // In the default rounding mode -10.5 becomes 10 and 11.5 becomes 12; 0.4 becomes 0 and is
    // written, unlike the text "0".
    const double size = std::fabs(std::nearbyint(*number));
    // Tested before the cast below, because a size such as 40000 does not fit a qint16.
    if (size > double(std::numeric_limits<qint16>::max()))
        return {FontSize::Action::TooLarge, QString()};
    return {FontSize::Action::Write, QString::number(qint16(size))};
}

int shownFunctionalityMode(qint64 stored)
{
    return stored >= 0 && stored <= 2 ? int(stored) : 0;
}

} // namespace SettingsRules
