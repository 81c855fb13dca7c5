import QtQuick
import QtTest
import Zelvar

Item {
    id: root
    width: 480
    height: 900

    Component {
        id: maskComponent
        CoolingMask { width: 48; height: 48; circular: true }
    }

    Component { id: signalSpy; SignalSpy {} }
    // The window's sync as the result dialog's "Sync now" sees it: a run marks the game synced
    // when the test ends it.
    Component {
        id: syncerComponent
        QtObject {
            property int runs: 0
            signal syncFinished()
            function syncNow() { ++runs }
            function finish() { harness.markCurrentRecordSynced(); syncFinished() }
        }
    }

    Component {
        id: pageComponent
        GamePage {
            width: root.width
            height: root.height
            game: harness.controller
            settings: harness.settings
            texts: harness.texts
        }
    }

    TestCase {
        id: test
        name: "GamePage"
        when: windowShown

        // Mines on row 5 from x = 1 to 15: a first tap at (0, 0) opens rows 0 … 4 and leaves
        // (0, 5) hidden next to the satisfied 1 at (0, 4) once (1, 5) is flagged.
        readonly property var wallMines: (function() {
            let m = []
            for (let x = 1; x < 16; ++x) m.push([x, 5])
            m.push([3, 20])
            return m
        })()
        readonly property var twoClickWin: [[14, 28], [15, 28], [14, 29]]

        property var page: null

        function openPage(mines, portrait, newbie) {
            harness.resetSettings()
            harness.setMines(mines)
            harness.newGame(newbie === true)
            page = createTemporaryObject(pageComponent, root, { portrait: portrait !== false })
            verify(page !== null)
            waitForRendering(page)
            return page
        }
        // A test that changed the language leaves the next one in English.
        function cleanup() {
            harness.setLanguage("")
            root.width = 480
            root.height = 900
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

        function board() { return findChild(page, "mineBoard") }
        function boardItem() { return findChild(page, "boardItem") }
        // Scrolls the cell into view and returns its centre in the board item.
        function cellPoint(x, y) {
            const view = board()
            const r = boardItem().cellRect(x, y)
            view.contentX = Math.max(0, Math.min(r.x - 10, view.contentWidth - view.width))
            view.contentY = Math.max(0, Math.min(r.y - 10, view.contentHeight - view.height))
            return Qt.point(r.x + r.width / 2, r.y + r.height / 2)
        }
        function tap(x, y) {
            const p = cellPoint(x, y)
            mouseClick(boardItem(), p.x, p.y)
        }
        function secondaryClick(x, y) {
            const p = cellPoint(x, y)
            mouseClick(boardItem(), p.x, p.y, Qt.RightButton)
        }
        function longPress(x, y) {
            const p = cellPoint(x, y)
            mousePress(boardItem(), p.x, p.y)
            wait(380)
            mouseRelease(boardItem(), p.x, p.y)
        }
        function state(x, y) { return harness.controller.cellState(x, y) }
        function dialog() { return findChild(page, "resultDialog") }
        // Controls inside the dialog (its header and footer live outside the page's tree).
        function inDialog(name) { return findChild(dialog(), name) || findChild(dialog().contentItem, name) }
        // A counter of the portrait strip under the board.
        function counter(name) { return findChild(findChild(page, "portraitCounters"), name) }
        function closeDialog() {
            mouseClick(inDialog("okButton"))
            tryCompare(dialog(), "visible", false)
        }

        function test_play_through_known_map() {
            openPage(wallMines)
            compare(harness.controller.gameState, 0)
            compare(findChild(page, "statusText").text, "Tap to start")
            const tip = findChild(page, "statusTooltip")
            verify(tip.text.startsWith("Test front\n"), "the pending name is in the tooltip: " + tip.text)

            tap(0, 0)
            compare(harness.firstClicks(), [[0, 0]], "the map is made around the first tap")
            compare(harness.controller.gameState, 1)
            compare(state(7, 2), 1, "the flood opened the rows above the wall")
            compare(state(0, 5), 0)
            compare(state(0, 10), 0)

            // Held for 300 ms the cell flags before the finger lifts; lifting a second later
            // adds nothing.
            const held = cellPoint(4, 12)
            mousePress(boardItem(), held.x, held.y)
            wait(380)
            compare(state(4, 12), 2, "a long press flags")
            wait(1000)
            mouseRelease(boardItem(), held.x, held.y)
            compare(state(4, 12), 2, "lifting after the long press adds nothing")

            secondaryClick(4, 12)
            compare(state(4, 12), 0, "a secondary click on a flag unflags")

            secondaryClick(1, 5)
            compare(state(1, 5), 2)
            compare(harness.controller.cellValue(0, 4), 1)
            tap(0, 4)
            compare(state(0, 5), 1, "a tap on a satisfied number opens its hidden neighbours")
            compare(harness.controller.gameState, 1)

            tap(3, 5)
            compare(harness.controller.gameState, 3)
            tryCompare(dialog(), "opened", true)
            // The opening above the wall and the lone 1 at (0, 5) of 3BV 3 (the opening below
            // the wall is the third).
            compare(inDialog("resultThreeBv").text, "2/3")
            compare(inDialog("restartButton").visible, true)
            compare(inDialog("continueNextLevelButton").visible, false)
            closeDialog()

            tap(10, 10)
            tryCompare(dialog(), "opened", true, 2000, "a tap after the end shows the result again")
            mouseClick(inDialog("restartButton"))
            tryCompare(harness.controller, "gameState", 0)
            compare(state(0, 0), 0)
        }

        // A level won with the keyboard alone: the cursor appears on the first key, moves in
        // screen directions (arrows and h, j, k, l) and never leaves the board; Space reveals,
        // F flags and unflags, D chords an open number, a middle click chords too.
        function test_keyboard_alone_wins_a_level() {
            openPage(twoClickWin)
            const b = boardItem()
            tryCompare(b, "activeFocus", true, 2000, "the board takes the keyboard when the page opens")
            compare(b.cursorVisible, false)
            keyClick(Qt.Key_Space)
            compare(b.cursorVisible, true, "the first key shows the cursor and acts on nothing")
            compare(harness.controller.gameState, GameState.Ready)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Up)
            compare(b.cursorCell, Qt.point(0, 0), "the cursor stays on the board")
            keyClick(Qt.Key_Space)
            compare(harness.controller.gameState, GameState.Playing)
            compare(state(5, 5), CellState.Revealed, "the first reveal opened the board around (0, 0)")

            for (let i = 0; i < 14; ++i) keyClick(Qt.Key_L)
            for (let i = 0; i < 28; ++i) keyClick(Qt.Key_J)
            compare(b.cursorCell, Qt.point(14, 28))
            keyClick(Qt.Key_F)
            compare(state(14, 28), CellState.Flagged, "F flags")
            keyClick(Qt.Key_F)
            compare(state(14, 28), CellState.Hidden, "F again lifts the flag")
            keyClick(Qt.Key_F)

            keyClick(Qt.Key_Up)
            compare(b.cursorCell, Qt.point(14, 27))
            const before = harness.controller.totalActions
            keyClick(Qt.Key_D)
            compare(state(15, 29), CellState.Hidden, "a chord of an unsatisfied number opens nothing")

            for (let i = 0; i < 5; ++i) keyClick(Qt.Key_Right)
            for (let i = 0; i < 5; ++i) keyClick(Qt.Key_Down)
            compare(b.cursorCell, Qt.point(15, 29), "the cursor stops at the board's edge")
            keyClick(Qt.Key_Return)
            compare(harness.controller.gameState, GameState.Won)
            verify(harness.controller.totalActions >= before)
            tryCompare(dialog(), "opened", true)
            closeDialog()
        }

        // In a replay Right and Left step and Space plays and pauses; out of it R restarts.
        function test_replay_and_restart_keys() {
            openPage(twoClickWin)
            tap(0, 0)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            closeDialog()
            harness.replayCurrent()
            waitForRendering(page)
            verify(!harness.controller.canStepBackward)
            keyClick(Qt.Key_Right)
            verify(harness.controller.canStepBackward, "Right stepped forward")
            keyClick(Qt.Key_Left)
            verify(!harness.controller.canStepBackward, "Left stepped back")
            keyClick(Qt.Key_Space)
            compare(harness.controller.isReplaying, true)
            keyClick(Qt.Key_Space)
            compare(harness.controller.isReplaying, false)
            keyClick(Qt.Key_R)
            compare(harness.controller.isReplayMode, true, "R restarts nothing during a replay")
        }

        // Ctrl+R and Ctrl+N act at once; bare R and N ask first while a level is in progress
        // (Escape keeps the level, Enter confirms) and act at once before the first click. The
        // question is the language's own, with its own question mark.
        function test_restart_and_new_battle_keys_data() {
            return [
                { tag: "Ctrl+R playing", key: Qt.Key_R, ctrl: true, playing: true, asks: false, restarts: true },
                { tag: "R playing, cancelled", key: Qt.Key_R, ctrl: false, playing: true, asks: true, confirm: false, restarts: false, title: "Restart?" },
                { tag: "R playing, confirmed", key: Qt.Key_R, ctrl: false, playing: true, asks: true, confirm: true, restarts: true, title: "Restart?" },
                { tag: "R playing in Arabic, confirmed", key: Qt.Key_R, ctrl: false, playing: true, asks: true, confirm: true, restarts: true, language: "ar", title: "إعادة البدء؟" },
                { tag: "R before the first click", key: Qt.Key_R, ctrl: false, playing: false, asks: false, restarts: true },
                { tag: "Ctrl+N playing", key: Qt.Key_N, ctrl: true, playing: true, asks: false, newBattle: true },
                { tag: "N playing, cancelled", key: Qt.Key_N, ctrl: false, playing: true, asks: true, confirm: false, newBattle: false, title: "New Battle?" },
                { tag: "N playing in Persian, cancelled", key: Qt.Key_N, ctrl: false, playing: true, asks: true, confirm: false, newBattle: false, language: "fa", title: "نبرد جدید؟" },
                { tag: "N playing in Greek, cancelled", key: Qt.Key_N, ctrl: false, playing: true, asks: true, confirm: false, newBattle: false, language: "el", title: "Νέα μάχη;" },
                { tag: "N playing, confirmed", key: Qt.Key_N, ctrl: false, playing: true, asks: true, confirm: true, newBattle: true, title: "New Battle?" },
                { tag: "N before the first click", key: Qt.Key_N, ctrl: false, playing: false, asks: false, newBattle: true },
            ]
        }
        function test_restart_and_new_battle_keys(data) {
            if (data.language) harness.setLanguage(data.language)
            openPage(twoClickWin)
            const newBattles = signalSpy.createObject(page, { target: page, signalName: "newBattleRequested" })
            if (data.playing) tap(0, 0)
            compare(harness.controller.gameState, data.playing ? GameState.Playing : GameState.Ready)
            keyClick(data.key, data.ctrl ? Qt.ControlModifier : Qt.NoModifier)
            const ask = findChild(page, "keyConfirmation")
            if (data.asks) {
                tryCompare(ask, "opened", true)
                compare(findChild(ask, "confirmationTitle").text, data.title)
                keyClick(data.confirm ? Qt.Key_Return : Qt.Key_Escape)
                tryCompare(ask, "visible", false)
            } else {
                compare(ask.visible, false, "no question")
            }
            if (data.key === Qt.Key_R)
                tryCompare(harness.controller, "gameState", data.restarts ? GameState.Ready : GameState.Playing)
            else
                compare(newBattles.count, data.newBattle ? 1 : 0)
            if (!data.newBattle && data.playing)
                compare(harness.controller.gameState, data.restarts ? GameState.Ready : GameState.Playing, "the level is kept")
        }

        function test_d_and_middle_click_chord_data() {
            return [{ tag: "D key", viaKeyboard: true }, { tag: "middle click", viaKeyboard: false }]
        }
        function test_d_and_middle_click_chord(data) {
            openPage(wallMines)
            tap(0, 0)
            secondaryClick(1, 5)
            compare(state(0, 5), CellState.Hidden)
            if (data.viaKeyboard) {
                boardItem().forceActiveFocus()
                keyClick(Qt.Key_Space)  // shows the cursor at (0, 0)
                for (let i = 0; i < 4; ++i) keyClick(Qt.Key_Down)
                compare(boardItem().cursorCell, Qt.point(0, 4))
                keyClick(Qt.Key_D)
            } else {
                const p = cellPoint(0, 4)
                mouseClick(boardItem(), p.x, p.y, Qt.MiddleButton)
            }
            compare(state(0, 5), CellState.Revealed, "a chord on the satisfied 1 opens its hidden neighbour")
        }

        // The game page in both orientations and the result dialog, light and dark.
        function test_texts_readable_in_both_themes_data() {
            const out = []
            for (const theme of themes())
                for (const portrait of [true, false])
                    out.push({tag: theme.tag + (portrait ? " portrait" : " landscape"), dark: theme.dark, portrait: portrait})
            return out
        }
        function test_texts_readable_in_both_themes(data) {
            contrast.setDarkDesktop(data.dark)
            try {
                root.width = data.portrait ? 480 : 1280
                root.height = data.portrait ? 900 : 720
                openPage(twoClickWin, data.portrait)
                checkContrast(page, "ready")
                tap(0, 0)
                harness.advance(2000)
                checkContrast(page, "playing")
                tap(15, 29)
                tryCompare(dialog(), "opened", true)
                checkContrast(dialog().background.parent, "result dialog")
            } finally {
                contrast.setDarkDesktop(false)
            }
        }

        // The board's digits: Roboto Mono Bold from the built-in file, loaded at start.
        function test_digits_face_is_roboto_mono() {
            if (!harness.resourceExists(":/Zelvar/fonts/roboto-mono-700.woff2"))
                skip("built without third_party/fonts (scripts/setup fetches it)")
            verify(Qt.fontFamilies().indexOf("Roboto Mono") >= 0)
        }

        // The battlefront's name in the status tooltip shows as typed.
        function test_status_tooltip_is_plain_text() {
            const name = "<b>Front</b><img src=\"x.png\">$&{error}"
            harness.resetSettings()
            harness.setMines(twoClickWin)
            harness.newGame(false, name)
            page = createTemporaryObject(pageComponent, root, { portrait: false })
            waitForRendering(page)
            const tip = findChild(page, "statusTooltip")
            verify(tip.text.indexOf(name) >= 0, tip.text)
            compare(tip.contentItem.textFormat, Text.PlainText)
            compare(tip.contentItem.text, tip.text)
        }

        function test_win_offers_next_level() {
            openPage(twoClickWin)
            tap(0, 0)
            harness.advance(2000)
            tap(15, 29)
            compare(harness.controller.gameState, 2)
            tryCompare(dialog(), "opened", true)
            compare(inDialog("resultTitle").text, "Congratulations!")
            // One opening and the lone 3: 3BV 2 in two useful clicks and two seconds.
            compare(inDialog("resultStatistics").visible, true)
            compare(inDialog("resultThreeBv").text, "2")
            compare(inDialog("resultThreeBvPerSecond").text, "1.00")
            compare(inDialog("resultClicks").text, "2/2")
            compare(inDialog("resultEfficiency").text, "100%")
            compare(inDialog("resultMines").text, "81")
            compare(inDialog("resultNextMines").text, "87")
            compare(inDialog("resultMineIncrease").text, "6")
            compare(inDialog("restartButton").visible, false)
            const next = inDialog("continueNextLevelButton")
            compare(next.visible, true)
            mouseClick(next)
            tryCompare(harness.controller, "currentLevel", 1)
            compare(harness.controller.gameState, 0)
        }

        // "Copy replay link" on the result, pressed from the keyboard: a won game the web service
        // holds puts its page's address (under the API base address) on the clipboard; a won game
        // not uploaded yet says so and offers the sync; a lost game is never shared, even marked
        // as synced.
        function test_copy_replay_link_data() {
            return [
                { tag: "won and synced", synced: true, outcome: "copied",
                  text: "Replay link copied" },
                { tag: "won, not synced yet", synced: false, outcome: "notSynced",
                  text: "This game is not uploaded yet: sync, then copy its link" },
            ]
        }
        function test_copy_replay_link(data) {
            harness.setApiBaseUrl("https://replays.example:8443/")
            harness.setClipboardText("before")
            openPage(twoClickWin)
            tap(0, 0)
            harness.advance(2000)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            compare(harness.controller.gameState, 2)
            verify(harness.currentRecordUuid().length > 0)
            if (data.synced) harness.markCurrentRecordSynced()
            // "Sync now" runs the window's sync; this one uploads the game when it runs.
            const syncer = createTemporaryObject(syncerComponent, root)
            dialog().syncer = syncer
            compare(inDialog("replayLinkText").visible, false)
            compare(inDialog("replayLinkSyncButton").visible, false)

            const copy = inDialog("copyReplayLinkButton")
            compare(copy.visible, true)
            compare(copy.text, "Copy replay link")
            copy.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(dialog().linkOutcome, data.outcome)
            compare(inDialog("replayLinkText").visible, true)
            compare(inDialog("replayLinkText").text, data.text)
            compare(harness.clipboardText(), data.outcome === "copied"
                    ? "https://replays.example:8443/replay/" + harness.currentRecordUuid() : "before")

            const sync = inDialog("replayLinkSyncButton")
            compare(sync.visible, data.outcome === "notSynced")
            if (data.outcome === "notSynced") {
                sync.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Return)
                compare(syncer.runs, 1, "the offer runs the sync")
                compare(sync.visible, false)
                // While it runs the player reads so; when it ends the link is copied at once.
                compare(inDialog("replayLinkText").text, "Uploading…")
                syncer.finish()
                compare(dialog().linkOutcome, "copied")
                compare(inDialog("replayLinkText").text, "Replay link copied")
                compare(harness.clipboardText(), "https://replays.example:8443/replay/" + harness.currentRecordUuid())
            }
            compare(syncer.runs, data.outcome === "notSynced" ? 1 : 0)
            harness.setApiBaseUrl("https://api.zelvar.app")
        }

        // A lost game is never shared: its dialog offers no replay link (only OK and Restart).
        function test_lost_game_offers_no_replay_link() {
            openPage(wallMines)
            tap(0, 0)
            tap(3, 5)
            tryCompare(dialog(), "opened", true)
            compare(harness.controller.gameState, 3)
            compare(inDialog("copyReplayLinkButton").visible, false)
            compare(inDialog("replayLinkSyncButton").visible, false)
            compare(inDialog("restartButton").visible, true)
            compare(inDialog("okButton").visible, true)
        }

        // The first press on a fresh page, on the line between four cells in the board's middle
        // (where a new player tends to click): it acts on a cell, with the mouse and by touch.
        function test_first_press_on_a_line_acts_data() {
            return [{ tag: "mouse", touch: false }, { tag: "touch", touch: true }]
        }
        function test_first_press_on_a_line_acts(data) {
            openPage(wallMines)
            const view = board()
            const item = boardItem()
            const r = item.cellRect(7, 14)
            const gap = (item.cellRect(8, 15).x - r.x - r.width) / 2
            const x = r.x + r.width + gap
            const y = r.y + r.height + gap
            view.contentX = Math.max(0, Math.min(x - view.width / 2, view.contentWidth - view.width))
            view.contentY = Math.max(0, Math.min(y - view.height / 2, view.contentHeight - view.height))
            compare(harness.controller.gameState, 0)
            if (data.touch) {
                const touch = touchEvent(item)
                touch.press(0, item, x, y).commit()
                wait(30)
                touch.release(0, item, x, y).commit()
            } else {
                mouseClick(item, x, y)
            }
            tryCompare(harness.controller, "gameState", 1)
            compare(harness.firstClicks().length, 1, "the map was made around the pressed cell")
            const made = harness.firstClicks()[0]
            verify(Math.abs(made[0] - 7.5) <= 0.5 && Math.abs(made[1] - 14.5) <= 0.5, "near the press: " + made)
        }

        // The mouse's back button leaves the page from anywhere on it; other buttons still reach
        // the board under the catcher.
        // The help button lists the page's keys and mouse actions, on hover and on a tap.
        // P pauses a level in play: the clock stands, the board is covered (no click reaches
        // it), and any key resumes; the paused seconds are neither the game's time nor in the
        // gap recorded before the next action.
        function test_pause_hides_the_board_and_keeps_its_time_out() {
            openPage(twoClickWin)
            keyClick(Qt.Key_P)
            compare(harness.controller.isPaused, false, "nothing to pause before the first click")
            tap(0, 0)
            harness.advance(3000)
            compare(harness.controller.durationSeconds, 3)
            keyClick(Qt.Key_P)
            compare(harness.controller.isPaused, true)
            const cover = findChild(page, "pauseCover")
            tryCompare(cover, "visible", true)
            compare(findChild(page, "pauseTitle").text, "Game paused")
            compare(findChild(page, "statusText").text, "Paused", "the status line says so too")
            verify(cover.activeFocus, "the cover takes the keys")
            harness.advance(60000)
            compare(harness.controller.durationSeconds, 3, "the clock stands")
            harness.controller.tapCell(15, 29, false, false)  // a click under the cover
            compare(harness.controller.gameState, GameState.Playing)
            keyClick(Qt.Key_A)
            compare(harness.controller.isPaused, false)
            tryCompare(cover, "visible", false)
            harness.advance(2000)
            compare(harness.controller.durationSeconds, 5)
            tap(15, 29)
            compare(harness.controller.gameState, GameState.Won)
            const gaps = harness.currentRecordGaps()
            compare(gaps[gaps.length - 1], 5000, "the last gap holds the 5 s played, not the pause")
        }

        // The pause button in the bar, a click on the cover to resume; nothing to pause in a
        // replay or after the result.
        function test_pause_button_and_click_on_the_cover() {
            root.width = 1280
            root.height = 720
            openPage(twoClickWin, false)
            const button = findChild(page, "pauseButton")
            compare(button.enabled, false)
            tap(0, 0)
            verify(button.visible && button.enabled)
            mouseClick(button)
            compare(harness.controller.isPaused, true)
            mouseClick(findChild(page, "pauseCover"))
            compare(harness.controller.isPaused, false)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            compare(harness.controller.canPause, false, "a finished level has no pause")
            closeDialog()
        }

        // Escape closes the keys help first; a second Escape leaves the page.
        function test_escape_closes_the_keys_help_first() {
            openPage(twoClickWin)
            const backs = signalSpy.createObject(page, { target: page, signalName: "back" })
            const help = findChild(page, "helpButton")
            const tip = findChild(help, "keysHelpTip")
            mouseClick(help)
            tryCompare(tip, "visible", true)
            keyClick(Qt.Key_Escape)
            tryCompare(tip, "visible", false)
            compare(backs.count, 0, "the page stays")
            keyClick(Qt.Key_Escape)
            compare(backs.count, 1)
        }

        // Continue on a battlefront whose level is finished (a taken-over one, or one left at
        // its result) opens on the result dialog, whose main button starts the next level.
        function test_continue_on_a_finished_level_offers_the_next() {
            openPage(twoClickWin)
            tap(0, 0)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            closeDialog()
            const uuid = harness.currentBattlefrontUuid()
            page.destroy()
            wait(0)
            page = createTemporaryObject(pageComponent, root, { startsGame: true, battlefront: { uuid: uuid } })
            tryCompare(dialog(), "opened", true)
            compare(harness.controller.gameState, GameState.Won)
            const next = inDialog("continueNextLevelButton")
            verify(next.visible && next.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(harness.controller, "gameState", GameState.Ready)
            compare(harness.controller.currentLevel, 1)
        }

        // A window turned during a game: the board is laid out for the new window as a page
        // opened at that size lays it out (not a small board in a corner, nor a corner of a
        // large one), centred, in both directions.
        function test_resize_lays_the_board_out_again_data() {
            return [{ tag: "portrait to landscape", from: [480, 900, true], to: [1280, 720, false] },
                    { tag: "landscape to portrait", from: [1280, 720, false], to: [480, 900, true] }]
        }
        function test_resize_lays_the_board_out_again(data) {
            function shown() {
                const view = board()
                const at = view.mapToItem(page, 0, 0)
                return { zoom: view.zoom, w: Math.round(view.contentWidth), h: Math.round(view.contentHeight),
                         x: Math.round(at.x), y: Math.round(at.y), cx: view.contentX, cy: view.contentY }
            }
            root.width = data.to[0]
            root.height = data.to[1]
            openPage(twoClickWin, data.to[2])
            const fresh = shown()
            page.destroy()
            wait(0)

            root.width = data.from[0]
            root.height = data.from[1]
            openPage(twoClickWin, data.from[2])
            tap(0, 0)
            board().contentY = 40  // scrolled a little, as a player leaves it
            root.width = data.to[0]
            root.height = data.to[1]
            page.portrait = data.to[2]
            waitForRendering(page)
            tryVerify(function() { return JSON.stringify(shown()) === JSON.stringify(fresh) }, 2000,
                      "as at the start: " + JSON.stringify(shown()) + " against " + JSON.stringify(fresh))
            compare(harness.controller.gameState, GameState.Playing, "the game goes on")
        }

        function test_help_lists_keys_and_mouse() {
            openPage(twoClickWin)
            const help = findChild(page, "helpButton")
            verify(help.visible)
            const tip = findChild(help, "keysHelpTip")
            compare(tip.visible, false)
            mouseClick(help)
            tryCompare(tip, "visible", true)
            const lines = tip.text.split("\n")
            compare(lines[0], "Keys and mouse")
            for (const expected of ["• Arrows or H J K L: move the cursor", "• Space or Enter: reveal",
                                    "• F or Menu: flag", "• D: chord", "• Ctrl+N: new battle (N: asks first during a level)", "• Ctrl+R: restart (R: asks first during a level)",
                                    "• Escape or mouse back button: back home",
                                    "• Replay: Left / Right step, Space play / pause",
                                    "• P: pause (any key goes on)",
                                    "• Middle click or both buttons: chord", "• Wheel: scroll; Ctrl + wheel: zoom"])
                verify(lines.indexOf(expected) > 0, expected)
            mouseClick(help)
            mouseMove(page, page.width / 2, page.height - 4)
            tryCompare(tip, "visible", false)
        }

        // The keys help opens over the board; the board under it takes the first click.
        function test_keys_help_lets_the_click_reach_the_board_data() {
            return [
                { tag: "English landscape", language: "en" },
                { tag: "Arabic landscape", language: "ar" },
            ]
        }
        function test_keys_help_lets_the_click_reach_the_board(data) {
            root.width = 900
            root.height = 480
            openPage(twoClickWin, false)
            harness.setLanguage(data.language)
            waitForRendering(page)
            const help = findChild(page, "helpButton")
            verify(help.visible)
            const tip = findChild(help, "keysHelpTip")
            mouseClick(help)
            tryCompare(tip, "visible", true)
            waitForRendering(page)
            const view = board()
            const under = tip.mapToItem(view, tip.width / 2, tip.height / 2)
            verify(under.x > 0 && under.y > 0 && under.x < view.width && under.y < view.height,
                   "the help lies over the board: " + under)
            compare(harness.controller.gameState, 0)
            mouseClick(view, under.x, under.y)
            verify(harness.controller.gameState >= 1, "the click reached the board")
            verify(tip.visible, "a pinned help stays")
            // A wider window moves the button: the pinned help follows it.
            root.width = 1280
            waitForRendering(page)
            const button = help.mapToItem(null, 0, 0, help.width, help.height)
            const shown = tip.mapToItem(null, 0, 0, tip.width, tip.height)
            const end = data.language === "ar" ? button.x - shown.x : button.x + button.width - (shown.x + shown.width)
            verify(Math.abs(end) <= 1 && Math.abs(shown.y - (button.y + button.height + 4)) <= 1,
                   "under the button: " + shown + " " + button)
        }

        function test_mouse_back_button_leaves() {
            openPage(twoClickWin)
            tap(0, 0)
            compare(harness.controller.gameState, 1, "a left click passes the catcher")
            let left = 0
            page.back.connect(function() { left += 1 })
            mouseClick(page, 20, page.height - 20, Qt.BackButton)
            compare(left, 1)
        }

        function test_landscape_top_left_is_15_0() {
            openPage(twoClickWin, false)
            compare(board().columns, 30)
            compare(board().rows, 16)
            const topLeft = boardItem().boardCellAt(0, 0)
            compare(topLeft.x, 15); compare(topLeft.y, 0)
            const topRight = boardItem().boardCellAt(29, 0)
            compare(topRight.x, 15); compare(topRight.y, 29)
            // A tap on the top-left display cell reaches board cell (15, 0).
            board().contentX = 0; board().contentY = 0
            const s = boardItem().cellSize * boardItem().zoom
            mouseClick(boardItem(), 1 + s / 2, 1 + s / 2)
            compare(harness.firstClicks(), [[15, 0]])
        }

        // The status text of the game bar keeps clear of the bar's buttons in every language and
        // orientation: it elides into the room it has, on the side the language reads from.
        function test_bar_status_clear_of_buttons_data() {
            return [
                { tag: "Arabic landscape", language: "ar", portrait: false, width: 900, height: 480 },
                { tag: "Arabic landscape wide", language: "ar", portrait: false, width: 1280, height: 720 },
                { tag: "Arabic portrait", language: "ar", portrait: true, width: 480, height: 900 },
                { tag: "English landscape", language: "en", portrait: false, width: 900, height: 480 },
                { tag: "German landscape", language: "de", portrait: false, width: 900, height: 480 },
                { tag: "Russian landscape", language: "ru", portrait: false, width: 900, height: 480 },
                { tag: "Russian portrait", language: "ru", portrait: true, width: 480, height: 900 },
            ]
        }
        function test_bar_status_clear_of_buttons(data) {
            harness.resetSettings()
            harness.setMines(wallMines)
            harness.newGame(false)
            harness.setLanguage(data.language)
            root.width = data.width
            root.height = data.height
            page = createTemporaryObject(pageComponent, root, { portrait: data.portrait })
            verify(page !== null)
            waitForRendering(page)
            const rtl = data.language === "ar"
            compare(page.texts.rightToLeft, rtl)
            const rectOf = item => item.mapToItem(page, 0, 0, item.width, item.height)
            const apart = (a, b) => a.x + a.width <= b.x + 0.5 || b.x + b.width <= a.x + 0.5
            const buttons = ["backButton", "modeSwitch", "helpButton", "refreshButton", "settingsMenuButton"]
            const check = function(when) {
                waitForRendering(page)
                const status = findChild(page, "gameStatus")
                const text = findChild(page, "statusText")
                verify(text.text.length > 0, when)
                verify(text.width > 0, when + ": the status has room")
                // (an elided line may come out a pixel wider than its room)
                verify(text.contentWidth <= text.width + 2,
                       when + ": the text is elided to its room (" + text.contentWidth + " > " + text.width + ")")
                const s = rectOf(status)
                const t = rectOf(text)
                verify(t.x >= s.x - 0.5 && t.x + t.width <= s.x + s.width + 0.5, when + ": the text stays in the status")
                for (const name of buttons) {
                    const button = findChild(page, name)
                    if (!button || !button.visible) continue
                    verify(apart(s, rectOf(button)),
                           when + ": the status " + JSON.stringify(s) + " overlaps " + name + " " + JSON.stringify(rectOf(button)))
                }
                // The status starts at the reading side: next to the back button.
                const back = rectOf(findChild(page, "backButton"))
                const sw = rectOf(findChild(page, "modeSwitch"))
                if (rtl) verify(s.x > sw.x && back.x > s.x, when + ": right to left, back | status | switch")
                else verify(s.x < sw.x && back.x < s.x, when + ": left to right, back | status | switch")
            }
            check("before the first tap")
            tap(0, 0)
            compare(harness.controller.gameState, 1)
            check("while playing")
        }

        function test_counters() {
            openPage(twoClickWin, true, true)
            compare(harness.controller.currentLevel, -15)
            const level = counter("levelCounter")
            compare(level.display.text, "01")
            compare(level.visible, false, "the first newbie level hides its counter outside replay")
            tap(0, 0)
            harness.advance(1234000)
            compare(harness.controller.durationSeconds, 1234)
            compare(counter("timerCounter").display.text, "999")
        }

        function test_replay_controls() {
            openPage(twoClickWin)
            tap(0, 0)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            closeDialog()
            harness.replayCurrent()
            compare(harness.controller.isReplayMode, true)
            waitForRendering(page)
            const forward = findChild(page, "stepForwardButton")
            const backward = findChild(page, "stepBackwardButton")
            verify(forward !== null && backward !== null)
            compare(counter("levelCounter").visible, true)

            const before = state(0, 0)
            tap(0, 0)
            compare(state(0, 0), before, "cells ignore taps during a replay")

            compare(forward.enabled, harness.controller.canStepForward)
            compare(backward.enabled, harness.controller.canStepBackward)
            compare(forward.enabled, true)
            let steps = 0
            while (harness.controller.canStepForward && steps < 10) {
                mouseClick(forward)
                ++steps
                compare(forward.enabled, harness.controller.canStepForward)
                compare(backward.enabled, harness.controller.canStepBackward)
            }
            compare(forward.enabled, false)
            compare(backward.enabled, true)
            mouseClick(backward)
            compare(forward.enabled, true)
        }
    
        function test_cooling_mask_counts_down() {
            const mask = createTemporaryObject(maskComponent, root, { durationMs: 2500 })
            compare(mask.text, "2.5s")
            mask.running = true
            tryCompare(mask, "text", "0.0s", 4000)
            mask.running = false
            compare(mask.text, "2.5s", "stopping resets the countdown")
        }

        // One mask stays on screen through a replay's steps: each new pause counts down again.
        function test_cooling_mask_restarts_for_each_step() {
            const mask = createTemporaryObject(maskComponent, root, { durationMs: 300 })
            mask.running = true
            tryCompare(mask, "text", "0.0s", 2000)
            mask.cycle = 1
            compare(mask.text, "0.3s", "the next step's pause starts full")
            tryCompare(mask, "text", "0.0s", 2000, "and counts down again")
            mask.durationMs = 2500
            mask.cycle = 2
            compare(mask.text, "2.5s")
        }

        function test_clock_stops_while_minimised() {
            openPage(twoClickWin)
            tap(0, 0)
            harness.advance(3000)
            compare(harness.controller.durationSeconds, 3)
            page.windowVisibility = Window.Minimized
            harness.advance(60000)
            compare(harness.controller.durationSeconds, 3, "no time passes while minimised")
            page.windowVisibility = Window.Windowed
            harness.advance(2000)
            compare(harness.controller.durationSeconds, 5)
        }

        // What the board shows, read from its pixels: each cell's tile comes from the atlas at
        // the place of that cell, in both orientations.
        // After a pinch too: the drawing for the zoom a gesture shows is made ahead while it
        // runs, and its end uses it, or draws its own when the last step left no time for it.
        function test_board_draws_each_cell_as_it_is_data() {
            return [{ tag: "portrait", portrait: true }, { tag: "landscape", portrait: false },
                    { tag: "portrait, after a pinch", portrait: true, pinch: [1.2, 1.1], settle: true },
                    { tag: "landscape, after a pinch", portrait: false, pinch: [1.1, 0.85], settle: true },
                    { tag: "portrait, a pinch ended at once", portrait: true, pinch: [1.2, 1.1], settle: false },
                    { tag: "portrait, a pinch out ended at once", portrait: true, pinch: [1.3, 0.6], settle: false },
                    // The drawing made ahead for a zoom the gesture left is not the one for a
                    // new theme at the old zoom.
                    { tag: "portrait, a pinch there and back, then dark", portrait: true, pinch: [1.3, 1 / 1.3],
                      settle: true, dark: true }]
        }
        function test_board_draws_each_cell_as_it_is(data) {
            openPage(wallMines, data.portrait)
            tap(0, 0)
            secondaryClick(1, 5)
            if (data.pinch) {
                const view = board()
                tryVerify(function() { return Math.abs(boardItem().scale - 1) < 0.001 }, 2000, "the first zoom is committed")
                view.beginInteraction()
                data.pinch.forEach(function(factor, i) {
                    view.adoptScale(view.zoom * factor, 0, 0)
                    if (data.settle || i + 1 < data.pinch.length) wait(30)
                })
                if (!data.dark)
                    verify(Math.abs(boardItem().scale - 1) > 0.05, "the gesture shows the old drawing scaled")
                view.endInteraction()
                view.commitZoom()
                compare(boardItem().zoom, view.zoom)
                if (data.dark) {
                    wait(30)
                    view.darkTheme = true
                }
            }
            // The pointer rests on a cell far from the ones read below.
            const rest = cellPoint(12, 2)
            mouseMove(boardItem(), rest.x, rest.y)
            const item = boardItem()
            tryVerify(function() { return Math.abs(item.scale - 1) < 0.001 }, 2000, "the zoom is committed")
            board().contentX = 0
            board().contentY = data.portrait ? 0 : board().contentHeight - board().height
            waitForRendering(item)
            const image = grabImage(root)
            // A cell's rectangle in the window's picture; every cell read here is in sight.
            function place(x, y) {
                const r = item.cellRect(x, y)
                const p = item.mapToItem(root, r.x, r.y)
                verify(p.x >= 0 && p.y >= 0 && p.x + r.width <= image.width && p.y + r.height <= image.height,
                       "cell " + x + "," + y + " in sight")
                return Qt.rect(p.x, p.y, r.width, r.height)
            }
            function centre(x, y) { const r = place(x, y); return image.pixel(r.x + r.width / 2, r.y + r.height / 2) }
            // Pixels of the cell that are not its background.
            function marked(x, y, background) {
                const r = place(x, y)
                let n = 0
                for (let py = Math.ceil(r.y) + 2; py < r.y + r.height - 2; ++py)
                    for (let px = Math.ceil(r.x) + 2; px < r.x + r.width - 2; ++px)
                        if (!Qt.colorEqual(image.pixel(px, py), background)) ++n
                return n
            }
            function blueish(x, y) {
                const r = place(x, y)
                for (let py = Math.ceil(r.y); py < r.y + r.height; ++py)
                    for (let px = Math.ceil(r.x); px < r.x + r.width; ++px) {
                        const c = image.pixel(px, py)
                        if (c.b > c.r + 0.3 && c.b > c.g + 0.1) return true
                    }
                return false
            }
            // The dark theme draws its numbers on dark cells of its own.
            const open = data.dark ? "#2e2e2e" : "#f5f5f5"
            const closed = data.dark ? "#5c5c5c" : "#d6d6d6"
            verify(Qt.colorEqual(centre(7, 2), open), "an open empty cell: " + centre(7, 2))
            compare(marked(7, 2, open), 0)
            verify(Qt.colorEqual(centre(0, 7), closed), "a closed cell: " + centre(0, 7))
            compare(harness.controller.cellValue(0, 4), 1)
            verify(blueish(0, 4), "a 1 is drawn in its blue")
            verify(!blueish(7, 2) && !blueish(0, 7))
            verify(marked(1, 5, closed) > 8, "the flag is drawn on its closed cell")
            compare(state(2, 5), 0)
            verify(marked(2, 5, closed) < marked(1, 5, closed), "a plain closed cell has only its bevel")
        }

        function test_zoom_and_width_buttons() {
            openPage(twoClickWin)
            const controls = findChild(page, "playControls")
            verify(controls !== null)
            const cases = [
                { start: 5.95, delta: 0.1, expected: 6.0 },
                { start: 0.15, delta: -0.1, expected: 0.1 },
                { start: 2.0, delta: 0.1, expected: 2.1 },
            ]
            for (const c of cases) {
                harness.settings.setBoardScale(c.start)
                tryCompare(harness.settings, "boardScale", c.start)
                controls.zoomBoard(c.delta)
                tryVerify(function() { return Math.abs(harness.settings.boardScale - c.expected) < 1e-9 },
                          1000, "zoom " + c.start + " by " + c.delta)
            }
            // Reset restores the page's fit scale.
            controls.zoomBoard(0)
            tryVerify(function() { return Math.abs(harness.settings.boardScale - page.fitScale) < 1e-6 })
            // The board follows the stored scale.
            tryVerify(function() { return Math.abs(board().zoom - page.fitScale) < 0.002 })

            harness.settings.setManualBoardWidth(430)
            tryCompare(harness.settings, "manualBoardWidth", 430)
            controls.adjustBoardWidth(-50)
            tryCompare(harness.settings, "manualBoardWidth", 400)
            controls.adjustBoardWidth(-50)
            tryCompare(harness.settings, "manualBoardWidth", 400)
        }

        function test_gesture_zoom_limits_and_storage() {
            openPage(twoClickWin)
            const view = board()
            tryVerify(function() { return Math.abs(view.zoom - harness.settings.boardScale) < 0.002 })
            // A pinch to 7 stops at 6 and stores 6.0 when it ends.
            view.beginInteraction()
            view.adoptScale(7, 10, 10)
            compare(view.zoom, 6)
            view.endInteraction()
            tryCompare(harness.settings, "boardScale", 6)
            tryCompare(boardItem(), "zoom", 6)
            // A stored change below 0.001 is not followed.
            harness.settings.setBoardScale(6 - 0.0005)
            wait(50)
            compare(view.zoom, 6)
            // With manual width the board stays at scale 1 and gestures do not zoom it.
            harness.setAutoAdjustBoardWidth(false)
            tryCompare(view, "zoom", 1)
            view.beginInteraction()
            view.adoptScale(3, 0, 0)
            view.endInteraction()
            compare(view.zoom, 1)
        }

        // Space at the replay's end plays nothing and leaves every control as it was: step
        // back and the level buttons still answer the mouse.
        function test_replay_end_leaves_the_controls_free() {
            openPage(twoClickWin)
            tap(0, 0)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            closeDialog()
            harness.replayCurrent()
            waitForRendering(page)
            while (harness.controller.canStepForward) keyClick(Qt.Key_Right)
            compare(harness.controller.gameState, GameState.Won)
            keyClick(Qt.Key_Space)
            compare(harness.controller.isReplaying, false)
            compare(findChild(page, "playPauseButton").iconName, "play")
            const back = findChild(page, "stepBackwardButton")
            compare(back.enabled, true)
            mouseClick(back)
            tryCompare(harness.controller, "canStepForward", true)
        }

        function test_replay_pause_disables_steps() {
            openPage(twoClickWin)
            tap(0, 0)
            tap(15, 29)
            tryCompare(dialog(), "opened", true)
            closeDialog()
            harness.replayCurrent()
            waitForRendering(page)
            mouseClick(findChild(page, "playPauseButton"))
            tryCompare(harness.controller, "isReplaying", true)
            compare(findChild(page, "stepForwardButton").enabled, false)
            compare(findChild(page, "stepBackwardButton").enabled, false)
            compare(findChild(page, "playPauseButton").enabled, true)
            compare(counter("previousLevelButton").enabled, false)
            compare(counter("nextLevelButton").enabled, false)
            mouseClick(findChild(page, "playPauseButton"))
            tryCompare(harness.controller, "isReplaying", false)
            compare(findChild(page, "stepForwardButton").enabled, harness.controller.canStepForward)
        }
    }
}
