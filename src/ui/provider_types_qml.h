#pragma once
// The state holders the screens are handed, known to QML by type, so that a page given the
// wrong object fails when it is made rather than at the first click.
#include <QtQml/qqmlregistration.h>

#include "providers/battlefront_browser.h"
#include "providers/user_settings_notifier.h"

namespace zelvar::qml {

struct UserSettingsNotifierForeign {
    Q_GADGET
    QML_FOREIGN(zelvar::UserSettingsNotifier)
    QML_NAMED_ELEMENT(UserSettingsNotifier)
    QML_UNCREATABLE("made by the application")
};

struct BattlefrontBrowserForeign {
    Q_GADGET
    QML_FOREIGN(zelvar::BattlefrontBrowser)
    QML_NAMED_ELEMENT(BrowserState)  // BattlefrontBrowser is the screen
    QML_UNCREATABLE("made by the application")
};

}  // namespace zelvar::qml
