#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "providers/battlefront_browser.h"

namespace zelvar::testing {

// A registered device named "Commander", as the browser sees it; the probes' pages need nothing
// more of the cloud.
class RegisteredDevice final : public BrowserCloud {
public:
    bool isDeviceRegistered() const override { return true; }
    QString deviceNickname() const override { return QStringLiteral("Commander"); }
    QCoro::Task<> retryDeviceRegistration() override { co_return; }
    QCoro::Task<> updateNicknameAsync(QString) override { co_return; }
    QCoro::Task<> syncImmediately() override { co_return; }
};

}  // namespace zelvar::testing
