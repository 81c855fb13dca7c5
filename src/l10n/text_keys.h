#pragma once
// Every text key of the interface, as X-macro lists. X(key) names a key whose accessor carries
// the key's own name; XN(accessor, key) names a key whose own name cannot be a C++ identifier.
//
// ZELVAR_SCREEN_TEXT_KEYS: the keys that screens read. Every language map must hold all of them.
// ZELVAR_TABLE_ONLY_TEXT_KEYS: keys kept in the English and Chinese maps that no screen reads.

#define ZELVAR_SCREEN_TEXT_KEYS(X, XN)                                                            \
    /* home page */                                                                               \
    X(appTitle) X(battlefrontName) X(cancel) X(continueChallenge) X(error) X(gameIntro)           \
    X(initializationFailed) X(newBattle) X(newbie) X(newbieBattlefrontName)                       \
    X(noBattlefrontToContinue) X(settings)                                                        \
    /* home page: box files that start-up set aside */                                            \
    X(dataSetAsideParam)                                                                          \
    /* battlefront browser */                                                                     \
    X(actionsCountParam) X(battlefrontCount) X(battlefrontLockedCannotDelete)                     \
    X(clickToAddDescription) X(clickToEditName) X(collapse) X(completed) X(continueGame)          \
    X(created) X(creater) X(defeat) XN(deleteText, delete) X(deleteBattlefrontContent)            \
    X(deleteBattlefrontTitle) X(endTimeParam) X(expand) X(failedToLoadRemoteDetail)               \
    X(gameDurationParam) X(gameIntroduction) X(getBranchMapCount) X(inProgress) X(levelCount)     \
    X(levelFormat) X(levelPrefix) X(loadingRemoteDetail) X(lock) X(minesCount)                    \
    X(miningMethodBlind) X(miningMethodFlag) X(miningMethodParam) X(newbieLevelFormat)            \
    X(newbieLevelPrefix) X(noBattlefrontSelected) X(noDescription) X(noGameRecords)               \
    X(noLevelRecords) X(noRemoteBattlefrontSelected) X(notStarted) X(notSynced)                   \
    X(quitBattlefront) X(quitBattlefrontContent) X(quitBattlefrontTitle)                          \
    X(quitBattlefrontTooltip) X(replay) X(returnButton) X(startTimeParam) X(synced)               \
    X(unknownNavigationLevel) X(unlock) X(updated) X(victory)                                     \
    /* leaderboard panel */                                                                       \
    X(download) X(downloadBattlefront) X(downloadBattlefrontTooltip)                              \
    X(downloadMyOwnBattlefrontError) X(enterNickname) X(getDownloadBattlefrontConfirm)            \
    X(getDownloadBattlefrontFailed) X(getDownloadBattlefrontSuccess)                              \
    X(getReplayBattlefrontConfirm) X(getReplayBattlefrontFailed) X(levelTopCount)                 \
    X(levelTopCountShort) X(loadMore) X(nicknameDesc) X(nicknameRequired) X(nicknameSaved)        \
    X(nicknameSetting) X(nicknameTooLong) X(noLevelTopData) X(replayBattlefront)                  \
    X(replayBattlefrontTooltip) X(retry) X(save) X(nicknameSaveFailed)                            \
    /* a failure told in the player's language */                                                 \
    X(serverUnreachable) X(tryAgainLater)                                                         \
    /* game page */                                                                               \
    X(actionCount) X(clickStartShort) X(clickToStart) X(congratulations) X(continueNextLevel)     \
    X(creator) X(gameLose) X(gameOver) X(gamePaused) X(gameWin) X(level) X(loseShort)             \
    X(mineCount) X(mineIncrease) X(newbieFinish) X(newbieLevel) X(newbieNextLevel) X(nextLevel)   \
    X(nextLevelMines) X(ok) X(operationFailed) X(pausedShort) X(playing) X(playingShort)          \
    X(ready) X(restart) X(timeUsed) X(totalLevelTooltip) X(winShort)                              \
    /* game bar and counters */                                                                   \
    X(currentLevel) X(flagMode) X(gameSettings) X(gameTime) X(newMap) X(nextLevelShort)           \
    X(nextStep) X(operationCount) X(pause) X(play) X(previousLevel) X(previousStep)               \
    X(remainingMines) X(resetMap) X(resetZoom) X(returnHome) X(revealMode) X(unrevealedCells)     \
    X(zoomIn) X(zoomOut)                                                                          \
    /* player statistics (result dialog, level list) */                                           \
    X(threeBv) X(threeBvPerSecond) X(clicksUsefulAll) X(efficiency) X(percentValue)               \
    X(threeBvParam) X(threeBvPerSecondParam) X(efficiencyParam) X(wonLevelsParam)                 \
    /* the replay link (result dialog, level list) */                                             \
    X(copyReplayLink) X(replayLinkCopied) X(replayNotSyncedYet) X(replayNeverShared) X(syncNow)   \
    X(syncing)                                                                                    \
    /* the pause's cover */                                                                       \
    X(resumeHint)                                                                                 \
    /* the game page's help: keys and mouse */                                                    \
    X(keysHelp) X(helpMoveCursor) X(helpReveal) X(helpFlag) X(helpChord) X(helpNewBattle)         \
    X(helpRestart) X(helpBackHome) X(helpReplay) X(helpPause) X(helpMouseChord) X(helpWheel)       \
    /* the question before a bare N or R throws a level in progress away */                       \
    X(newBattleQuestion) X(restartQuestion)                                                       \
    /* settings */                                                                                \
    X(aboutZelvar) X(autoAdjustBoardWidth) X(autoAdjustBoardWidthDesc) X(close) X(currentWidth)   \
    X(languageSetting) X(manualBoardWidth) X(range) X(resetToDefaults) X(resetToDefaultsDesc)     \
    X(showActionCounter) X(showActionCounterDesc) X(showMineCounter) X(showMineCounterDesc)       \
    X(showTimer) X(showTimerDesc) X(showUnrevealedCounter) X(showUnrevealedCounterDesc)           \
    X(systemLanguage) X(version) X(widthSliderHint)                                               \
    /* update dialog */                                                                           \
    X(currentVersion) X(exitApp) X(forceUpdateTitle) X(latestVersionText) X(remindLater)          \
    X(skipThisVersion) X(updateAvailableTitle) X(updateLog) X(updateNow)

#define ZELVAR_TABLE_ONLY_TEXT_KEYS(X, XN)                                                        \
    X(appLabel) X(gameRecords) X(selectMapToViewRecords) X(totalRecords) X(gameRecordsTitle)      \
    X(pleaseSelectMapFirst) X(statusPlaying) X(statusWin) X(statusLose) X(actionsCount)           \
    X(miningMethod) X(duration) X(seconds) X(startTime) X(endTime) X(pauseTime)                   \
    X(currentLanguage) X(chinese) X(english) X(language)
