#pragma once
// What the game shows when it opens: the latest battlefront played, or a new one named as the
// home page names it ("Battlefront" and the next number).
#include <QCoro/QCoroTask>

#include "l10n/app_localizations.h"

namespace zelvar {

class DatabaseService;
class GameService;

QCoro::Task<> openLatestOrNewBattle(GameService& game, DatabaseService& database, const AppLocalizations& texts);

}  // namespace zelvar
