/*
 * Keeps the last requested system-bar style and mode, and ties them to a page through an adapter
 * object. On construction the adapter sets the style once and the mode from the current
 * orientation; later orientation signals change the mode alone. The factory functions wire it to
 * the shared screen service and the shared SystemUi, so with several adapters alive the latest
 * request wins.
 */
#include "platform/system_ui.h"

namespace zelvar {

SystemUi& SystemUi::instance() {
    static SystemUi ui;
    return ui;
}

SystemUiStyle NavigationBarColorManager::wrapPageWithNavigationBarColor(std::uint32_t color) {
    return SystemUiStyle{.statusBarColor = 0x00000000,
                         .statusBarIconBrightness = IconBrightness::dark,
                         .navigationBarColor = color,
                         .navigationBarIconBrightness = IconBrightness::dark};
}

OrientationAwareStatusBarAdapter::OrientationAwareStatusBarAdapter(std::uint32_t statusBarColor, SystemUiStyle pageStyle,
                                                                   ScreenService& screen, SystemUi& ui, QObject* parent)
    : QObject(parent), _screen(&screen), _ui(ui), _style(pageStyle) {
    // The status bar takes the page's colour and icons that read on it.
    _style.statusBarColor = statusBarColor;
    // Both status bar fields of the page style are replaced before setStyle() sends it on; the
    // navigation bar fields pass through as the page gave them.
    _style.statusBarIconBrightness = StatusBarUtils::getIconBrightnessForColor(statusBarColor);
    _ui.setStyle(_style);
    _portrait = screen.isPortrait();
    applyMode();
    connect(&screen, &ScreenService::orientationChanged, this, &OrientationAwareStatusBarAdapter::onOrientation);
}

// The mode goes back, but the style stays as this adapter set it until another request replaces
// it.
OrientationAwareStatusBarAdapter::~OrientationAwareStatusBarAdapter() { _ui.setMode(SystemUiMode::edgeToEdge); }

void OrientationAwareStatusBarAdapter::onOrientation(bool portrait) {
    // A repeated signal for the same orientation stops here, so changed() means a real switch.
    // _portrait is updated before applyMode(), which reads it.
    if (portrait == _portrait) return;
    _portrait = portrait;
    applyMode();
    emit changed();
}

void OrientationAwareStatusBarAdapter::applyMode() {
    _ui.setMode(_portrait ? SystemUiMode::edgeToEdge : SystemUiMode::immersiveSticky);
}

OrientationAwareStatusBarAdapter* OrientationAwareStatusBarAdapter::gameStatusBarAdapter(QObject* parent) {
    return new OrientationAwareStatusBarAdapter(gamePageBGColor, NavigationBarColorManager::wrapGamePage(),
                                                ScreenService::instance(), SystemUi::instance(), parent);
}

OrientationAwareStatusBarAdapter* OrientationAwareStatusBarAdapter::homeStatusBarAdapter(std::uint32_t themePageColor,
                                                                                         QObject* parent) {
    return new OrientationAwareStatusBarAdapter(themePageColor, NavigationBarColorManager::wrapHomePage(),
                                                ScreenService::instance(), SystemUi::instance(), parent);
}

}  // namespace zelvar
