/*
 * Minor and patch must stay below 100: 0.1.100 and 0.2.0 would both give build 200.
 */
#include "core/util/app_version.h"

namespace zelvar {

QString appVersion() { return QStringLiteral(ZELVAR_VERSION); }

int appBuildNumber() { return ZELVAR_VERSION_MAJOR * 10000 + ZELVAR_VERSION_MINOR * 100 + ZELVAR_VERSION_PATCH; }

QString appVersionText() { return appVersion() + QStringLiteral(" (build %1)").arg(appBuildNumber()); }

}  // namespace zelvar
