import QtQuick
import QtTest
import Zelvar

// The home page of a started game against a real zelvar-server on a loopback port: a start
// while the server is down, and a delete while it is down, as a player meets them.
Item {
    id: scene
    width: 1280
    height: 720

    Component {
        id: homeComponent
        HomePage {
            anchors.fill: parent
            home: game.home
            texts: game.texts
            portrait: scene.height > scene.width
        }
    }

    TestCase {
        name: "HomeAgainstTheServer"
        when: windowShown

        function layouts() {
            return [{tag: "portrait", width: 480, height: 900, panel: "portraitLeaderboard"},
                    {tag: "landscape", width: 1280, height: 720, panel: "landscapeLeaderboard"}]
        }
        function openHome(layout) {
            compare(game.problem, "", "the set-up")
            scene.width = layout.width
            scene.height = layout.height
            game.startApp()
            const page = createTemporaryObject(homeComponent, scene)
            verify(page)
            return page
        }
        function cleanup() {
            // The page is gone; whatever the test left loading is let finish before the next start.
            if (game.browser) tryVerify(function() { return !game.browser.isLoadingRemote }, 20000)
        }
        function visibleChild(parent, name) {
            let found = null
            const walk = function(item) {
                if (!item || found) return
                if (item.objectName === name && item.visible) { found = item; return }
                const children = item.children || []
                for (let i = 0; i < children.length; ++i) walk(children[i])
            }
            walk(parent)
            return found
        }
        function rows(model) {
            const out = []
            for (let i = 0; i < model.count; ++i) out.push(model.get(i))
            return out
        }
        // Every local battlefront uploaded (the sync that follows a registration is over: its
        // end reloads the local list).
        function allSynced() {
            const local = rows(game.browser.localModel)
            return local.length > 0 && local.every(function(r) { return r.synced })
        }
        function otherPlayersRows() {
            return rows(game.browser.remoteModel).filter(function(r) { return !r.isMe }).length
        }

        // Started while the server is down: the first attempt and its six retries fail, then
        // the leaderboard area shows the failure with Retry. Retry while still down runs a new
        // series that fails again; once the server is up, Retry registers and the leaderboard
        // (another player's three battlefronts) shows.
        function test_offlineStartThenServerUp_data() { return layouts() }
        function test_offlineStartThenServerUp(layout) {
            game.stopServer()
            const page = openHome(layout)
            let panel = null
            tryVerify(function() { return (panel = visibleChild(page, layout.panel)) !== null }, 20000,
                      "the leaderboard area shows once the registration has finally failed")
            const retry = visibleChild(panel, "leaderboardRetry")
            verify(retry, "the failure offers Retry")
            compare(game.failedRegistrations(), 7)
            compare(game.browser.isDeviceRegistered, false)
            verify(visibleChild(panel, "leaderboardErrorText").text.length > 0)
            compare(visibleChild(panel, "leaderboardView"), null)

            mouseClick(retry)
            compare(game.failedRegistrations(), 0, "Retry starts a new series")
            tryVerify(function() { return game.failedRegistrations() === 7 && retry.visible }, 20000,
                      "still down: the new series fails and Retry is offered again")
            compare(game.browser.isDeviceRegistered, false)

            verify(game.startServer(), "the server starts on the game's port")
            mouseClick(retry)
            tryVerify(function() { return game.browser.isDeviceRegistered }, 20000)
            tryVerify(function() { return visibleChild(panel, "leaderboardView") !== null && otherPlayersRows() === 3 },
                      20000, "the leaderboard shows")
            compare(retry.visible, false)
            verify(visibleChild(panel, "nicknameButton"), "the registered device's nickname button")
            tryVerify(allSynced, 30000, "the registration's sync uploads the player's battlefronts")
        }

        // A battlefront uploaded, then the server goes down (ended, or frozen so that the
        // leaderboard's reload waits for it): deleting the battlefront takes its row off the
        // local list before that reload ends, and never shows it again while it runs; the
        // reload's failure comes with Retry; the leaderboard's row of the battlefront no longer
        // links the deleted copy. Back up, Retry shows the leaderboard with that row to download.
        function test_deleteWhileServerDown_data() {
            return [{tag: "server ended", freeze: false}, {tag: "server frozen", freeze: true}]
        }
        function test_deleteWhileServerDown(data) {
            verify(game.startServer())
            const page = openHome(layouts()[1])
            const browser = game.browser
            tryVerify(function() { return browser.isDeviceRegistered }, 20000)
            tryVerify(allSynced, 30000, "the registration's sync uploads the player's battlefronts")
            browser.refreshRemote()
            let uuid = ""
            tryVerify(function() {
                if (browser.isLoadingRemote) return false
                const mine = rows(browser.remoteModel).filter(function(r) { return r.isMe && r.hasLocal })
                if (mine.length > 0) uuid = mine[0].localUuid
                return uuid.length > 0
            }, 20000, "the leaderboard links a local battlefront of the player's")
            verify(browser.localModel.indexOf(uuid) >= 0)

            const view = findChild(page, "battlefrontBrowser")
            view.selectLocal(uuid)
            let remove = null
            tryVerify(function() { return (remove = visibleChild(view, "cardDelete")) !== null })

            if (data.freeze) game.freezeServer()
            else game.stopServer()
            let rowDuringReload = false
            let deleted = false
            const watch = function() {
                if (deleted && browser.isLoadingRemote && browser.localModel.indexOf(uuid) >= 0) rowDuringReload = true
            }
            browser.changed.connect(watch)
            try {
                removedSpy.target = browser
                removedSpy.clear()
                mouseClick(remove)
                const confirm = findChild(view, "confirmationConfirm")
                tryVerify(function() { return confirm.visible })
                deleted = true
                mouseClick(confirm)
                tryVerify(function() { return browser.localModel.indexOf(uuid) < 0 }, 5000, "the row leaves at once")
                const dialog = findChild(view, "confirmationDialog")
                if (data.freeze) {
                    verify(browser.isLoadingRemote, "the leaderboard still waits for the frozen server")
                    compare(removedSpy.count, 0)
                    game.stopServer()
                }
                const panel = visibleChild(page, "landscapeLeaderboard")
                tryVerify(function() { return visibleChild(panel, "leaderboardRetry") !== null }, 20000,
                          "the reload's failure, with Retry")
                tryCompare(dialog, "visible", false)
                compare(rowDuringReload, false, "the deleted row showed while the leaderboard reloaded")
                compare(removedSpy.count, 1)
                compare(removedSpy.signalArguments[0][0], uuid)
                compare(removedSpy.signalArguments[0][2], true)
                compare(browser.localModel.indexOf(uuid), -1)
                const row = browser.remoteModel.get(browser.remoteModel.indexOf(uuid))
                compare(row.hasLocal, false, "the leaderboard row no longer links the deleted copy")

                verify(game.startServer())
                mouseClick(visibleChild(panel, "leaderboardRetry"))
                tryVerify(function() { return visibleChild(panel, "leaderboardView") !== null }, 20000)
                const back = browser.remoteModel.get(browser.remoteModel.indexOf(uuid))
                compare(back.isMe, true)
                compare(back.hasLocal, false, "the uploaded battlefront can be downloaded again")
                compare(browser.localModel.indexOf(uuid), -1)
            } finally {
                browser.changed.disconnect(watch)
            }
        }
    }

    SignalSpy { id: removedSpy; signalName: "removed" }
}
