/*
 * Loads the bundled Roboto Mono face on the first call and keeps the resulting family name, or an
 * empty text after a failure, for all later calls.
 */
#include "ui/interface_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

#include "core/util/debug_print.h"

namespace zelvar {

QString registerInterfaceFonts() {
    // The static initializer runs once, so a failed load is not retried.
    static const QString family = [] {
        const QString path = QStringLiteral(":/Zelvar/fonts/roboto-mono-700.woff2");
        if (!QFile::exists(path)) return QString();
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (id < 0 || families.isEmpty()) {
            debugPrint(QStringLiteral("Roboto Mono 字体加载失败，使用 Noto Sans Mono"));
            return QString();
        }
        return families.first();
    }();
    return family;
}

}  // namespace zelvar
