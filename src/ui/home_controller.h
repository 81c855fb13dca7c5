#pragma once
// The home page's actions and the state its buttons show: loading the local battlefronts once
// the page is up, whether a battlefront can be continued, the names of new battlefronts, the
// device registration after the first frame and the update check 3 s later, the game
// introduction address, and the update dialog's actions. The page pushes the game page when
// openGamePage() is emitted.
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "cloud/api/contracts/update_service.h"

namespace zelvar {

class BattlefrontNotifier;
class DatabaseService;
class GameService;
class UiTexts;

// What the home page works with; the optional parts may be left empty (the screen tests run
// without a web service).
struct HomeServices {
    DatabaseService* database = nullptr;
    BattlefrontNotifier* battlefronts = nullptr;
    GameService* game = nullptr;
    UiTexts* texts = nullptr;
    // Asks the web service to register the device; its failure is logged by the page.
    std::function<QCoro::Task<>()> registerDevice;
    std::shared_ptr<UpdateService> updates;
    // This program's version name + "+" + build number.
    QString currentVersion;
    // The web site's base address, without a trailing "/".
    QString webSiteBaseUrl;
    // Hands an address to the system browser; false when the system cannot open it.
    std::function<bool(const QUrl&)> openUrl;
    // Ends the program at once with this exit code.
    std::function<void(int)> exitApp;
    // Box files that start-up could not open and moved aside: the folder and their names, as
    // one text (empty when nothing was set aside).
    QString setAsideData;
};

class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    // initialize has finished (successfully or not); initError is the failure text, if any.
    Q_PROPERTY(bool initialized READ initialized NOTIFY stateChanged)
    Q_PROPERTY(QString initError READ initError NOTIFY stateChanged)
    Q_PROPERTY(bool hasContinueGame READ hasContinueGame NOTIFY stateChanged)
    // How often the local list was loaded (the first load included).
    Q_PROPERTY(int localLoads READ localLoads NOTIFY stateChanged)
    // What start-up set aside because it could not be read (HomeServices::setAsideData).
    Q_PROPERTY(QString setAsideData READ setAsideData CONSTANT)
public:
    explicit HomeController(HomeServices services, QObject* parent = nullptr);
    ~HomeController() override;

    bool initialized() const { return _initialized; }
    QString initError() const { return _initError; }
    bool hasContinueGame() const { return _hasContinueGame; }
    int localLoads() const { return _localLoads; }
    QString setAsideData() const { return _s.setAsideData; }

    // Hands the game to the list state and loads the local battlefronts.
    Q_INVOKABLE void initialize();
    // The page's route became the current one again: reload the local list.
    Q_INVOKABLE void refreshLocal();
    // Once per page, after the next frame of the page's window is drawn (at once without a page):
    // initialize, the device registration and, 3 s later, the update check.
    Q_INVOKABLE void startAfterFirstFrame(QQuickItem* page);

    Q_INVOKABLE void handleNewBattle();
    Q_INVOKABLE void handleNewbie();
    Q_INVOKABLE void handleContinueBattle();
    // A battlefront of the list (its JSON form with "uuid", or the uuid).
    Q_INVOKABLE void continueBattle(const QVariant& battlefront);
    Q_INVOKABLE void replayBattlefront(const QVariant& battlefront);

    // The game introduction in the interface's language.
    Q_INVOKABLE QUrl gameIntroUrl() const;
    Q_INVOKABLE void navigateToGameIntro();
    static QString gameIntroPath(const QString& languageCode);
    static QUrl gameIntroUrlFor(const QString& webSiteBaseUrl, const QString& languageCode);
    // Only http and https addresses are handed to the system; anything else gives false.
    static bool isWebAddress(const QUrl& url);

    // The update dialog's actions.
    Q_INVOKABLE bool updateNow(const QString& downloadUrl);
    Q_INVOKABLE void skipVersion(int build);
    Q_INVOKABLE void exitApp();

    // The page is going away: later results are dropped.
    Q_INVOKABLE void detach() { _alive = false; }

    // The update check's result as the dialog reads it (for the tests and the tool).
    static QVariantMap dialogModel(const UpdateCheckResult& result, const QString& currentVersion,
                                   const QString& languageCode);

signals:
    void stateChanged();
    // The page's first frame is on screen (registration has been asked for).
    void firstFrameShown();
    // Push the game page with these inputs.
    void openGamePage(bool isReplayMode, bool isNewbie, const QString& battlefrontName, const QVariant& battlefront);
    // A short message for the message bar.
    void message(const QString& text);
    // Show the update dialog (the fields of dialogModel).
    void updateAvailable(const QVariantMap& model);

private:
    QCoro::Task<> _initialize();
    QCoro::Task<> _reload();
    QCoro::Task<> _newBattle(bool newbie);
    QCoro::Task<> _updateCheck();
    void _evaluateContinue();
    void _firstFrame();
    std::optional<QVariant> _battlefrontFrom(const QVariant& battlefront) const;

    HomeServices _s;
    bool _initialized = false;
    QString _initError;
    bool _hasContinueGame = false;
    int _localLoads = 0;
    bool _started = false;
    bool _alive = true;
    std::shared_ptr<bool> _life = std::make_shared<bool>(true);
};

}  // namespace zelvar
