/*
 * Keeps the window's logical size and the layout flags derived from it. The numbers come from an
 * injected source or else from the attached window, whose size and screen signals lead to
 * didChangeMetrics, which reads them again and then notifies listeners.
 */
#include "platform/screen_service.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace zelvar {

IconBrightness StatusBarUtils::getIconBrightnessForColor(std::uint32_t argb) {
    const int r = static_cast<int>((argb >> 16) & 0xFF), g = static_cast<int>((argb >> 8) & 0xFF),
              b = static_cast<int>(argb & 0xFF);
    // The weights add up to 1, so grey keeps its value: 0x808080 gives 128 and dark icons,
    // 0x7F7F7F gives 127 and light ones. Alpha is ignored.
    const long luminance = std::lround(0.299 * r + 0.587 * g + 0.114 * b);
    return luminance > 127 ? IconBrightness::dark : IconBrightness::light;
}

ScreenService& ScreenService::instance() {
    static ScreenService* service = new ScreenService();  // lives for the process
    return *service;
}

ScreenService::ScreenService(MetricsSource source, QObject* parent) : QObject(parent), _source(std::move(source)) {}

void ScreenService::initialize() {
    if (_initialized) return;
    if (!_source && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty()) attachWindow(windows.first());
    }
    readMetrics();
    // Set last, so that attachWindow above does not emit signals during initialisation.
    _initialized = true;
}

void ScreenService::attachWindow(QWindow* window) {
    // Without this the previous window would go on triggering updates. Passing null only detaches;
    // the last metrics stay until the next read.
    if (_window) disconnect(_window, nullptr, this, nullptr);
    _window = window;
    if (!window) return;
    connect(window, &QWindow::widthChanged, this, &ScreenService::didChangeMetrics);
    connect(window, &QWindow::heightChanged, this, &ScreenService::didChangeMetrics);
    connect(window, &QWindow::screenChanged, this, &ScreenService::didChangeMetrics);
    if (_initialized) didChangeMetrics();
}

std::optional<ScreenService::Metrics> ScreenService::windowMetrics() const {
    if (_source) return _source();
    if (!_window) return std::nullopt;
    // Qt reports logical sizes; the physical size is that times the pixel ratio.
    const double ratio = _window->devicePixelRatio();
    return Metrics{_window->width() * ratio, _window->height() * ratio, ratio};
}

void ScreenService::readMetrics() {
    const auto m = windowMetrics();
    // Guards the divisions below; without usable metrics the size is 0 x 0, portrait and not
    // narrow.
    if (!m || m->pixelRatio <= 0) {
        _width = _height = 0;
        _isPortrait = true;
        _isNarrowScreen = false;
        return;
    }
    // For example, 1080 x 1920 at ratio 3 gives 360 x 640: portrait, and narrow because 360 is
    // below 400.
    _width = m->physicalWidth / m->pixelRatio;
    _height = m->physicalHeight / m->pixelRatio;
    _isPortrait = _width < _height;  // a square window counts as landscape
    _isNarrowScreen = _width < 400 || _height < 400;
}

void ScreenService::didChangeMetrics() {
    // Reads before emitting, so that slots see the new values.
    readMetrics();
    emit orientationChanged(_isPortrait);
    emit metricsChanged();
}

}  // namespace zelvar
