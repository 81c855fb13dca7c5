import QtQuick
import QtQuick.Controls
import QtTest
import Zelvar

// The application's page stack over the harness's store: the home page in both orientations,
// its menu and names of new battlefronts, a game opened from it and the way back, a replay,
// and the update dialog in its two forms.
Item {
    id: root
    width: 480
    height: 900

    Component {
        id: appComponent
        AppRoot {
            anchors.fill: parent
            home: harness.home
            game: harness.controller
            settings: harness.settings
            texts: harness.texts
        }
    }

    TestCase {
        id: test
        name: "HomePage"
        when: windowShown

        readonly property var twoClickWin: [[14, 28], [15, 28], [14, 29]]
        property var app: null

        function openApp(portrait, update) {
            harness.resetSettings()
            harness.clearBattlefronts()
            harness.setMines(twoClickWin)
            harness.newGame(false)
            if (update && update.filled) {
                // A level in progress to continue, and battlefronts of each kind.
                harness.controller.tapCell(0, 0, false, false)
                harness.storeBattlefronts(2, 1, 0)
            }
            if (update) harness.makeHome(update.status, update.latest, update.min || 0, update.url || "https://zelvar.app/download")
            else harness.makeHome()
            root.width = portrait ? 480 : 1280
            root.height = portrait ? 900 : 720
            app = createTemporaryObject(appComponent, root, { portrait: portrait })
            verify(app !== null)
            tryCompare(harness.home, "initialized", true)
            waitForRendering(app)
            return app
        }

        // Every visible text of `item` against what is drawn behind it (WCAG AA).
        function checkContrast(item, what) {
            waitForRendering(item)
            wait(30)
            const failures = contrast.failures(item)
            verify(contrast.measured() > 0, what + ": texts measured (" + contrast.measured() + ")")
            compare(failures, [], what)
        }
        function themes() { return [{tag: "light", dark: false}, {tag: "dark", dark: true}] }

        function home() { return findChild(app, "homePage") }
        function item(name) { return findChild(app.currentItem, name) }
        function visibleButton(portraitName, barName) {
            const a = findChild(home(), portraitName)
            const b = findChild(home(), barName)
            return a && a.visible ? a : (b && b.visible ? b : null)
        }
        function gamePage() { return app.depth > 1 ? app.currentItem : null }
        function waitForGamePage() {
            tryCompare(app, "depth", 2)
            tryCompare(app, "busy", false)
            return app.currentItem
        }
        function tapCell(page, x, y) {
            const board = findChild(page, "boardItem")
            const view = findChild(page, "mineBoard")
            const r = board.cellRect(x, y)
            view.contentX = Math.max(0, Math.min(r.x - 10, view.contentWidth - view.width))
            view.contentY = Math.max(0, Math.min(r.y - 10, view.contentHeight - view.height))
            mouseClick(board, r.x + r.width / 2, r.y + r.height / 2)
        }
        function goBack() {
            mouseClick(findChild(gamePage(), "backButton"))
            tryCompare(app, "depth", 1)
            tryCompare(app, "busy", false)
        }

        function test_buttons_on_an_empty_store_data() {
            return [{ tag: "portrait", portrait: true }, { tag: "landscape", portrait: false }]
        }
        function test_buttons_on_an_empty_store(data) {
            openApp(data.portrait)
            compare(findChild(home(), "homeTitle").text, "Zelvar")
            const newBattle = data.portrait ? findChild(home(), "newBattleButton") : findChild(home(), "newBattleButtonBar")
            verify(newBattle.visible, "the new-battle button is in the " + (data.portrait ? "body" : "app bar"))
            compare(newBattle.text, "New Battle")
            compare(newBattle.primary, true, "with nothing to continue it is the primary button")
            const other = data.portrait ? findChild(home(), "newBattleButtonBar") : findChild(home(), "newBattleButton")
            // The other one is made only when it would show.
            compare(other !== null && other.visible, false, "only one new-battle button shows")
            compare(visibleButton("continueButton", "continueButtonBar"), null, "nothing to continue")
            verify(findChild(home(), "browserArea").height > 100, "the browser area fills the rest")
            compare(findChild(home(), "homeError").visible, false)
        }

        function test_error_page_when_the_list_cannot_load() {
            harness.resetSettings()
            harness.newGame(false)
            harness.makeBrokenHome()
            app = createTemporaryObject(appComponent, root, { portrait: true })
            tryCompare(harness.home, "initialized", true)
            verify(harness.home.initError.length > 0)
            const error = findChild(home(), "homeError")
            tryCompare(error, "visible", true)
            verify(error.text.startsWith("Initialization failed: "), error.text)
            compare(findChild(home(), "homeTitle").text, "Error")
            compare(findChild(home(), "homeBody").visible, false, "no buttons over a list that failed")
        }

        // Arabic mirrors the home page and the game bar; the board keeps its orientation.
        function test_right_to_left_mirrors_pages_but_not_the_board() {
            openApp(true)
            harness.setLanguage("ar")
            compare(harness.texts.rightToLeft, true)
            verify(home().LayoutMirroring.enabled)
            const menuButton = findChild(home(), "settingsMenuButton")
            verify(menuButton.mapToItem(home(), 0, 0).x < home().width / 2, "the menu button moves to the left")
            // The menu, a pop-up outside the page, is mirrored too, and shows its entries whole.
            mouseClick(menuButton)
            const menu = findChild(home(), "homeMenu")
            tryCompare(menu, "opened", true)
            verify(menu.itemAt(2).mirrored, "its entries read from the right")
            verify(menu.width >= menu.itemAt(2).implicitWidth, "the widest entry is not cut")
            menu.close()
            tryCompare(menu, "opened", false)
            mouseClick(findChild(home(), "newBattleButton"))
            const page = waitForGamePage()
            const back = findChild(page, "backButton")
            verify(back.mapToItem(page, 0, 0).x > page.width / 2, "the back button moves to the right")
            const board = findChild(page, "boardItem")
            const first = board.cellRect(0, 0)
            const last = board.cellRect(15, 0)
            verify(first.x < last.x, "cell (0, 0) stays on the board's left")
            harness.setLanguage("")
            compare(harness.texts.rightToLeft, false)
            goBack()
        }

        function test_settings_menu_entries() {
            openApp(true)
            const button = findChild(home(), "settingsMenuButton")
            mouseClick(button)
            const menu = findChild(home(), "homeMenu")
            tryCompare(menu, "opened", true)
            const names = ["menuNewbie", "menuDivider", "menuGameIntro", "menuSettings"]
            for (let i = 0; i < names.length; ++i)
                compare(menu.itemAt(i).objectName, names[i], "entry " + i)
            compare(menu.count, 4)
            verify(menu.itemAt(0).text.indexOf("Newbie") >= 0, menu.itemAt(0).text)
            compare(menu.itemAt(1).height, 16)
            mouseClick(menu.itemAt(2))
            tryCompare(menu, "opened", false)
            compare(harness.openedUrls, ["https://zelvar.app/en/rules.html"])
        }

        function test_names_of_new_battlefronts() {
            harness.resetSettings()
            harness.clearBattlefronts()
            harness.newGame(false)
            harness.storeBattlefronts(3, 2, 1)
            harness.makeHome()
            app = createTemporaryObject(appComponent, root, { portrait: true })
            tryCompare(harness.home, "initialized", true)
            mouseClick(findChild(home(), "newBattleButton"))
            let page = waitForGamePage()
            compare(page.battlefrontName, "Battlefront 4")
            compare(page.isNewbie, false)
            tryCompare(harness.controller, "battlefrontName", "Battlefront 4")
            goBack()

            mouseClick(findChild(home(), "settingsMenuButton"))
            const menu = findChild(home(), "homeMenu")
            tryCompare(menu, "opened", true)
            mouseClick(menu.itemAt(0))
            page = waitForGamePage()
            compare(page.isNewbie, true)
            compare(page.battlefrontName, harness.texts.newbieBattlefrontName(3))
            tryCompare(harness.controller, "currentLevel", -15)
            goBack()
        }

        // Tab until the named item has the keyboard; false when it is never reached.
        function tabTo(name) {
            for (let i = 0; i < 40; ++i) {
                const focused = root.Window.window.activeFocusItem
                if (focused && focused.objectName === name) return true
                keyClick(Qt.Key_Tab)
            }
            return false
        }

        // Home -> new battle -> a won level -> home -> continue, with the keyboard alone.
        function test_keys_alone_from_home_to_a_won_level_and_back() {
            openApp(true)
            verify(tabTo("newBattleButton"), "Tab reaches new battle")
            verify(findChild(home(), "newBattleButton").visualFocus, "the focus shows")
            keyClick(Qt.Key_Space)
            const page = waitForGamePage()
            const board = findChild(page, "boardItem")
            tryCompare(board, "activeFocus", true)
            keyClick(Qt.Key_Space)  // shows the cursor at (0, 0)
            keyClick(Qt.Key_Space)  // the first reveal opens all but the corner
            tryCompare(harness.controller, "gameState", 1)
            for (let i = 0; i < 15; ++i) keyClick(Qt.Key_Right)
            for (let i = 0; i < 29; ++i) keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryCompare(harness.controller, "gameState", 2)
            const result = findChild(page, "resultDialog")
            tryCompare(result, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(result, "visible", false)
            keyClick(Qt.Key_Escape)
            tryCompare(app, "depth", 1)
            tryVerify(function() { return findChild(home(), "continueButton").visible })
            verify(tabTo("continueButton"), "Tab reaches continue")
            keyClick(Qt.Key_Return)
            waitForGamePage()
            compare(harness.controller.isReplayMode, false)
            tryCompare(harness.controller, "currentLevel", 0)
        }

        // Ctrl+N starts a new battle from the home page too.
        function test_ctrl_n_on_the_home_page() {
            openApp(true)
            keyClick(Qt.Key_N, Qt.ControlModifier)
            waitForGamePage()
            tryCompare(harness.controller, "gameState", 0)
        }

        function test_new_battle_game_back_reloads_once() {
            openApp(true)
            const loadsBefore = harness.home.localLoads
            mouseClick(findChild(home(), "newBattleButton"))
            const page = waitForGamePage()
            tryCompare(harness.controller, "gameState", 0)
            tapCell(page, 0, 0)
            tryCompare(harness.controller, "gameState", 1)
            goBack()
            tryCompare(harness.home, "localLoads", loadsBefore + 1)
            wait(50)
            compare(harness.home.localLoads, loadsBefore + 1, "reloaded exactly once")
            compare(harness.battlefronts.localCount, 1, "the new battlefront is listed")
            const cont = findChild(home(), "continueButton")
            tryCompare(cont, "visible", true)
            compare(findChild(home(), "newBattleButton").primary, false, "new battle is no longer primary")

            // Continue opens the battlefront just played, with its state.
            mouseClick(cont)
            waitForGamePage()
            tryCompare(harness.controller, "gameState", 1)
            compare(harness.controller.isReplayMode, false)
        }

        // A game that cannot be opened (its battlefront is gone): back on the home page, which
        // says why, instead of a game page showing what the game service held before.
        function test_failed_open_returns_home_with_the_reason() {
            openApp(true)
            app.openGame(false, false, "", "no-such-battlefront")
            tryCompare(app, "depth", 1)
            const bar = findChild(home(), "homeMessageBar")
            tryCompare(bar, "visible", true)
            const text = findChild(bar, "messageText").text
            verify(text.indexOf(harness.texts.get("operationFailed")) === 0, text)
            verify(text.indexOf("no-such-battlefront") > 0, text)
        }

        function test_escape_and_mouse_back_button_pop_the_game_page() {
            openApp(false)
            mouseClick(findChild(home(), "newBattleButtonBar"))
            let page = waitForGamePage()
            mouseClick(page, 10, page.height - 10, Qt.BackButton)
            tryCompare(app, "depth", 1)
            tryCompare(app, "busy", false)
            mouseClick(findChild(home(), "newBattleButtonBar"))
            page = waitForGamePage()
            page.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryCompare(app, "depth", 1)
        }

        function test_nothing_to_continue_shows_a_message() {
            openApp(true)
            harness.home.handleContinueBattle()
            const bar = findChild(home(), "homeMessageBar")
            tryCompare(bar, "visible", true)
            compare(findChild(bar, "messageText").text, harness.texts.get("noBattlefrontToContinue"))
            compare(app.depth, 1)
        }

        function test_replay_opens_and_steps() {
            openApp(true)
            mouseClick(findChild(home(), "newBattleButton"))
            let page = waitForGamePage()
            tryCompare(harness.controller, "gameState", 0)
            tapCell(page, 0, 0)
            tapCell(page, 15, 29)
            tryCompare(harness.controller, "gameState", 2)
            const dialog = findChild(page, "resultDialog")
            tryCompare(dialog, "opened", true)
            dialog.close()
            tryCompare(dialog, "visible", false)
            goBack()
            tryCompare(harness.battlefronts, "localCount", 1)
            harness.home.replayBattlefront(harness.battlefronts.localBattlefronts[0])
            page = waitForGamePage()
            compare(page.isReplayMode, true)
            tryCompare(harness.controller, "isReplayMode", true)
            compare(harness.controller.canStepForward, true)
            harness.controller.stepForward()   // the record's initial mode action
            harness.controller.stepForward()   // the first tap
            tryCompare(harness.controller, "totalActions", 1)
            compare(harness.controller.cellState(0, 0), 1, "the replayed first tap opened its cell")
            harness.controller.stepForward()
            tryCompare(harness.controller, "gameState", 2)
            compare(harness.controller.canStepForward, false)
        }

        function test_update_dialog_data() {
            return [
                { tag: "optional", status: "available", latest: 5, min: 0,
                  shown: ["remindLaterButton", "skipVersionButton", "updateNowButton"], hidden: ["exitAppButton"] },
                { tag: "required", status: "required", latest: 5, min: 5,
                  shown: ["exitAppButton", "updateNowButton"], hidden: ["remindLaterButton", "skipVersionButton"] },
            ]
        }
        function test_update_dialog(data) {
            openApp(true, { status: data.status, latest: data.latest, min: data.min })
            tryCompare(harness, "registrations", 1)
            compare(findChild(home(), "updateDialog"), null, "no dialog before the check")
            harness.advance(3000)
            tryVerify(function() { return findChild(home(), "updateDialog") !== null })
            const dialog = findChild(home(), "updateDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.required, data.status === "required")
            for (const name of data.shown) verify(findChild(dialog, name).visible, name + " shows")
            for (const name of data.hidden) compare(findChild(dialog, name).visible, false, name + " is hidden")
            compare(findChild(dialog, "updateLatestVersion").text.indexOf("2.0.0+5") >= 0, true)

            mouseClick(findChild(dialog, "updateNowButton"))
            compare(harness.openedUrls, ["https://zelvar.app/download"])
            compare(dialog.opened, true, "update now leaves the dialog open")
            if (data.status === "required") {
                keyClick(Qt.Key_Escape)
                wait(50)
                compare(dialog.opened, true, "a required update cannot be dismissed")
                mouseClick(findChild(dialog, "exitAppButton"))
                compare(harness.exitCode, 0)
            } else {
                mouseClick(findChild(dialog, "skipVersionButton"))
                tryCompare(dialog, "opened", false)
                wait(20)
                compare(harness.storedSkippedVersion(), 5, "a skipped build is stored")
            }
        }

        // The home page empty and with battlefronts, its menu and the update dialog, in a light and
        // a dark desktop theme (the dark one as the desktop's palette gives it).
        function test_texts_readable_in_both_themes_data() {
            const out = []
            for (const theme of themes())
                for (const filled of [false, true])
                    out.push({tag: theme.tag + (filled ? " filled" : " empty"), dark: theme.dark, filled: filled})
            return out
        }
        function test_texts_readable_in_both_themes(data) {
            contrast.setDarkDesktop(data.dark)
            try {
                for (const portrait of [true, false]) {
                    openApp(portrait, { status: "available", latest: 5, filled: data.filled })
                    compare(Theme.dark, data.dark)
                    compare(harness.home.hasContinueGame, data.filled)
                    checkContrast(app, (portrait ? "portrait" : "landscape") + " home")
                    const menuButton = findChild(home(), "settingsMenuButton")
                    mouseClick(menuButton)
                    const menu = findChild(home(), "homeMenu")
                    tryCompare(menu, "opened", true)
                    const inside = menu.background.parent
                    const corner = inside.mapToItem(null, inside.width, 0)
                    verify(corner.x <= root.width + 0.5, "the menu ends inside the window: " + corner.x)
                    checkContrast(inside, "home menu")
                    menu.close()
                    tryCompare(menu, "visible", false)
                    harness.advance(3000)
                    tryVerify(function() { return findChild(home(), "updateDialog") !== null })
                    const dialog = findChild(home(), "updateDialog")
                    tryCompare(dialog, "opened", true)
                    checkContrast(dialog.background.parent, "update dialog")
                    dialog.close()
                    tryCompare(dialog, "visible", false)
                }
            } finally {
                contrast.setDarkDesktop(false)
            }
        }

        // The web service's version and changelog and a message naming another player's text show
        // as typed: no bold, no image fetched from the address in it, no pattern expanded.
        function test_server_texts_stay_plain() {
            const port = harness.startTrackingServer()
            verify(port > 0)
            const image = '<img src="http://127.0.0.1:' + port + '/track.png">'
            const version = "<b>2.0</b>$&{error}"
            const changelog = "<b>Faster</b> " + image + " $&{error} $'"
            openApp(true, { status: "available", latest: 5 })
            harness.setUpdateTexts(version, changelog)
            harness.advance(3000)
            tryVerify(function() { return findChild(home(), "updateDialog") !== null })
            const dialog = findChild(home(), "updateDialog")
            tryCompare(dialog, "opened", true)
            const latest = findChild(dialog, "updateLatestVersion")
            compare(latest.textFormat, Text.PlainText)
            verify(latest.text.indexOf(": " + version) >= 0, latest.text)
            const log = findChild(dialog, "updateChangelog")
            compare(log.textFormat, Text.PlainText)
            compare(log.text, changelog)
            home().showMessage("<b>Front</b> " + image + " $&{error}", "red")
            const message = findChild(findChild(home(), "homeMessageBar"), "messageText")
            compare(message.textFormat, Text.PlainText)
            compare(message.text, "<b>Front</b> " + image + " $&{error}")
            waitForRendering(app)
            wait(300)
            compare(harness.trackedConnections(), 0, "the screens fetched nothing from the address in the texts")
        }

        // In a portrait window 426 wide the optional update's three buttons stay inside the dialog.
        function test_update_buttons_fit_a_narrow_window() {
            openApp(true, { status: "available", latest: 5 })
            root.width = 426
            harness.advance(3000)
            tryVerify(function() { return findChild(home(), "updateDialog") !== null })
            const dialog = findChild(home(), "updateDialog")
            tryCompare(dialog, "opened", true)
            waitForRendering(app)
            const card = dialog.background.parent
            for (const name of ["remindLaterButton", "skipVersionButton", "updateNowButton"]) {
                const button = findChild(dialog, name)
                verify(button.visible, name)
                const at = button.mapToItem(card, 0, 0)
                verify(at.x >= 0 && at.x + button.width <= card.width + 0.5, name + " at " + at.x + " + " + button.width + " in " + card.width)
                verify(at.y + button.height <= card.height + 0.5, name + " below the dialog")
            }
            const edge = card.mapToItem(null, card.width, 0)
            verify(edge.x <= 426.5, "the dialog inside the window: " + edge.x)
        }

        function test_download_address_other_than_web_is_refused() {
            openApp(true, { status: "available", latest: 5, url: "file:///etc/passwd" })
            harness.advance(3000)
            tryVerify(function() { return findChild(home(), "updateDialog") !== null })
            const dialog = findChild(home(), "updateDialog")
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog, "updateNowButton"))
            compare(harness.openedUrls, [], "nothing reaches the system")
            const bar = findChild(home(), "homeMessageBar")
            tryCompare(bar, "visible", true)
            verify(findChild(bar, "messageText").text.indexOf("file:///etc/passwd") >= 0)
        }
    }
}
