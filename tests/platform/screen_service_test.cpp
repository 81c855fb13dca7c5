/*
 * Checks how window metrics become layout sizes and system bar settings. A ScreenService gets a
 * callback that supplies the metrics; initialize() must run before the getters are read, and
 * didChangeMetrics() tells it to look again and announce the result by signals. The status bar
 * adapter listens to that service and writes mode and colours into a SystemUi object, which the
 * tests read back. The callbacks capture local variables by reference, so a test resizes the
 * window by assigning to the variable and then calling didChangeMetrics().
 */
#include <gtest/gtest.h>

#include "platform/screen_service.h"

using namespace zelvar;

TEST(ScreenService, SizesFollowTheWindow) {
    // The square 600 x 600 window counts as landscape, and 500 x 380 is landscape yet narrow.
    // Sizes therefore follow narrow, not portrait. In the last row 1170 / 3 = 390 and 2532 / 3 =
    // 844, so it must match the first.
    struct Case {
        double w, h, ratio;
        bool portrait, narrow;
        int padding, text, icon, spacing;
    } cases[] = {
        {390, 844, 1, true, true, 6, 14, 16, 4},
        {1280, 720, 1, false, false, 16, 16, 20, 16},
        {500, 380, 1, false, true, 6, 14, 16, 4},
        {600, 600, 1, false, false, 16, 16, 20, 16},
        {1170, 2532, 3, true, true, 6, 14, 16, 4},  // physical pixels of a 390 x 844 window
    };
    for (const auto& c : cases) {
        ScreenService s([&] { return ScreenService::Metrics{c.w, c.h, c.ratio}; });
        s.initialize();
        EXPECT_EQ(s.isPortrait(), c.portrait) << c.w << "x" << c.h;
        EXPECT_EQ(s.isNarrowScreen(), c.narrow) << c.w << "x" << c.h;
        EXPECT_EQ(s.getPadding(), c.padding);
        EXPECT_EQ(s.getTextSize(), c.text);
        EXPECT_EQ(s.getIconSize(), c.icon);
        EXPECT_EQ(s.getHorizontalSpacing(), c.spacing);
    }
}

TEST(ScreenService, NoWindowAndChangesAreAnnouncedEveryTime) {
    std::optional<ScreenService::Metrics> m;
    ScreenService s([&] { return m; });
    s.initialize();
    EXPECT_TRUE(s.isPortrait());
    // The width is 0 here, yet the screen is not narrow: having no window is a case of its own.
    EXPECT_FALSE(s.isNarrowScreen());
    EXPECT_EQ(s.width(), 0);
    std::vector<bool> orientations;
    int changes = 0;
    QObject::connect(&s, &ScreenService::orientationChanged, [&](bool p) { orientations.push_back(p); });
    QObject::connect(&s, &ScreenService::metricsChanged, [&] { ++changes; });
    m = ScreenService::Metrics{1280, 720, 1};
    s.didChangeMetrics();
    s.didChangeMetrics();  // unchanged: announced all the same
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(orientations, (std::vector<bool>{false, false}));
    EXPECT_EQ(changes, 2);
}

TEST(StatusBarUtils, IconBrightnessFromLuminance) {
    // All four colours are greys, so the luminance equals the channel value. The last two pin the
    // limit: 127 still gets light icons, 128 gets dark ones.
    EXPECT_EQ(StatusBarUtils::getIconBrightnessForColor(0xFFEEEEEE), IconBrightness::dark);   // 238
    EXPECT_EQ(StatusBarUtils::getIconBrightnessForColor(0xFF212121), IconBrightness::light);  // 33
    EXPECT_EQ(StatusBarUtils::getIconBrightnessForColor(0xFF7F7F7F), IconBrightness::light);  // 127
    EXPECT_EQ(StatusBarUtils::getIconBrightnessForColor(0xFF808080), IconBrightness::dark);   // 128
}

#include "platform/system_ui.h"

TEST(StatusBarAdapters, TheGamePageHidesTheBarsInLandscapeAndLeavingShowsThemAgain) {
    ScreenService::Metrics m{390, 844, 1};
    ScreenService screen([&] { return std::optional(m); });
    screen.initialize();
    SystemUi ui;
    {
        OrientationAwareStatusBarAdapter adapter(gamePageBGColor, NavigationBarColorManager::wrapGamePage(), screen, ui);
        EXPECT_EQ(ui.mode(), SystemUiMode::edgeToEdge);
        EXPECT_EQ(ui.style().statusBarColor, gamePageBGColor);
        EXPECT_EQ(ui.style().statusBarIconBrightness, IconBrightness::dark);
        EXPECT_EQ(ui.style().navigationBarColor, gamePageBGColor);
        // Assigning alone changes nothing in the adapter; the next call makes the service read it.
        m = {1280, 720, 1};
        screen.didChangeMetrics();
        EXPECT_FALSE(adapter.isPortrait());
        EXPECT_EQ(ui.mode(), SystemUiMode::immersiveSticky);
    }
    // The window is still landscape, so it is the adapter's end and not a rotation that brings the
    // bars back.
    EXPECT_EQ(ui.mode(), SystemUiMode::edgeToEdge) << "leaving the page shows the bars again";

    OrientationAwareStatusBarAdapter dark(0xFF212121, NavigationBarColorManager::wrapHomePage(), screen, ui);
    EXPECT_EQ(ui.style().statusBarIconBrightness, IconBrightness::light);
    // The navigation bar colour comes from the manager passed in, not from the dark status bar
    // colour.
    EXPECT_EQ(ui.style().navigationBarColor, homePageBGColor);
}
