#pragma once
// The faces the screens load themselves: Roboto Mono Bold for the board's digits, from the
// npm package's WOFF2 file built into the program (scripts/setup copies it into
// third_party/fonts). The system's faces (Noto Sans, Noto Sans Mono) need no loading.
#include <QString>

namespace zelvar {

// Adds the built-in faces to the application's font database; the family of Roboto Mono, or an
// empty text when the file is missing from the build or cannot be read (the board then falls
// back to Noto Sans Mono). Call after the QGuiApplication exists and before the face is first
// laid out (the board and the update dialog call it when they are made); later calls only
// answer the family.
QString registerInterfaceFonts();

}  // namespace zelvar
