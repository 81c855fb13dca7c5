#pragma once
// The fixed parts of the settings view: the language choices with their shown names, which
// form a window gets, and the bounds of the manual board width.
#include <QSize>
#include <QString>
#include <algorithm>
#include <vector>

namespace zelvar {

struct LanguageChoice {
    QString code;  // "" follows the system language
    QString name;  // "" for the first entry: its name is the text `systemLanguage`
};

// The 67 entries of the language drop-down, in their shown order.
const std::vector<LanguageChoice>& languageChoices();

enum class SettingsLayout { dialog, sheet };
// A centred dialog when the window's shorter side is 600 or more, else a bottom sheet.
SettingsLayout settingsLayoutFor(QSize window);

// The manual board width block: the stored width bounded to 400 .. the window's longer side,
// and the slider's steps of 50 (0: continuous).
struct BoardWidthBlock {
    static constexpr int minimum = 400;
    static constexpr int step = 50;
    int maximum = minimum;
    int value = minimum;
    int steps = 0;
    bool canDecrease() const { return value > minimum; }
    bool canIncrease() const { return value < maximum; }
    int decreased() const { return std::max(value - step, minimum); }
    int increased() const { return std::min(value + step, maximum); }
};
BoardWidthBlock boardWidthBlock(double longerSide, int storedWidth);

}  // namespace zelvar
