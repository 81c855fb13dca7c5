import QtQuick
import QtTest
import Zelvar

// The battlefront browser in both layouts over the fixture's store and leaderboard.
Item {
    id: scene
    width: 480
    height: 900

    // What lies under the browser on the home page.
    Rectangle { anchors.fill: parent; color: Theme.window }

    Component {
        id: browserComponent
        BattlefrontBrowser {
            anchors.fill: parent
            browser: fixture.browser
            texts: fixture.texts
            home: QtObject {
                property string continued: ""
                property string replayed: ""
                function continueBattle(uuid) { continued = uuid }
                function replayBattlefront(uuid) { replayed = uuid }
            }
            portrait: scene.height > scene.width
        }
    }

    TestCase {
        name: "BattlefrontBrowser"
        when: windowShown

        function layouts() {
            return [{tag: "portrait", width: 480, height: 900}, {tag: "landscape", width: 1280, height: 720}]
        }
        function open(layout) {
            scene.width = layout.width
            scene.height = layout.height
            const view = createTemporaryObject(browserComponent, scene)
            verify(view)
            wait(50)
            return view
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

        // The lists, a local battlefront's card and levels, a remote one's, the leaderboard with
        // its rows, the confirmation and nickname dialogs: light and dark, both layouts.
        function test_texts_readable_in_both_themes_data() {
            const out = []
            for (const theme of themes())
                for (const layout of layouts())
                    out.push({tag: theme.tag + " " + layout.tag, dark: theme.dark, layout: layout})
            return out
        }
        function test_texts_readable_in_both_themes(data) {
            contrast.setDarkDesktop(data.dark)
            try {
                fixture.reset(true, 5, 2)
                fixture.addBattlefront("first", 3, "local", true, 10)
                fixture.addBattlefront("taken", 7, "remote", false, 5)
                fixture.addBattlefront("newbie", -13, "local", false, 1)
                fixture.addMap("m0", "first", 0, 1)
                fixture.addMap("m1", "first", 1, 2)
                fixture.addMap("m1b", "first", 1, 3)
                fixture.addWonRecord("m0", 40)
                fixture.start()
                const view = open(data.layout)
                const portrait = data.layout.tag === "portrait"
                tryVerify(function() { return fixture.browser.remoteModel.count === 5 })
                fixture.browser.selectRemote("remote-1-0", false)
                wait(50)
                checkContrast(view, "lists")
                fixture.browser.clearSelection()
                view.selectLocal("first")
                tryVerify(function() { return fixture.browser.levelModel.count > 0 })
                checkContrast(view, "local detail")
                view.goBack()
                fixture.browser.clearSelection()
                view.selectRemote("remote-1-1")
                tryVerify(function() { return fixture.browser.hasRemoteDetail })
                checkContrast(view, "remote detail")
                view.goBack()
                fixture.browser.clearSelection()
                const confirmation = view.confirmationDialog()  // made on first use
                confirmation.ask("Delete?", "Delete <b>first</b>?", "Delete", Theme.red, "", null)
                tryCompare(confirmation, "opened", true)
                checkContrast(confirmation.background.parent, "confirmation")
                confirmation.close()
                tryCompare(confirmation, "visible", false)
                const nickname = view.nicknameDialog()
                nickname.start()
                tryCompare(nickname, "opened", true)
                checkContrast(nickname.background.parent, "nickname dialog")
                nickname.close()
                tryCompare(nickname, "visible", false)
            } finally {
                contrast.setDarkDesktop(false)
            }
        }

        function visibleChild(parent, name) {
            const found = items(parent, name)
            return found.length > 0 ? found[0] : null
        }
        function items(parent, name) {
            const out = []
            const walk = function(item) {
                if (!item) return
                if (item.objectName === name && item.visible) out.push(item)
                const children = item.children || []
                for (let i = 0; i < children.length; ++i) walk(children[i])
            }
            walk(parent)
            return out
        }

        function test_localList_data() { return layouts() }
        function test_localList(layout) {
            fixture.reset(true, 3, 1)
            for (let i = 0; i < 3; ++i) fixture.addBattlefront("normal" + i, i * 2, "local", false, 10 + i)
            fixture.addBattlefront("newbieA", -15, "local", false, 20)
            fixture.addBattlefront("newbieB", -13, "local", false, 1)
            fixture.addBattlefront("replayCopy", 4, "replay", false, 0)
            fixture.start()
            const view = open(layout)
            const list = findChild(view, layout.tag === "portrait" ? "portraitLocalList" : "landscapeLocalList")
            const lv = findChild(list, "localListView")
            compare(lv.count, 5)
            compare(findChild(list, "battlefrontCountText").text.indexOf("5") >= 0, true)
            // Newest first: the newbie battlefront at -13 shows newbie level 3.
            tryVerify(function() { return items(lv, "localLevel").length > 0 })
            compare(items(lv, "localLevel")[0].text, "Newbie Level 3")
        }

        function test_levelsAndBranches_data() { return layouts() }
        function test_levelsAndBranches(layout) {
            fixture.reset(false, 0, 0)
            fixture.addBattlefront("bf", 2, "local", false, 1)
            fixture.addMap("a0", "bf", 0, 1)
            fixture.addMap("a1", "bf", 1, 2)
            fixture.addMap("b1", "bf", 1, 3)
            fixture.addMap("c1", "bf", 1, 4)
            fixture.addWonRecord("a0", 2)
            fixture.start()
            const view = open(layout)
            view.selectLocal("bf")
            const detail = layout.tag === "portrait" ? "portraitLocalDetail" : "landscapeLocalDetail"
            tryVerify(function() { return visibleChild(view, detail) !== null })
            const levels = findChild(visibleChild(view, detail), "levelView")
            compare(levels.count, 2)
            tryVerify(function() { return items(levels, "branchCountText").length === 1 })
            compare(items(levels, "branchCountText")[0].text, "Branch maps: 2")
            compare(items(levels, "branchItem").length, 0)
            wait(50)
            mouseClick(items(levels, "expandButton")[0])
            tryVerify(function() { return items(levels, "branchItem").length === 2 })
            // Highest level first.
            compare(items(levels, "levelBadge")[0].text, "Lv. 2")
            // The won level shows its statistics, the header the won levels' totals.
            levels.positionViewAtEnd()
            tryVerify(function() { return items(levels, "recordStatistics").length === 1 })
            compare(items(levels, "recordStatistics")[0].text, "3BV: 1   3BV/s: 0.50   Efficiency: 100%")
            const totals = findChild(visibleChild(view, detail), "levelTotals")
            tryCompare(totals, "text", "Σ Won levels: 1 · 3BV: 1 · 3BV/s: 0.50 · Efficiency: 100%")
        }

        // "Copy replay link" on each finished level, pressed from the keyboard: a won game the web
        // service holds puts its page's address on the clipboard; a won game not uploaded yet
        // says so in the message bar, whose "Sync now" asks for the sync button's sync; a lost
        // game is never shared, even marked as synced; a level without a finished game has no
        // such action.
        function test_copyReplayLink_data() {
            return [
                {tag: "won and synced portrait", won: true, synced: true, width: 480, height: 900,
                 text: "Replay link copied", link: true},
                {tag: "won and synced landscape", won: true, synced: true, width: 1280, height: 720,
                 text: "Replay link copied", link: true},
                {tag: "won, not synced yet", won: true, synced: false, width: 480, height: 900,
                 text: "This game is not uploaded yet: sync, then copy its link", offersSync: true},
                {tag: "lost", won: false, synced: true, width: 1280, height: 720,
                 text: "This game is never shared: only won games of at most 1000 actions are uploaded"},
            ]
        }
        function test_copyReplayLink(data) {
            fixture.reset(false, 0, 0)
            fixture.setApiBaseUrl("https://replays.example")
            fixture.setClipboardText("before")
            fixture.addBattlefront("bf", 1, "local", false, 1)
            fixture.addMap("a0", "bf", 0, 1)
            fixture.addMap("a1", "bf", 1, 2)
            fixture.addFinishedRecord("a0", data.won, data.synced)
            fixture.start()
            const view = open(data)
            view.selectLocal("bf")
            const detail = data.width < data.height ? "portraitLocalDetail" : "landscapeLocalDetail"
            tryVerify(function() { return visibleChild(view, detail) !== null })
            const levels = findChild(visibleChild(view, detail), "levelView")
            tryCompare(levels, "count", 2)
            wait(50)
            // Level 2 has no game: only level 1 offers the link.
            const buttons = items(levels, "copyReplayLinkButton")
            compare(buttons.length, 1)
            compare(buttons[0].tip, "Copy replay link")
            buttons[0].forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            const bar = findChild(view, "browserMessageBar")
            compare(bar.visible, true)
            compare(findChild(bar, "messageText").text, data.text)
            compare(fixture.clipboardText(), data.link === true ? "https://replays.example/replay/a0-r" : "before")
            const action = findChild(bar, "messageAction")
            compare(action.visible, data.offersSync === true)
            if (data.offersSync === true) {
                compare(action.text, "Sync now")
                action.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Return)
                compare(fixture.syncs(), 1)
                compare(bar.visible, false)
            }
            compare(fixture.syncs(), data.offersSync === true ? 1 : 0)
            fixture.setApiBaseUrl("https://api.zelvar.app")
        }

        // The three lists with the keyboard, in both themes: Down and Up move the focus between
        // rows (its ring showing, 3:1 against the row and the card around it), Space and Enter
        // act on the row: a local battlefront or a leaderboard row is selected, a level with
        // branch maps shows or hides them, a level without shares its replay link.
        function test_listKeys_data() {
            const out = []
            for (const theme of themes())
                for (const list of ["local", "leaderboard", "levels"])
                    out.push({tag: list + " " + theme.tag, dark: theme.dark, list: list})
            return out
        }
        function test_listKeys(data) {
            contrast.setDarkDesktop(data.dark)
            try {
                fixture.reset(true, 3, 1)
                fixture.setApiBaseUrl("https://replays.example")
                fixture.setClipboardText("before")
                for (let i = 0; i < 3; ++i) fixture.addBattlefront("bf" + i, i, "local", false, 10 - i)
                fixture.addMap("l0", "bf0", 0, 1)
                fixture.addFinishedRecord("l0", true, true)
                fixture.addMap("l1", "bf0", 1, 2)
                fixture.addMap("l1b", "bf0", 1, 3)
                fixture.start()
                const view = open({width: 1280, height: 720})
                tryVerify(function() { return fixture.browser.remoteModel.count === 3 })
                const lists = {local: "localListView", leaderboard: "leaderboardView", levels: "levelView"}
                if (data.list === "levels") {
                    view.selectLocal("bf0")
                    tryVerify(function() { return visibleChild(view, "levelView") !== null })
                }
                const listView = visibleChild(view, lists[data.list])
                tryCompare(listView, "count", data.list === "levels" ? 2 : 3)
                waitForRendering(listView)
                const row = function(i) { return listView.itemAtIndex(i) }
                const ring = function(i) { return findChild(row(i), "focusRing") }

                row(0).forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Down)
                verify(row(1).activeFocus, "Down moves to the next row")
                verify(ring(1).visible && !ring(0).visible, "the ring moves with the focus")
                verify(contrast.ratio(ring(1).border.color, Theme.row) >= 3, "the ring against the row")
                verify(contrast.ratio(ring(1).border.color, Theme.card) >= 3, "the ring against the card")
                keyClick(Qt.Key_Down)
                verify(row(data.list === "levels" ? 1 : 2).activeFocus, "Down stops at the last row")
                keyClick(Qt.Key_Up)
                keyClick(Qt.Key_Up)
                verify(row(0).activeFocus, "Up moves back")
                keyClick(Qt.Key_Up)
                verify(row(0).activeFocus, "Up stops at the first row")

                if (data.list === "local") {
                    keyClick(Qt.Key_Down)
                    keyClick(Qt.Key_Return)
                    compare(fixture.browser.selectedLocal.uuid, fixture.browser.localModel.get(1).uuid)
                } else if (data.list === "leaderboard") {
                    keyClick(Qt.Key_Down)
                    keyClick(Qt.Key_Space)
                    compare(fixture.browser.selectedRemote.uuid, fixture.browser.remoteModel.get(1).uuid)
                } else {
                    // Highest level first: level 2 has a branch map, level 1 a won game.
                    compare(row(0).branchCount, 1)
                    keyClick(Qt.Key_Space)
                    tryVerify(function() { return visibleChild(row(0), "branchItem") !== null }, 1000, "Space shows the branches")
                    keyClick(Qt.Key_Return)
                    tryVerify(function() { return visibleChild(row(0), "branchItem") === null }, 1000, "Enter hides them")
                    keyClick(Qt.Key_Down)
                    keyClick(Qt.Key_Return)
                    compare(fixture.clipboardText(), "https://replays.example/replay/l0-r")
                    compare(findChild(findChild(view, "browserMessageBar"), "messageText").text, "Replay link copied")
                }
            } finally {
                contrast.setDarkDesktop(false)
                fixture.setApiBaseUrl("https://api.zelvar.app")
            }
        }

        function test_originDecidesDeleteOrQuit_data() {
            return [{tag: "local portrait", origin: "local", width: 480, height: 900},
                    {tag: "remote portrait", origin: "remote", width: 480, height: 900},
                    {tag: "remote landscape", origin: "remote", width: 1280, height: 720}]
        }
        function test_originDecidesDeleteOrQuit(data) {
            fixture.reset(true, 1, 1)
            fixture.addBattlefront("bf", 1, data.origin, false, 1)
            fixture.start()
            const view = open(data)
            view.selectLocal("bf")
            tryVerify(function() { return fixture.browser.hasSelectedLocal && !fixture.browser.isLoadingLocal })
            wait(20)
            const remote = data.origin === "remote"
            compare(visibleChild(view, "cardQuit") !== null, remote)
            compare(visibleChild(view, "cardDelete") !== null, !remote)
            compare(visibleChild(view, "cardNameFixed") !== null, remote)
            compare(visibleChild(view, "cardNameBox") !== null, !remote)
            if (data.tag.indexOf("portrait") >= 0) {
                mouseClick(visibleChild(view, "cardBack"))
                compare(view.navigation, 0)
                verify(!fixture.browser.hasSelectedLocal)
            }
        }

        function test_loadMore_data() {
            return [{tag: "page 2 of 3", page: 2, more: true}, {tag: "page 3 of 3", page: 3, more: false}]
        }
        function test_loadMore(data) {
            fixture.reset(true, 10, 3)
            fixture.start()
            fixture.loadPage(data.page, true)
            const view = open({width: 1280, height: 720})
            const panel = findChild(view, "landscapeLeaderboard")
            const button = findChild(panel, "loadMoreButton")
            compare(button !== null && button.visible, data.more)
        }

        function test_leaderboardRows() {
            fixture.reset(true, 5, 1)
            fixture.start()
            const view = open({width: 1280, height: 720})
            const panel = findChild(view, "landscapeLeaderboard")
            tryVerify(function() { return items(panel, "rankBadge").length === 5 })
            const colours = ["#f57c00", "#ff9800", "#ffb74d", "#757575", "#757575"]
            const badges = items(panel, "rankBadge")
            for (let i = 0; i < 5; ++i) verify(Qt.colorEqual(badges[i].color, colours[i]), "rank " + (i + 1))
            // The server's names are plain text; the device's nickname of nine letters is shortened.
            const name = items(panel, "rowName")[0]
            compare(name.textFormat, Text.PlainText)
            compare(name.text, "<i>Remote</i> 0")
            verify(findChild(panel, "nicknameButton").text.indexOf("Nickna...") >= 0)
            compare(items(panel, "rowNickname")[0].text.indexOf("Nicknam") < 0, true)
            // A failure naming a server's battlefront shows its name as plain text too.
            fixture.browser.download("remote-1-0")
            const message = findChild(findChild(view, "browserMessageBar"), "messageText")
            tryVerify(function() { return message.text.length > 0 })
            compare(message.textFormat, Text.PlainText)
            verify(message.text.indexOf("<i>Remote</i> 0") >= 0)
        }

        function test_landscapeColumns() {
            fixture.reset(true, 2, 1)
            fixture.addBattlefront("bf", 1, "local", false, 1)
            fixture.start()
            const view = open({width: 1280, height: 720})
            const list = findChild(view, "landscapeLocalList")
            const board = findChild(view, "landscapeLeaderboard")
            tryVerify(function() { return list.width > 0 && board.width > 0 })
            fuzzyCompare(list.width, board.width, 1)
            verify(!findChild(view, "landscapeLocalDetail").visible)
            view.selectLocal("bf")
            const detail = findChild(view, "landscapeLocalDetail")
            tryVerify(function() { return detail.visible && detail.width > 0 })
            verify(detail.x > list.x && detail.x < board.x)
            fuzzyCompare(detail.width / list.width, 4 / 3, 0.05)
        }

        function test_retry_data() {
            return [{tag: "lost connection", failure: "ApiException: 网络请求失败 (Status: 0)", registrations: 1},
                    {tag: "server error", failure: "ApiException: 服务器内部错误 (Status: 500)", registrations: 0}]
        }
        function test_retry(data) {
            fixture.reset(true, 2, 1)
            fixture.failPages(data.failure)
            fixture.start()
            const view = open({width: 1280, height: 720})
            const retry = visibleChild(findChild(view, "landscapeLeaderboard"), "leaderboardRetry")
            verify(retry)
            fixture.failPages("")
            mouseClick(retry)
            tryCompare(fixture, "registrations", data.registrations)
            tryVerify(function() { return fixture.browser.remoteError.length === 0 && fixture.browser.remoteModel.count === 2 })
        }
        function test_nicknameDialog_data() {
            return [{tag: "only spaces", input: "   ", error: "Please enter a nickname", saved: "Nickname8"},
                    {tag: "31 letters", input: "abcdefghijklmnopqrstuvwxyzabcde", error: "The nickname can be at most 30 characters long", saved: "Nickname8"},
                    {tag: "30 letters", input: "abcdefghijklmnopqrstuvwxyzabcd", error: "", saved: "abcdefghijklmnopqrstuvwxyzabcd"},
                    {tag: "blanks around", input: "  Mia  ", error: "", saved: "Mia"}]
        }
        function test_nicknameDialog(data) {
            fixture.reset(true, 1, 1)
            fixture.start()
            const view = open({width: 1280, height: 720})
            mouseClick(findChild(findChild(view, "landscapeLeaderboard"), "nicknameButton"))
            const dialog = findChild(view, "nicknameDialog")
            tryCompare(dialog, "opened", true)
            const field = findChild(dialog, "nicknameField")
            compare(field.text, "Nickname8")
            field.text = data.input
            mouseClick(findChild(dialog, "nicknameSave"))
            if (data.error.length > 0) {
                verify(dialog.visible)
                compare(findChild(dialog, "nicknameError").text, data.error)
            } else {
                tryCompare(dialog, "visible", false)
            }
            tryCompare(fixture.browser, "deviceNickname", data.saved)
            dialog.close()
        }

        // Started offline: registration finally failed. The leaderboard says so with a retry;
        // once the server is up, that retry registers and the leaderboard loads.
        function test_offlineStartThenRetryReachesTheLeaderboard_data() { return layouts() }
        function test_offlineStartThenRetryReachesTheLeaderboard(layout) {
            fixture.reset(false, 3, 1)
            fixture.serverDown()
            fixture.start()
            const view = open(layout)
            const panel = findChild(view, layout.tag === "portrait" ? "portraitLeaderboard" : "landscapeLeaderboard")
            tryCompare(panel, "visible", true)
            const retry = findChild(panel, "leaderboardRetry")
            tryVerify(function() { return retry.visible })
            mouseClick(retry)
            tryVerify(function() { return fixture.registrations === 1 })
            tryVerify(function() { return retry.visible }, 1000, "still down: the failure and its retry stay")
            fixture.serverUp()
            mouseClick(retry)
            tryVerify(function() { return fixture.registrations === 2 })
            tryVerify(function() { return fixture.browser.remoteModel.count === 3 })
            compare(fixture.browser.isDeviceRegistered, true)
            compare(retry.visible, false)
        }

        function test_portraitNavigation() {
            fixture.reset(true, 3, 1)
            fixture.addBattlefront("bf", 1, "local", false, 1)
            fixture.start()
            const view = open({width: 480, height: 900})
            compare(view.navigation, 0)
            mouseClick(items(findChild(view, "portraitLeaderboard"), "leaderboardRow")[0])
            compare(view.navigation, 2)
            // The remote detail view asks for the detail itself.
            tryVerify(function() { return fixture.browser.hasRemoteDetail })
            tryVerify(function() { return visibleChild(view, "remoteName") !== null })
            compare(visibleChild(view, "remoteName").text, "Detail")
            mouseClick(visibleChild(view, "remoteBack"))
            compare(view.navigation, 0)
            verify(!fixture.browser.hasSelectedRemote)
            mouseClick(items(findChild(view, "portraitLocalList"), "localCard")[0])
            compare(view.navigation, 1)
            tryVerify(function() { return visibleChild(view, "cardName") !== null })
            compare(visibleChild(view, "cardName").text, "bf")
        }
        function test_portraitRemoteDetailFailure() {
            fixture.reset(true, 2, 1)
            fixture.failDetails(true)
            fixture.start()
            const view = open({width: 480, height: 900})
            mouseClick(items(findChild(view, "portraitLeaderboard"), "leaderboardRow")[0])
            tryVerify(function() { return visibleChild(view, "remoteDetailFailed") !== null })
            wait(100)
            // One request, then the failure stays on screen until the player retries.
            compare(fixture.detailRequests(), 1)
            fixture.failDetails(false)
            mouseClick(visibleChild(view, "remoteDetailRetry"))
            tryVerify(function() { return visibleChild(view, "remoteName") !== null })
            compare(fixture.detailRequests(), 2)
        }
    }
}
