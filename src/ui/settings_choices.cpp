/*
 * Supplies the settings screens with their language list, their layout for a window size, and the
 * limits of the board width control. The three functions are independent of each other and change
 * no stored setting; the results depend only on the arguments and on constants.
 */
#include "ui/settings_choices.h"

#include <algorithm>
#include <cmath>

namespace zelvar {

const std::vector<LanguageChoice>& languageChoices() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const std::vector<LanguageChoice> choices = [] {
        // Each row is a language code and the name to show for it. Rows are in order of code, not
        // of name, and the list keeps that order.
        const char* const table[][2] = {
            {"", ""},
            {"af", "Afrikaans"},
            {"ar", "العربية (Arabic)"},
            {"ast", "Asturianu"},
            {"be", "Беларуская (Belarusian)"},
            {"bg", "Български (Bulgarian)"},
            {"br", "Brezhoneg (Breton)"},
            {"bs", "Bosanski (Bosnian)"},
            {"ca", "Català (Catalan)"},
            {"co", "Corsu (Corsican)"},
            {"cs", "Čeština (Czech)"},
            {"cy", "Cymraeg (Welsh)"},
            {"da", "Dansk (Danish)"},
            {"de", "Deutsch (German)"},
            {"el", "Ελληνικά (Greek)"},
            {"en", "English"},
            {"eo", "Esperanto"},
            {"es", "Español (Spanish)"},
            {"es_ES", "Español Internacional"},
            {"et", "Eesti (Estonian)"},
            {"eu", "Euskara (Basque)"},
            {"fa", "فارسی (Persian)"},
            {"fi", "Suomi (Finnish)"},
            {"fr", "Français (French)"},
            {"ga", "Gaeilge (Irish)"},
            {"gd", "Gàidhlig (Scottish Gaelic)"},
            {"gl", "Galego (Galician)"},
            {"hi", "हिन्दी (Hindi)"},
            {"hr", "Hrvatski (Croatian)"},
            {"hu", "Magyar (Hungarian)"},
            {"hy", "Հայերեն (Armenian)"},
            {"id", "Bahasa Indonesia (Indonesian)"},
            {"is", "Íslenska (Icelandic)"},
            {"it", "Italiano (Italian)"},
            {"iw", "עברית (Hebrew)"},
            {"ja", "日本語 (Japanese)"},
            {"ka", "ქართული (Georgian)"},
            {"ko", "한국어 (Korean)"},
            {"ku", "Kurdî (Kurdish)"},
            {"lb", "Lëtzebuergesch (Luxembourgish)"},
            {"lt", "Lietuvių (Lithuanian)"},
            {"lv", "Latviešu (Latvian)"},
            {"mk", "Македонски (Macedonian)"},
            {"mn", "Монгол (Mongolian)"},
            {"ms", "Bahasa Melayu (Malay)"},
            {"nl", "Nederlands (Dutch)"},
            {"nn", "Nynorsk (Norwegian Nynorsk)"},
            {"no", "Norsk (Norwegian)"},
            {"pl", "Polski (Polish)"},
            {"ps", "پښتو (Pashto)"},
            {"pt", "Português (Portuguese)"},
            {"pt_BR", "Português Brasileiro (Brazilian Portuguese)"},
            {"ro", "Română (Romanian)"},
            {"ru", "Русский (Russian)"},
            {"sk", "Slovenčina (Slovak)"},
            {"sl", "Slovenščina (Slovenian)"},
            {"sq", "Shqip (Albanian)"},
            {"sr", "Српски (Serbian Cyrillic)"},
            {"sr_Latn", "Srpski (Serbian Latin)"},
            {"sv", "Svenska (Swedish)"},
            {"th", "ไทย (Thai)"},
            {"tr", "Türkçe (Turkish)"},
            {"tt", "Татар (Tatar)"},
            {"uk", "Українська (Ukrainian)"},
            {"uz", "O'zbek (Uzbek)"},
            {"zh", "中文（简体）"},
            {"zh_Hant", "中文（繁體）"},
        };
        std::vector<LanguageChoice> out;
        // The names go beyond ASCII, so this source must stay saved as UTF-8 for the conversion to
        // give the right text.
        for (const auto& row : table) out.push_back({QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
        return out;
    }();
    return choices;
}

SettingsLayout settingsLayoutFor(QSize window) {
    // The shorter side decides, so turning the window does not change the layout: 1280 by 600 and
    // 600 by 1280 both get the dialog, 1280 by 599 gets the sheet.
    return std::min(window.width(), window.height()) >= 600 ? SettingsLayout::dialog : SettingsLayout::sheet;
}

BoardWidthBlock boardWidthBlock(double longerSide, int storedWidth) {
    BoardWidthBlock block;
    // A window smaller than the smallest width still offers that one width.
    block.maximum = std::max(static_cast<int>(std::floor(longerSide)), BoardWidthBlock::minimum);
    // The maximum was raised to at least the minimum above, which std::clamp requires of its
    // bounds. A stored width too large for this window is lowered in the block only, as the
    // argument is a copy.
    block.value = std::clamp(storedWidth, BoardWidthBlock::minimum, block.maximum);
    const int span = block.maximum - BoardWidthBlock::minimum;
    // Whole steps only, since the integer division drops the remainder: a span of two and a half
    // steps gives 2. A span of exactly one step gives 0, not 1, because the comparison is strict,
    // and so does a span of zero.
    block.steps = span > BoardWidthBlock::step ? span / BoardWidthBlock::step : 0;
    return block;
}

}  // namespace zelvar
