#pragma once
#include <QString>

namespace zelvar {

// The program's one identifier generator: random UUID v4 texts in lower case, every hex digit
// drawn on its own from the operating system's secure random source.
class UuidGenerator {
public:
    static QString generateV4();
};

}  // namespace zelvar
