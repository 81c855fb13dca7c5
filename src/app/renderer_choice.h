#pragma once
// Which scene graph draws the window, decided once before the first window is made.
//
// Where OpenGL is only a software rasteriser (Mesa's llvmpipe, softpipe or swrast), Qt Quick's
// own software scene graph is both faster and about half the memory: llvmpipe compiles its
// shaders at the first frame and keeps a large driver heap, and the board's frames cost more on
// it than on the software renderer. A real GPU keeps Qt's default (OpenGL through the RHI).
//
// The choice reads cheap signs first and asks OpenGL itself only when they cannot settle it:
//   1. A renderer the user named (QT_QUICK_BACKEND, or QSG_RHI_BACKEND for an RHI back end)
//      always wins: nothing is changed.
//   2. LIBGL_ALWAYS_SOFTWARE set to a true value, or GALLIUM_DRIVER naming a software driver,
//      forces Mesa onto the CPU: software.
//   3. No GPU device node (/dev/dri/renderD*, /dev/dri/card*, /dev/nvidia*): there is nothing
//      a GL driver could use but the CPU: software, without making a GL context.
//   4. Otherwise a GL context on an offscreen surface tells the vendor and renderer: a software
//      rasteriser's name, or no GL at all, gives software; anything else keeps the default.
#include <QString>
#include <optional>

class QProcessEnvironment;

namespace zelvar {

// What OpenGL says of itself (glGetString of GL_VENDOR and GL_RENDERER).
struct GlStrings {
    QString vendor;
    QString renderer;
};

struct RendererSigns {
    // The environment variables the choice reads, "" when unset.
    QString quickBackend;         // QT_QUICK_BACKEND (or its old name QMLSCENE_DEVICE)
    QString rhiBackend;           // QSG_RHI_BACKEND
    QString libglAlwaysSoftware;  // LIBGL_ALWAYS_SOFTWARE
    QString galliumDriver;        // GALLIUM_DRIVER
    // Whether the machine has a GPU device node.
    bool gpuDevice = false;
    // Whether a GL context was tried, and what it said (nothing when none could be made).
    bool glAsked = false;
    std::optional<GlStrings> gl;
};

enum class RendererChoice {
    UserChoice,  // the user named one: leave Qt's own reading of the environment alone
    Software,    // Qt Quick's software scene graph
    Default,     // Qt's default (OpenGL on Linux)
    AskGl,       // the signs do not settle it: make a GL context and decide again with its strings
};

struct RendererDecision {
    RendererChoice choice;
    QString reason;  // one short line for the debug log
};

// The choice for these signs; a pure function.
RendererDecision chooseRenderer(const RendererSigns& signs);

// Whether a GL renderer string names a software rasteriser.
bool isSoftwareRasteriser(const GlStrings& gl);

// The signs of this machine and environment, without a GL context (a few file-system lookups).
RendererSigns readRendererSigns(const QProcessEnvironment& environment);

// Makes a GL context on an offscreen surface and reads its strings; nothing when no context can
// be made. Needs the application object.
std::optional<GlStrings> probeGlStrings();

// The whole choice for this process, applied to Qt Quick before the first window: reads the
// signs, asks GL only when they do not settle it, and selects the software scene graph when that
// is the choice. Needs the application object. `forceGlProbe` asks GL even when the signs
// settle it (to measure what asking costs).
struct AppliedRenderer {
    RendererDecision decision;
    qint64 signsMicroseconds = 0;
    qint64 glMicroseconds = -1;  // -1 when GL was not asked
};
AppliedRenderer applyRendererChoice(bool forceGlProbe = false);

}  // namespace zelvar
