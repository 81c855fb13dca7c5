/*
 * Decides before the first window whether Qt Quick should draw with its software scene graph
 * instead of OpenGL. Cheap signs, namely environment variables and device nodes, are read into a
 * RendererSigns and judged by a function that touches nothing else. If they leave the question
 * open, an off-screen OpenGL context is created, its strings are added to the same signs and the
 * same function judges again.
 */
#include "app/renderer_choice.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <filesystem>
#include <system_error>

namespace zelvar {
namespace {

// Mesa reads its boolean variables this way: "1", "true", "y", "yes" in any case are true.
bool isTrue(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("y") ||
           v == QLatin1String("yes");
}

bool namesSoftwareDriver(const QString& text) {
    const QString t = text.toLower();
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "software rasteriser"})
        if (t.contains(QLatin1String(name))) return true;
    return false;
}

// The error_code overloads keep a missing or unreadable /dev/dri from throwing: the loop then ends
// and the NVIDIA nodes are tried.
bool hasGpuDeviceNode() {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("renderD") || name.starts_with("card")) return true;
    }
    return std::filesystem::exists("/dev/nvidiactl", error) || std::filesystem::exists("/dev/nvidia0", error);
}

}  // namespace

bool isSoftwareRasteriser(const GlStrings& gl) {
    return namesSoftwareDriver(gl.renderer);
}

// The order of the tests is the precedence: with QT_QUICK_BACKEND set, LIBGL_ALWAYS_SOFTWARE=1 no
// longer matters. AskGl is returned just while glAsked is false, so a second call with it set
// always settles.
RendererDecision chooseRenderer(const RendererSigns& s) {
    if (!s.quickBackend.trimmed().isEmpty())
        return {RendererChoice::UserChoice, QStringLiteral("QT_QUICK_BACKEND=") + s.quickBackend};
    if (!s.rhiBackend.trimmed().isEmpty())
        return {RendererChoice::UserChoice, QStringLiteral("QSG_RHI_BACKEND=") + s.rhiBackend};
    if (isTrue(s.libglAlwaysSoftware))
        return {RendererChoice::Software, QStringLiteral("LIBGL_ALWAYS_SOFTWARE=") + s.libglAlwaysSoftware};
    if (namesSoftwareDriver(s.galliumDriver))
        return {RendererChoice::Software, QStringLiteral("GALLIUM_DRIVER=") + s.galliumDriver};
    if (!s.gpuDevice) return {RendererChoice::Software, QStringLiteral("no GPU device")};
    if (!s.glAsked) return {RendererChoice::AskGl, QStringLiteral("a GPU device: asking OpenGL")};
    if (!s.gl) return {RendererChoice::Software, QStringLiteral("no OpenGL context")};
    const QString strings = s.gl->vendor + QStringLiteral(" / ") + s.gl->renderer;
    if (isSoftwareRasteriser(*s.gl)) return {RendererChoice::Software, QStringLiteral("software OpenGL: ") + strings};
    return {RendererChoice::Default, QStringLiteral("OpenGL: ") + strings};
}

RendererSigns readRendererSigns(const QProcessEnvironment& env) {
    RendererSigns s;
    // QMLSCENE_DEVICE counts only when QT_QUICK_BACKEND is absent; one that is set but empty still
    // hides it.
    s.quickBackend = env.value(QStringLiteral("QT_QUICK_BACKEND"), env.value(QStringLiteral("QMLSCENE_DEVICE")));
    s.rhiBackend = env.value(QStringLiteral("QSG_RHI_BACKEND"));
    s.libglAlwaysSoftware = env.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"));
    s.galliumDriver = env.value(QStringLiteral("GALLIUM_DRIVER"));
    s.gpuDevice = hasGpuDeviceNode();
    return s;
}

// Needs the QGuiApplication to exist. An empty result means no usable context, which
// chooseRenderer takes as a reason for software once glAsked is set.
std::optional<GlStrings> probeGlStrings() {
    QOffscreenSurface surface;
    surface.create();
    if (!surface.isValid()) return std::nullopt;
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return std::nullopt;
    QOpenGLFunctions* gl = context.functions();
    const auto text = [gl](GLenum name) {
        const GLubyte* value = gl->glGetString(name);
        return value ? QString::fromLatin1(reinterpret_cast<const char*>(value)) : QString();
    };
    // The strings are copied while the context is current, since the driver owns the originals.
    GlStrings strings{text(GL_VENDOR), text(GL_RENDERER)};
    context.doneCurrent();
    return strings;
}

AppliedRenderer applyRendererChoice(bool forceGlProbe) {
    AppliedRenderer applied;
    QElapsedTimer clock;
    clock.start();
    RendererSigns signs = readRendererSigns(QProcessEnvironment::systemEnvironment());
    applied.decision = chooseRenderer(signs);
    applied.signsMicroseconds = clock.nsecsElapsed() / 1000;
    // A forced probe after a settled decision only measures its cost: glAsked stays false and the
    // decision is kept.
    if (applied.decision.choice == RendererChoice::AskGl || forceGlProbe) {
        clock.restart();
        signs.gl = probeGlStrings();
        applied.glMicroseconds = clock.nsecsElapsed() / 1000;
        if (applied.decision.choice == RendererChoice::AskGl) {
            signs.glAsked = true;
            applied.decision = chooseRenderer(signs);
        }
    }
    // Qt Quick takes the graphics API when a window's scene graph starts, so this must come before
    // any window. The other choices leave Qt's own selection alone.
    if (applied.decision.choice == RendererChoice::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return applied;
}

}  // namespace zelvar
