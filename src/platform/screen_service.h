#pragma once
// Window metrics for the screens: portrait or landscape, narrow or not, the four standard
// sizes, and a signal after every change. One instance for the process.
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <optional>

namespace zelvar {

// Page background colours (0xAARRGGBB).
inline constexpr std::uint32_t homePageBGColor = 0xFFFAFAFA;
inline constexpr std::uint32_t gamePageBGColor = 0xFFEEEEEE;
inline constexpr std::uint32_t gamePageBodyColor = 0xFFE0E0E0;

enum class IconBrightness { dark, light };

struct StatusBarUtils {
    // Dark icons on a light background (luminance above 127), light icons otherwise.
    static IconBrightness getIconBrightnessForColor(std::uint32_t argb);
};

class ScreenService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPortrait READ isPortrait NOTIFY metricsChanged)
    Q_PROPERTY(bool isNarrowScreen READ isNarrowScreen NOTIFY metricsChanged)
    Q_PROPERTY(double width READ width NOTIFY metricsChanged)
    Q_PROPERTY(double height READ height NOTIFY metricsChanged)
    Q_PROPERTY(int padding READ getPadding NOTIFY metricsChanged)
    Q_PROPERTY(int textSize READ getTextSize NOTIFY metricsChanged)
    Q_PROPERTY(int iconSize READ getIconSize NOTIFY metricsChanged)
    Q_PROPERTY(int horizontalSpacing READ getHorizontalSpacing NOTIFY metricsChanged)
public:
    // The physical size and pixel ratio of the window, or nothing when there is no window.
    struct Metrics {
        double physicalWidth = 0, physicalHeight = 0, pixelRatio = 1;
    };
    using MetricsSource = std::function<std::optional<Metrics>()>;

    static ScreenService& instance();
    // For tests: a service that reads its metrics from `source`.
    explicit ScreenService(MetricsSource source = {}, QObject* parent = nullptr);

    // Once per process: follow the window's changes and read the metrics.
    void initialize();
    bool isInitialized() const { return _initialized; }
    // The window to follow (the root window); its size changes call didChangeMetrics.
    void attachWindow(QWindow* window);
    // Reads the metrics again and announces them, even when nothing changed.
    Q_INVOKABLE void didChangeMetrics();

    bool isPortrait() const { return _isPortrait; }
    bool isNarrowScreen() const { return _isNarrowScreen; }
    double width() const { return _width; }
    double height() const { return _height; }
    int getPadding() const { return _isNarrowScreen ? 6 : 16; }
    int getTextSize() const { return _isNarrowScreen ? 14 : 16; }
    int getIconSize() const { return _isNarrowScreen ? 16 : 20; }
    int getHorizontalSpacing() const { return _isNarrowScreen ? 4 : 16; }

signals:
    void orientationChanged(bool isPortrait);  // after every change of the metrics
    void metricsChanged();

private:
    void readMetrics();
    std::optional<Metrics> windowMetrics() const;
    MetricsSource _source;
    QPointer<QWindow> _window;
    bool _initialized = false;
    bool _isPortrait = true;
    bool _isNarrowScreen = false;
    double _width = 0, _height = 0;
};

}  // namespace zelvar
