// The renderer choice: what the user names wins, a software OpenGL (or none) gives the software
// scene graph, a real GPU keeps the default, and OpenGL is asked only when the cheap signs
// leave the question open.
#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include "app/renderer_choice.h"

using namespace zelvar;

namespace {

// The three software rasterisers. Their vendor string cannot settle the matter, since kVirgl also
// has "Mesa" there and is expected to keep the default; the second string makes the difference.
const GlStrings kLlvmpipe{QStringLiteral("Mesa"), QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)")};
const GlStrings kSoftpipe{QStringLiteral("Mesa/X.org"), QStringLiteral("softpipe")};
const GlStrings kSwrast{QStringLiteral("Mesa Project"), QStringLiteral("Software Rasterizer")};
// Has "Mesa" in the second string although it is real hardware, so a search for that word would
// misjudge it.
const GlStrings kIntel{QStringLiteral("Intel"), QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)")};
const GlStrings kNvidia{QStringLiteral("NVIDIA Corporation"), QStringLiteral("NVIDIA GeForce GTX 1650/PCIe/SSE2")};
const GlStrings kVirgl{QStringLiteral("Mesa"), QStringLiteral("virgl (Intel(R) Iris(R) Xe Graphics)")};

// The signs of a machine with a GPU device whose OpenGL was asked. Passing std::nullopt means it
// was asked and gave nothing, which differs from `glAsked` being false: the first expects
// Software, the second can still lead to AskGl.
RendererSigns gpu(std::optional<GlStrings> gl) {
    RendererSigns s;
    s.gpuDevice = true;
    s.glAsked = true;
    s.gl = std::move(gl);
    return s;
}

}  // namespace

// Each row starts from a base set of signs and changes just what its name says, so a failing row
// points at one rule.
TEST(RendererChoiceTest, TableOfCases) {
    struct Case {
        const char* name;
        RendererSigns signs;
        RendererChoice expected;
    };
    // Takes the signs by value: a row changes its own copy and `noGpu` stays as it is for the rows
    // after it. `change` is `auto` because each lambda has a type of its own.
    auto with = [](RendererSigns s, auto change) {
        change(s);
        return s;
    };
    // Nothing set: no device, no variables, OpenGL not asked.
    const RendererSigns noGpu{};
    const Case cases[] = {
        // The signs alone.
        {"no GPU device: software without asking GL", noGpu, RendererChoice::Software},
        {"a GPU device: ask GL", with(noGpu, [](auto& s) { s.gpuDevice = true; }), RendererChoice::AskGl},
        {"LIBGL_ALWAYS_SOFTWARE=1 beside a GPU",
         with(gpu(kIntel), [](auto& s) { s.libglAlwaysSoftware = QStringLiteral("1"); }), RendererChoice::Software},
        {"LIBGL_ALWAYS_SOFTWARE=true",
         with(gpu(kIntel), [](auto& s) { s.libglAlwaysSoftware = QStringLiteral("true"); }), RendererChoice::Software},
        {"LIBGL_ALWAYS_SOFTWARE=0 is false",
         with(gpu(kIntel), [](auto& s) { s.libglAlwaysSoftware = QStringLiteral("0"); }), RendererChoice::Default},
        {"GALLIUM_DRIVER=llvmpipe", with(gpu(kIntel), [](auto& s) { s.galliumDriver = QStringLiteral("llvmpipe"); }),
         RendererChoice::Software},
        {"GALLIUM_DRIVER=softpipe before a GL probe",
         with(noGpu,
              [](auto& s) {
                  // `glAsked` stays false here. The device alone would give AskGl, as in the
                  // second row, so the driver's name has to settle the choice before any probe.
                  s.gpuDevice = true;
                  s.galliumDriver = QStringLiteral("softpipe");
              }),
         RendererChoice::Software},
        {"GALLIUM_DRIVER=iris", with(gpu(kIntel), [](auto& s) { s.galliumDriver = QStringLiteral("iris"); }),
         RendererChoice::Default},
        // What OpenGL says of itself.
        {"llvmpipe", gpu(kLlvmpipe), RendererChoice::Software},
        {"softpipe", gpu(kSoftpipe), RendererChoice::Software},
        {"swrast", gpu(kSwrast), RendererChoice::Software},
        {"no GL at all", gpu(std::nullopt), RendererChoice::Software},
        {"Intel through Mesa", gpu(kIntel), RendererChoice::Default},
        {"NVIDIA", gpu(kNvidia), RendererChoice::Default},
        {"virgl (a host GPU behind a virtual one)", gpu(kVirgl), RendererChoice::Default},
        // The user's own choice wins over every sign.
        {"QT_QUICK_BACKEND=software on a GPU",
         with(gpu(kNvidia), [](auto& s) { s.quickBackend = QStringLiteral("software"); }), RendererChoice::UserChoice},
        {"QT_QUICK_BACKEND=rhi on llvmpipe",
         with(gpu(kLlvmpipe), [](auto& s) { s.quickBackend = QStringLiteral("rhi"); }), RendererChoice::UserChoice},
        {"QT_QUICK_BACKEND=rhi without a GPU", with(noGpu, [](auto& s) { s.quickBackend = QStringLiteral("rhi"); }),
         RendererChoice::UserChoice},
        {"QSG_RHI_BACKEND=opengl without a GPU", with(noGpu, [](auto& s) { s.rhiBackend = QStringLiteral("opengl"); }),
         RendererChoice::UserChoice},
        {"QT_QUICK_BACKEND over LIBGL_ALWAYS_SOFTWARE",
         with(noGpu,
              [](auto& s) {
                  // The two signs pull apart: the second alone asks for Software, and the row
                  // shows that the user's backend is looked at first.
                  s.quickBackend = QStringLiteral("rhi");
                  s.libglAlwaysSoftware = QStringLiteral("1");
              }),
         RendererChoice::UserChoice},
        {"an empty QT_QUICK_BACKEND is unset", with(noGpu, [](auto& s) { s.quickBackend = QStringLiteral(" "); }),
         RendererChoice::Software},
    };
    for (const Case& c : cases) {
        // Puts the row's name into the failure message, as the expectations below share their
        // lines across the whole table.
        SCOPED_TRACE(c.name);
        const RendererDecision d = chooseRenderer(c.signs);
        EXPECT_EQ(d.choice, c.expected) << d.reason.toStdString();
        // Every decision in the table has to explain itself, the ones that keep the default
        // included.
        EXPECT_FALSE(d.reason.isEmpty());
    }
}

// Works on an environment built here, so variables set on the machine running the test have no
// influence.
TEST(RendererChoiceTest, TheEnvironmentIsReadUnderItsOwnNames) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("QMLSCENE_DEVICE"), QStringLiteral("softwarecontext"));
    env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    // The raw text is expected back; whether "yes" counts as true is not decided while reading.
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("yes"));
    env.insert(QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("llvmpipe"));
    RendererSigns s = readRendererSigns(env);
    EXPECT_EQ(s.quickBackend, QStringLiteral("softwarecontext"));  // the old name still counts
    EXPECT_EQ(s.rhiBackend, QStringLiteral("opengl"));
    EXPECT_EQ(s.libglAlwaysSoftware, QStringLiteral("yes"));
    EXPECT_EQ(s.galliumDriver, QStringLiteral("llvmpipe"));
    // Reading the variables must not claim a probe: with `glAsked` true and no strings the signs
    // would mean that there is no OpenGL.
    EXPECT_FALSE(s.glAsked);

    // QMLSCENE_DEVICE is still set from above, so both names are present and the order between
    // them is what gets tested.
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("rhi"));
    EXPECT_EQ(readRendererSigns(env).quickBackend, QStringLiteral("rhi"));  // the current name first
    // An empty environment gives an empty text. The comparison does not tell a null QString from
    // an empty one.
    EXPECT_EQ(readRendererSigns(QProcessEnvironment()).quickBackend, QString());
}
