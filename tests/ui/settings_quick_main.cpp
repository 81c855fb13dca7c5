// Qt Quick tests of the settings dialog and sheet over the screen harness's store, with the
// interface language following the settings as at start-up.
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include "app/locale_resolution.h"
#include "ui/settings_form.h"
#include "contrast_probe.h"
#include "ui_harness.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

namespace zelvar::testing {

// What the settings tests need beyond the harness: the stored settings read back through a new
// holder, and the system locale the root resolved.
class SettingsProbe : public QObject {
    Q_OBJECT
public:
    explicit SettingsProbe(UiHarness& harness, QObject* parent = nullptr) : QObject(parent), _harness(harness) {
        followSettingsLanguage(*harness.settings(), *harness.texts());
    }

    Q_INVOKABLE QVariantMap storedSettings() {
        UserSettingsNotifier fresh(_harness.database());
        QCoro::waitFor(fresh.initialize());
        const UserSettings& s = fresh.settings();
        return {{QStringLiteral("showTimer"), s.showTimer},
                {QStringLiteral("showActionCounter"), s.showActionCounter},
                {QStringLiteral("showUnrevealedCounter"), s.showUnrevealedCounter},
                {QStringLiteral("showMineCounter"), s.showMineCounter},
                {QStringLiteral("autoAdjustBoardWidth"), s.autoAdjustBoardWidth},
                {QStringLiteral("manualBoardWidth"), s.manualBoardWidth},
                {QStringLiteral("boardScale"), s.boardScale},
                {QStringLiteral("languageCode"), s.languageCode}};
    }
    // The system locale as the root resolves it ("" for none).
    Q_INVOKABLE void setSystemLocale(const QString& code) {
        _harness.texts()->setSystemLocale(
            resolveLocale(code.isEmpty() ? std::nullopt : std::optional(AppLocale::fromCode(code))));
    }
    // Where the screenshot run puts its images ("" in ordinary test runs).
    Q_INVOKABLE QString screenshotDir() const { return qEnvironmentVariable("ZELVAR_SETTINGS_SHOTS"); }
    Q_INVOKABLE void storeBoardScale(double scale) { QCoro::waitFor(_harness.settings()->updateSettings(scale)); }

private:
    UiHarness& _harness;
};

}  // namespace zelvar::testing

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        _harness = new zelvar::testing::UiHarness(engine);
        _probe = new zelvar::testing::SettingsProbe(*_harness, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), _harness);
        engine->rootContext()->setContextProperty(QStringLiteral("settingsProbe"), _probe);
        engine->rootContext()->setContextProperty(QStringLiteral("contrast"),
                                                  new zelvar::testing::ContrastProbe(engine));
    }

private:
    zelvar::testing::UiHarness* _harness = nullptr;
    zelvar::testing::SettingsProbe* _probe = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(settings, Setup)

#include "settings_quick_main.moc"
