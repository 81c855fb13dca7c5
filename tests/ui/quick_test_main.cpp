// Qt Quick tests of the game screen: each test builds a game page over the harness's engine
// and clicks through it on the offscreen platform.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include "contrast_probe.h"
#include "ui/interface_fonts.h"
#include "ui_harness.h"

Q_IMPORT_QML_PLUGIN(ZelvarPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        zelvar::registerInterfaceFonts();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        _harness = new zelvar::testing::UiHarness(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("harness"), _harness);
        engine->rootContext()->setContextProperty(QStringLiteral("contrast"),
                                                  new zelvar::testing::ContrastProbe(engine));
    }

private:
    zelvar::testing::UiHarness* _harness = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(game_page, Setup)

#include "quick_test_main.moc"
