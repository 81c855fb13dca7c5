#pragma once
// The system bars around a page: the style each page asks for (bar colours and icon
// brightness) and the mode that follows the orientation (bars shown in portrait, hidden in
// landscape). A desktop window has no system bars, so the platform here only remembers the
// last request; the adapters behave the same everywhere.
#include <QObject>
#include <QPointer>
#include <cstdint>

#include "platform/screen_service.h"

namespace zelvar {

enum class SystemUiMode { edgeToEdge, immersiveSticky };

struct SystemUiStyle {
    std::uint32_t statusBarColor = 0;
    IconBrightness statusBarIconBrightness = IconBrightness::dark;
    std::uint32_t navigationBarColor = 0;
    IconBrightness navigationBarIconBrightness = IconBrightness::dark;
    bool operator==(const SystemUiStyle&) const = default;
};

// Where the requests go.
class SystemUi {
public:
    static SystemUi& instance();
    void setMode(SystemUiMode mode) { _mode = mode; }
    void setStyle(const SystemUiStyle& style) { _style = style; }
    SystemUiMode mode() const { return _mode; }
    const SystemUiStyle& style() const { return _style; }

private:
    SystemUiMode _mode = SystemUiMode::edgeToEdge;
    SystemUiStyle _style;
};

// The navigation-bar styles of the two pages: the bar in the page colour with dark icons and a
// transparent status bar with dark icons.
struct NavigationBarColorManager {
    static SystemUiStyle wrapPageWithNavigationBarColor(std::uint32_t color);
    static SystemUiStyle wrapHomePage() { return wrapPageWithNavigationBarColor(homePageBGColor); }
    static SystemUiStyle wrapGamePage() { return wrapPageWithNavigationBarColor(gamePageBGColor); }
};

// Gives a page the bars that suit it for as long as it is shown: the status bar in the page's
// colour with icons that read on it, and the mode of the current orientation. Removing the
// adapter (the page goes away) sets edge-to-edge again.
class OrientationAwareStatusBarAdapter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPortrait READ isPortrait NOTIFY changed)
public:
    OrientationAwareStatusBarAdapter(std::uint32_t statusBarColor, SystemUiStyle pageStyle,
                                     ScreenService& screen = ScreenService::instance(),
                                     SystemUi& ui = SystemUi::instance(), QObject* parent = nullptr);
    ~OrientationAwareStatusBarAdapter() override;
    bool isPortrait() const { return _portrait; }
    // The style applied to the status bar (and marked on the page).
    const SystemUiStyle& style() const { return _style; }

    static OrientationAwareStatusBarAdapter* gameStatusBarAdapter(QObject* parent = nullptr);
    static OrientationAwareStatusBarAdapter* homeStatusBarAdapter(std::uint32_t themePageColor,
                                                                  QObject* parent = nullptr);

signals:
    void changed();

private:
    void onOrientation(bool portrait);
    void applyMode();
    QPointer<ScreenService> _screen;
    SystemUi& _ui;
    SystemUiStyle _style;
    bool _portrait = true;
};

}  // namespace zelvar
