#pragma once
// The program's version, from the project's version in the top CMakeLists.txt and nowhere
// else. The build number is derived from it (major * 10000 + minor * 100 + patch), so it rises
// with every release and the web service can compare two clients by it.
#include <QString>

namespace zelvar {

QString appVersion();      // "0.1.0"
int appBuildNumber();      // 100 for 0.1.0
QString appVersionText();  // "0.1.0 (build 100)", as --version prints it

}  // namespace zelvar
