#pragma once
// The faces the screens load themselves: Roboto Mono Bold for the board's digits, from the
// npm package's WOFF2 file built into the program (scripts/setup copies it into
// third_party/fonts). The system's faces (Noto Sans, Noto Sans Mono) need no loading.
#include <QString>

namespace zelvar {

// Adds the built-in faces to the application's font database; the family of Roboto Mono, or an
// empty text when the file is missing from the build or cannot be read (the board then falls
// back to Noto Sans Mono). Call once, after the QGuiApplication exists.
QString registerInterfaceFonts();

}  // namespace zelvar
