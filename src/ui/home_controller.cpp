/*
 * Runs the home page's actions: the page calls the invokable methods, and results return as
 * signals or as properties to read after stateChanged(). List loads, battlefront counts and the
 * update check are coroutines started detached, so they may resume after the controller is gone;
 * they hold a copy of _life, which the destructor sets to false, and test it before touching a
 * member again. _alive, cleared by detach(), is the weaker mark: the object still exists, but no
 * game page or update dialog is asked for. startAfterFirstFrame() leads through _firstFrame() to
 * the first load, the device registration and the update check.
 */
#include "ui/home_controller.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QQuickWindow>
#include <QTimer>

#include "cloud/update_service_impl.h"
#include "core/util/async.h"
#include "core/util/debug_print.h"
#include "core/util/errors.h"
#include "providers/battlefront_notifier.h"
#include "storage/database_service.h"
#include "ui/ui_texts.h"

namespace zelvar {

HomeController::HomeController(HomeServices services, QObject* parent) : QObject(parent), _s(std::move(services)) {
    // Filling both callbacks here lets the later methods call them without testing for an empty
    // function.
    if (!_s.openUrl) _s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!_s.exitApp) _s.exitApp = [](int code) { QCoreApplication::exit(code); };
    if (_s.battlefronts)
        connect(_s.battlefronts, &BattlefrontNotifier::stateChanged, this, &HomeController::_evaluateContinue);
    _evaluateContinue();
}

HomeController::~HomeController() {
    *_life = false;
}

// A missing database or a failed lookup counts as nothing to continue. The signal goes out only
// when the answer flips, and after the field is stored, so a slot reading hasContinueGame() sees
// the new value.
void HomeController::_evaluateContinue() {
    bool has = false;
    try {
        has = _s.database && _s.database->hasContinueGame();
    } catch (...) {
        debugPrint(QStringLiteral("检查可继续的战线失败: ") + failureText(std::current_exception()));
    }
    if (has == _hasContinueGame) return;
    _hasContinueGame = has;
    emit stateChanged();
}

void HomeController::initialize() {
    startDetached(_initialize(), QStringLiteral("首页初始化失败"));
}

// A failed load still sets _initialized and raises _localLoads; the failure itself shows in
// _initError.
QCoro::Task<> HomeController::_initialize() {
    // Copied before the first co_await, because _life itself cannot be read through this once the
    // controller is deleted.
    const auto life = _life;
    try {
        if (_s.battlefronts) {
            _s.battlefronts->setGameService(_s.game);
            auto loading = _s.battlefronts->loadLocalBattlefronts();
            co_await loading;
        }
    } catch (...) {
        const QString reason = failureText(std::current_exception());
        if (!*life) co_return;
        _initError = reason;
    }
    if (!*life) co_return;
    _initialized = true;
    ++_localLoads;
    _evaluateContinue();
    // Sent even if _evaluateContinue() has just emitted, since _initialized and _localLoads
    // changed as well.
    emit stateChanged();
}

void HomeController::refreshLocal() {
    startDetached(_reload(), QStringLiteral("刷新本地战线失败"));
}

// Nothing is caught here: an exception leaves through the task given to startDetached(), and the
// load count and the signal are skipped.
QCoro::Task<> HomeController::_reload() {
    const auto life = _life;
    if (_s.battlefronts) {
        auto loading = _s.battlefronts->refreshLocal();
        co_await loading;
    }
    if (!*life) co_return;
    ++_localLoads;
    _evaluateContinue();
    emit stateChanged();
}

// _started is set in _firstFrame(), not here, so two calls before the first frame can both queue
// it; the second run then finds _started true and returns.
void HomeController::startAfterFirstFrame(QQuickItem* page) {
    if (_started) return;
    if (!page) {
        QTimer::singleShot(0, this, &HomeController::_firstFrame);
        return;
    }
    const auto afterFrame = [this](QQuickWindow* window) {
        // frameSwapped may be emitted on the render thread; the queued connection moves the call
        // to this object's thread, and the single shot keeps later frames from calling again.
        connect(window, &QQuickWindow::frameSwapped, this, &HomeController::_firstFrame,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        // An idle window may draw nothing by itself, so a frame is requested to make the signal
        // come.
        window->update();
    };
    if (QQuickWindow* window = page->window()) {
        afterFrame(window);
        return;
    }
    // Not in a window yet (the page is being built): wait until it is.
    connect(
        page, &QQuickItem::windowChanged, this,
        [afterFrame](QQuickWindow* window) {
            if (window) afterFrame(window);
        },
        Qt::SingleShotConnection);
}

namespace {
// Takes the function by value so that the callable stays in this coroutine's frame until the
// registration ends. It uses no member of the controller and so needs no _life test.
QCoro::Task<> registerLogged(std::function<QCoro::Task<>()> registerDevice) {
    try {
        auto registering = registerDevice();
        co_await registering;
    } catch (...) {
        debugPrint(QStringLiteral("设备信息收集失败: ") + failureText(std::current_exception()));
    }
}
}  // namespace

void HomeController::_firstFrame() {
    if (_started || !_alive) return;
    _started = true;
    initialize();
    if (_s.registerDevice) startDetached(registerLogged(_s.registerDevice), QStringLiteral("设备信息收集失败"));
    if (_s.updates) startDetached(_updateCheck(), QStringLiteral("[UpdateService] 检查更新失败"));
    emit firstFrameShown();
}

QCoro::Task<> HomeController::_updateCheck() {
    const auto life = _life;
    HomeController* self = this;
    // *life must be tested first: the short circuit keeps self from being dereferenced after
    // destruction.
    auto checking = runHomePageUpdateCheck(_s.updates, [life, self] { return *life && self->_alive; });
    const std::optional<UpdateCheckResult> result = co_await checking;
    if (!*life || !_alive || !result) co_return;
    const QString language = _s.texts ? _s.texts->languageCode() : QStringLiteral("en");
    emit updateAvailable(dialogModel(*result, _s.currentVersion, language));
}

// Without versionInfo the map holds only "required" and "currentVersion". Version 2.1.0 with build
// 45 gives the latestVersion "2.1.0+45".
QVariantMap HomeController::dialogModel(const UpdateCheckResult& result, const QString& currentVersion,
                                        const QString& languageCode) {
    QVariantMap m;
    const bool required = result.status == UpdateStatus::required;
    m.insert(QStringLiteral("required"), required);
    m.insert(QStringLiteral("currentVersion"), currentVersion);
    if (result.versionInfo) {
        const VersionInfo& v = *result.versionInfo;
        m.insert(QStringLiteral("latestVersion"),
                 v.latestVersion + QStringLiteral("+") + QString::number(v.latestBuild));
        m.insert(QStringLiteral("latestBuild"), v.latestBuild);
        m.insert(QStringLiteral("downloadUrl"), v.downloadUrl);
        const auto log = changelogForLanguage(v, languageCode);
        m.insert(QStringLiteral("changelog"), log.value_or(QString()));
    }
    return m;
}

void HomeController::handleNewBattle() {
    startDetached(_newBattle(false), QStringLiteral("获取战线数量失败"));
}
void HomeController::handleNewbie() {
    startDetached(_newBattle(true), QStringLiteral("获取战线数量失败"));
}

// The name is numbered one past the count: if 4 are counted, the new battlefront's name is made
// with 5. If counting fails, the error is logged and no page opens.
QCoro::Task<> HomeController::_newBattle(bool newbie) {
    const auto life = _life;
    if (!_s.database || !_s.texts) co_return;
    int count = 0;
    try {
        auto counting = newbie ? _s.database->getNewbieBattlefrontsCount() : _s.database->getBattlefrontsCount();
        count = co_await counting;
    } catch (...) {
        debugPrint(QStringLiteral("获取战线数量失败: ") + failureText(std::current_exception()));
        co_return;
    }
    if (!*life || !_alive) co_return;
    const AppLocalizations& l = _s.texts->l10n();
    const QString name = newbie ? l.getNewbieBattlefrontName(count + 1) : l.getBattlefrontName(count + 1);
    emit openGamePage(false, newbie, name, QVariant());
}

// Asks the database again instead of relying on _hasContinueGame. A failed read leaves latest
// empty and so ends in the same message as having no battlefront.
void HomeController::handleContinueBattle() {
    if (!_alive || !_s.database) return;
    std::optional<Battlefront> latest;
    try {
        latest = _s.database->getLatestBattlefront();
    } catch (...) {
        debugPrint(QStringLiteral("读取最近的战线失败: ") + failureText(std::current_exception()));
    }
    if (!latest) {
        emit message(_s.texts ? _s.texts->get(QStringLiteral("noBattlefrontToContinue")) : QString());
        return;
    }
    emit openGamePage(false, false, latest->name, QVariant::fromValue(*latest));
}

// A Battlefront is passed through as it is; a uuid, or a map holding one, is looked up so that the
// game page gets the stored record. Other types convert to an empty map, hence an empty uuid and
// nullopt.
std::optional<QVariant> HomeController::_battlefrontFrom(const QVariant& battlefront) const {
    if (battlefront.metaType() == QMetaType::fromType<Battlefront>()) return battlefront;
    const QString uuid = battlefront.typeId() == QMetaType::QString
                             ? battlefront.toString()
                             : battlefront.toMap().value(QStringLiteral("uuid")).toString();
    if (uuid.isEmpty() || !_s.database) return std::nullopt;
    const auto found = _s.database->getBattlefront(uuid);
    if (!found) return std::nullopt;
    return QVariant::fromValue(*found);
}

void HomeController::continueBattle(const QVariant& battlefront) {
    const auto b = _battlefrontFrom(battlefront);
    if (!b || !_alive) return;
    emit openGamePage(false, false, b->value<Battlefront>().name, *b);
}

void HomeController::replayBattlefront(const QVariant& battlefront) {
    const auto b = _battlefrontFrom(battlefront);
    if (!b || !_alive) return;
    emit openGamePage(true, false, b->value<Battlefront>().name, *b);
}

// Examples: an empty code gives "en/", "zh_TW" gives "zh_hant/", "pt_BR" gives "pt_br/".
QString HomeController::gameIntroPath(const QString& code) {
    if (code.isEmpty()) return QStringLiteral("en/");
    static const QStringList traditional{QStringLiteral("zh_TW"), QStringLiteral("zh_HK"), QStringLiteral("zh_MO"),
                                         QStringLiteral("zh_Hant")};
    if (traditional.contains(code)) return QStringLiteral("zh_hant/");
    return code.toLower() + QStringLiteral("/");
}

// All trailing slashes are removed first, so exactly one separates base and path. An empty base
// yields an address without a host, which isWebAddress() refuses.
QUrl HomeController::gameIntroUrlFor(const QString& webSiteBaseUrl, const QString& languageCode) {
    QString base = webSiteBaseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + QStringLiteral("/") + gameIntroPath(languageCode) + QStringLiteral("rules.html"));
}

QUrl HomeController::gameIntroUrl() const {
    return gameIntroUrlFor(_s.webSiteBaseUrl, _s.texts ? _s.texts->languageCode() : QString());
}

bool HomeController::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void HomeController::navigateToGameIntro() {
    if (!_alive) return;
    const QUrl url = gameIntroUrl();
    if (!isWebAddress(url)) {
        debugPrint(QStringLiteral("无法打开游戏介绍: ") + url.toString());
        emit message((_s.texts ? _s.texts->get(QStringLiteral("operationFailed")) : QString()) + QStringLiteral(": ") +
                     url.toString());
        return;
    }
    if (!_s.openUrl(url)) debugPrint(QStringLiteral("无法打开游戏介绍: ") + url.toString());
}

bool HomeController::updateNow(const QString& downloadUrl) {
    const QUrl url(downloadUrl);
    // openUrl is not called for an address that fails the check; both failures end in the same
    // message and false.
    if (!isWebAddress(url) || !_s.openUrl(url)) {
        debugPrint(QStringLiteral("无法打开下载页面: ") + downloadUrl);
        emit message((_s.texts ? _s.texts->get(QStringLiteral("operationFailed")) : QString()) + QStringLiteral(": ") +
                     downloadUrl);
        return false;
    }
    return true;
}

void HomeController::skipVersion(int build) {
    if (_s.updates)
        startDetached(_s.updates->setSkippedVersion(build), QStringLiteral("[UpdateService] 保存跳过版本失败"));
}

void HomeController::exitApp() {
    _s.exitApp(0);
}

}  // namespace zelvar
