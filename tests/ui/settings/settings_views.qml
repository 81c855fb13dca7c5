import QtQuick
import QtQuick.Controls
import QtTest
import Zelvar

// The settings dialog and sheet over the harness's store: which form a window gets, every
// switch stored at once, the reset, the live language switch (right-to-left included, and back
// to the system's language), the keyboard, and both entry points of the application.
Item {
    id: root
    width: 1280
    height: 720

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
    Component {
        id: launcherComponent
        SettingsLauncher {
            settings: harness.settings
            texts: harness.texts
        }
    }

    TestCase {
        id: test
        name: "Settings"
        when: windowShown

        property var launcher: null

        function init() {
            settingsProbe.setSystemLocale("en")
            harness.resetSettings()
            launcher = createTemporaryObject(launcherComponent, root)
        }

        function openOver(w, h, asSheet) {
            root.width = w
            root.height = h
            const view = launcher.show(root, asSheet === true)
            tryCompare(view, "opened", true)
            waitForRendering(root)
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

        // The dialog and the sheet, light and dark.
        function test_texts_readable_in_both_themes_data() { return themes() }
        function test_texts_readable_in_both_themes(data) {
            contrast.setDarkDesktop(data.dark)
            try {
                for (const form of [{w: 1280, h: 720}, {w: 400, h: 800}]) {
                    const view = openOver(form.w, form.h)
                    checkContrast(view.background.parent, view.objectName + " " + form.w + "x" + form.h)
                    // Every switch draws its knob, at the end that tells on from off.
                    const on = findChild(findChild(view.contentItem, "showTimerSwitch"), "switchKnob")
                    const off = findChild(findChild(view.contentItem, "showActionCounterSwitch"), "switchKnob")
                    verify(on.visible && on.width > 0 && off.visible && off.width > 0, "knobs drawn")
                    verify(on.x > off.x, "on and off differ by the knob's place, not by colour alone")
                    view.close()
                    tryCompare(view, "opened", false)
                }
            } finally {
                contrast.setDarkDesktop(false)
            }
        }

        function control(view, name) {
            const found = findChild(view.contentItem, name)
            verify(found !== null, "no " + name)
            return found
        }

        function test_window_size_chooses_the_form_data() {
            return [
                { tag: "1280x720 dialog", w: 1280, h: 720, dialog: true },
                { tag: "400x800 sheet", w: 400, h: 800, dialog: false },
                { tag: "600x600 dialog", w: 600, h: 600, dialog: true },
                { tag: "1024x599 sheet", w: 1024, h: 599, dialog: false },
            ]
        }
        function test_window_size_chooses_the_form(data) {
            const view = openOver(data.w, data.h)
            compare(view.objectName, data.dialog ? "settingsDialog" : "settingsSheet")
            // The width switch lives in the dialog only.
            compare(control(view, "autoAdjustBoardWidthSwitch").visible, data.dialog)
            if (!data.dialog) {
                compare(view.y + view.height, root.height, "the sheet stands on the bottom edge")
                fuzzyCompare(view.height, root.height * (data.w > data.h ? 0.9 : 0.7), 1)
            }
            // The version name, without the build number.
            const version = control(view, "settingsVersion").text
            verify(/\d+\.\d+\.\d+$/.test(version) && version.indexOf("build") < 0, version)
            view.close()
            tryCompare(launcher, "current", null)
        }

        function test_the_game_bar_entry_always_opens_the_sheet() {
            const view = openOver(1280, 720, true)
            compare(view.objectName, "settingsSheet")
        }

        function test_each_switch_reaches_the_store_data() {
            return [
                { tag: "dialog", w: 1280, h: 720,
                  keys: ["showMineCounter", "showTimer", "showActionCounter", "showUnrevealedCounter", "autoAdjustBoardWidth"] },
                { tag: "sheet", w: 400, h: 800,
                  keys: ["showMineCounter", "showTimer", "showActionCounter", "showUnrevealedCounter"] },
            ]
        }
        function test_each_switch_reaches_the_store(data) {
            const view = openOver(data.w, data.h)
            const before = settingsProbe.storedSettings()
            for (let i = 0; i < data.keys.length; ++i) {
                const key = data.keys[i]
                const toggle = control(view, key + "Switch")
                compare(toggle.checked, before[key], key + " shows the stored value")
                mouseClick(toggle)
                tryVerify(function() { return settingsProbe.storedSettings()[key] === !before[key] }, 2000, key + " is stored")
                compare(toggle.checked, !before[key])
                compare(harness.settings[key], !before[key], key + " is published")
            }
            const after = settingsProbe.storedSettings()
            compare(after.languageCode, "")
            compare(after.boardScale, 1.0)
        }

        function test_width_block_follows_the_switch_and_the_window() {
            const view = openOver(1366, 768)
            const block = control(view, "boardWidthBlock")
            compare(block.visible, false)
            mouseClick(control(view, "autoAdjustBoardWidthSwitch"))
            tryCompare(block, "visible", true)
            const slider = control(view, "boardWidthSlider")
            compare(slider.to, 1366)
            compare(slider.value, 1024)
            compare(control(view, "boardWidthLine").text, "Current: 1024px (Range: 400-1366px)")
            mouseClick(control(view, "widthIncreaseButton"))
            tryVerify(function() { return settingsProbe.storedSettings().manualBoardWidth === 1074 })
            mouseClick(control(view, "autoAdjustBoardWidthSwitch"))
            tryCompare(block, "visible", false)
        }

        function test_reset_restores_the_defaults() {
            settingsProbe.storeBoardScale(2.5)
            const view = openOver(1280, 720)
            mouseClick(control(view, "showTimerSwitch"))
            mouseClick(control(view, "showActionCounterSwitch"))
            tryVerify(function() { return settingsProbe.storedSettings().showActionCounter === true })
            mouseClick(control(view, "resetRow"))
            tryVerify(function() { const s = settingsProbe.storedSettings(); return s.showTimer && !s.showActionCounter })
            const s = settingsProbe.storedSettings()
            compare(s.boardScale, 1.0)
            compare(s.showMineCounter, true)
            compare(s.showUnrevealedCounter, true)
            compare(s.autoAdjustBoardWidth, true)
            compare(s.manualBoardWidth, 1024)
            compare(s.languageCode, "")
            compare(control(view, "showTimerSwitch").checked, true)
            compare(control(view, "showActionCounterSwitch").checked, false)
        }

        function chooseLanguage(view, code) {
            const menu = control(view, "languageMenu")
            menu.forceActiveFocus()
            const index = menu.indexOfValue(code)
            verify(index >= 0, "no entry " + code)
            menu.currentIndex = index
            menu.activated(index)
            tryVerify(function() { return settingsProbe.storedSettings().languageCode === code }, 2000, "stored " + code)
        }

        function test_language_list_and_its_first_entry() {
            settingsProbe.setSystemLocale("de")
            const view = openOver(400, 800)
            const menu = control(view, "languageMenu")
            compare(menu.count, 67)
            compare(menu.currentIndex, 0)
            compare(menu.displayText, harness.texts.get("systemLanguage"))
            compare(menu.textAt(2), "العربية (Arabic)")
            compare(menu.textAt(66), "中文（繁體）")
        }

        // The opened list shows every language by its name, the chosen one checked, and the
        // keyboard's highlight where Down takes it; Enter picks the highlighted entry.
        function test_opened_language_list_shows_names_and_the_highlight() {
            const view = openOver(1280, 720)
            const menu = control(view, "languageMenu")
            menu.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryCompare(menu.popup, "opened", true)
            const list = menu.popup.contentItem
            const system = list.itemAtIndex(0)
            verify(system !== null, "the first entry is made")
            compare(system.objectName, "language_system")
            compare(system.text, harness.texts.get("systemLanguage"))
            compare(system.checked, true)
            const arabic = list.itemAtIndex(2)
            compare(arabic.objectName, "language_ar")
            compare(arabic.text, "العربية (Arabic)")
            compare(arabic.checked, false)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(menu.highlightedIndex, 2)
            verify(arabic.highlighted, "the keyboard's entry shows")
            keyClick(Qt.Key_Return)
            tryVerify(function() { return settingsProbe.storedSettings().languageCode === "ar" }, 2000, "stored ar")
            chooseLanguage(view, "")
        }

        function test_language_switches_the_view_at_once() {
            const view = openOver(1280, 720)
            const title = view.header
            compare(title.text, "Settings")
            chooseLanguage(view, "zh_Hant")
            tryVerify(function() { return title.text !== "Settings" })
            compare(title.text, harness.texts.get("settings"))
            compare(control(view, "languageMenu").displayText, "中文（繁體）")
            chooseLanguage(view, "ar")
            tryCompare(control(view, "languageMenu"), "mirrored", true)
            chooseLanguage(view, "")
            compare(title.text, "Settings")
            compare(control(view, "languageMenu").mirrored, false)
        }

        function test_keyboard_tab_space_escape_data() {
            const counters = ["showMineCounterSwitch", "showTimerSwitch", "showActionCounterSwitch",
                              "showUnrevealedCounterSwitch"]
            return [
                { tag: "dialog", w: 1280, h: 720, wanted: counters.concat(["autoAdjustBoardWidthSwitch",
                  "widthDecreaseButton", "boardWidthSlider", "widthIncreaseButton", "resetRow", "languageMenu",
                  "settingsCloseButton"]) },
                { tag: "sheet", w: 400, h: 800, wanted: counters.concat(["resetRow", "languageMenu", "settingsCloseButton"]) },
            ]
        }
        function test_keyboard_tab_space_escape(data) {
            const view = openOver(data.w, data.h)
            if (view.objectName === "settingsDialog") {
                // The width block's controls too.
                mouseClick(control(view, "autoAdjustBoardWidthSwitch"))
                tryCompare(control(view, "boardWidthBlock"), "visible", true)
            }
            const reached = {}
            control(view, "showMineCounterSwitch").forceActiveFocus()
            for (let i = 0; i < 30; ++i) {
                const focused = root.Window.window.activeFocusItem
                if (focused && focused.objectName) reached[focused.objectName] = true
                keyClick(Qt.Key_Tab)
            }
            for (let j = 0; j < data.wanted.length; ++j)
                verify(reached[data.wanted[j]] === true, data.wanted[j] + " is reached by Tab; reached: " + Object.keys(reached))

            const timer = control(view, "showTimerSwitch")
            timer.forceActiveFocus()
            const was = timer.checked
            keyClick(Qt.Key_Space)
            tryVerify(function() { return settingsProbe.storedSettings().showTimer === !was })
            keyClick(Qt.Key_Escape)
            tryCompare(view, "opened", false)
        }

        function test_sheet_closes_with_escape_and_its_cross() {
            let view = openOver(400, 800)
            keyClick(Qt.Key_Escape)
            tryCompare(view, "opened", false)
            view = openOver(400, 800)
            mouseClick(control(view, "settingsCloseButton"))
            tryCompare(view, "opened", false)
        }
    }

    TestCase {
        id: appTest
        name: "SettingsFromTheApp"
        when: windowShown

        property var app: null

        function openApp(w, h, keepSettings) {
            settingsProbe.setSystemLocale("en")
            if (!keepSettings) harness.resetSettings()
            harness.clearBattlefronts()
            harness.newGame(false)
            harness.makeHome()
            root.width = w
            root.height = h
            app = createTemporaryObject(appComponent, root, { portrait: h > w })
            tryCompare(harness.home, "initialized", true)
            waitForRendering(app)
        }
        function home() { return findChild(app, "homePage") }
        function openFromHomeMenu() {
            mouseClick(findChild(home(), "settingsMenuButton"))
            const menu = findChild(home(), "homeMenu")
            tryCompare(menu, "opened", true)
            mouseClick(findChild(menu.contentItem, "menuSettings") || menu.itemAt(3))
            tryCompare(menu, "opened", false)
            tryVerify(function() { return app.settingsLauncher.current !== null && app.settingsLauncher.current.opened })
            return app.settingsLauncher.current
        }
        function chooseLanguage(view, code) {
            const menu = findChild(view.contentItem, "languageMenu")
            const index = menu.indexOfValue(code)
            menu.currentIndex = index
            menu.activated(index)
            tryVerify(function() { return settingsProbe.storedSettings().languageCode === code }, 2000, "stored " + code)
        }

        function test_home_menu_opens_the_form_for_the_window_data() {
            return [{ tag: "1280x720", w: 1280, h: 720, name: "settingsDialog" },
                    { tag: "400x800", w: 400, h: 800, name: "settingsSheet" }]
        }
        function test_home_menu_opens_the_form_for_the_window(data) {
            openApp(data.w, data.h)
            const view = openFromHomeMenu()
            compare(view.objectName, data.name)
            view.close()
        }

        function test_arabic_mirrors_the_home_page_and_changes_its_title() {
            openApp(1280, 720)
            const title = findChild(home(), "homeTitle")
            compare(title.text, "Zelvar")
            compare(home().LayoutMirroring.enabled, false)
            const view = openFromHomeMenu()
            chooseLanguage(view, "ar")
            tryCompare(home().LayoutMirroring, "enabled", true)
            compare(title.text, harness.texts.get("appTitle"))
            verify(title.text !== "Zelvar", "the title is in Arabic: " + title.text)
            const menuButton = findChild(home(), "settingsMenuButton")
            verify(menuButton.mapToItem(home(), 0, 0).x < home().width / 2, "the menu moves to the left edge")
            view.close()
        }

        function test_system_language_follows_the_system_locale() {
            openApp(1280, 720)
            settingsProbe.setSystemLocale("de")
            const title = findChild(home(), "homeTitle")
            const german = harness.texts.get("newBattle")
            const button = findChild(home(), "newBattleButtonBar")
            compare(button.text, german)
            const view = openFromHomeMenu()
            chooseLanguage(view, "ar")
            tryVerify(function() { return button.text !== german })
            compare(title.text, harness.texts.get("appTitle"))
            chooseLanguage(view, "")
            tryCompare(button, "text", german)
            compare(title.text, "Zelvar")
            compare(harness.texts.languageCode, "de")
            compare(findChild(view.contentItem, "languageMenu").currentIndex, 0)
            view.close()
        }

        function test_game_bar_menu_opens_the_sheet_and_the_counters_follow() {
            openApp(1280, 720)
            app.openGame(false, false, "Test front", undefined)
            tryCompare(app, "depth", 2)
            tryCompare(app, "busy", false)
            const page = app.currentItem
            const menuButton = findChild(page, "settingsMenuButton")
            mouseClick(menuButton)
            let menu = null
            for (let i = 0; i < menuButton.data.length; ++i)
                if (menuButton.data[i].itemAt !== undefined) menu = menuButton.data[i]
            verify(menu !== null)
            tryCompare(menu, "opened", true)
            mouseClick(menu.itemAt(menu.count - 1))
            tryVerify(function() { return app.settingsLauncher.current !== null && app.settingsLauncher.current.opened })
            const view = app.settingsLauncher.current
            compare(view.objectName, "settingsSheet")
            const timer = findChild(page, "timerCounter")
            const actions = findChild(page, "actionsCounter")
            compare(timer.visible, true)
            compare(actions.visible, false)
            mouseClick(findChild(view.contentItem, "showTimerSwitch"))
            mouseClick(findChild(view.contentItem, "showActionCounterSwitch"))
            tryCompare(timer, "visible", false)
            tryCompare(actions, "visible", true)
            view.close()
        }

        function test_game_bar_entry_opens_the_sheet() {
            openApp(1280, 720)
            app.openGame(false, false, "Test front", undefined)
            tryCompare(app, "depth", 2)
            tryCompare(app, "busy", false)
            app.currentItem.openSettings()
            tryVerify(function() { return app.settingsLauncher.current !== null && app.settingsLauncher.current.opened })
            compare(app.settingsLauncher.current.objectName, "settingsSheet")
            app.settingsLauncher.current.close()
        }
    }

    // Images for the documentation and the glyph check, only when a directory is given
    // (tests/ui/settings/take_screenshots.sh).
    Component {
        id: namesComponent
        Rectangle {
            color: "white"
            width: 1200
            height: names.implicitHeight + 24
            property var form: null
            Grid {
                id: names
                x: 12; y: 12
                columns: 3
                columnSpacing: 24
                rowSpacing: 4
                Repeater {
                    model: form ? form.languages : []
                    Text {
                        required property var modelData
                        width: 380
                        font.pixelSize: 18
                        text: (modelData.code || "\"\"") + "  " + (modelData.name || harness.texts.get("systemLanguage"))
                    }
                }
            }
        }
    }
    Component { id: formComponent; SettingsForm { holder: harness.settings } }

    TestCase {
        id: shots
        name: "SettingsScreenshots"
        when: windowShown
        readonly property string dir: settingsProbe.screenshotDir()

        function grabWindow(path) {
            waitForRendering(root, 2000)
            wait(300)
            grabImage(root.Window.window.contentItem).save(path)
        }
        function openApp(w, h, keepSettings) {
            settingsProbe.setSystemLocale("en")
            if (!keepSettings) harness.resetSettings()
            harness.clearBattlefronts()
            harness.newGame(false)
            harness.makeHome()
            root.width = w
            root.height = h
            // The page gets this home controller as a value, not a binding to the harness's: the
            // page of the previous shot, destroyed later, detaches its own controller, not this one.
            const app = createTemporaryObject(appComponent, root, { home: harness.home, portrait: h > w,
                                                                    narrow: Math.min(w, h) < 400 })
            tryCompare(harness.home, "initialized", true)
            return app
        }

        function test_screenshots() {
            if (dir.length === 0) skip("no screenshot directory")
            let app = null
            let view = null
            // Both forms in English, on a light and a dark desktop.
            for (const theme of ["", "-dark"]) {
                contrast.setDarkDesktop(theme === "-dark")
                app = openApp(1280, 720)
                view = app.settingsLauncher.show(app, false)
                tryCompare(view, "opened", true)
                grabWindow(dir + "/settings-dialog" + theme + ".png")
                findChild(view.contentItem, "autoAdjustBoardWidthSwitch").toggle()
                findChild(view.contentItem, "autoAdjustBoardWidthSwitch").toggled()
                tryCompare(findChild(view.contentItem, "boardWidthBlock"), "visible", true)
                view.contentItem.children[1].contentItem.contentY = 400
                grabWindow(dir + "/settings-dialog-width" + theme + ".png")
                view.close()
                app.destroy()
                app = openApp(400, 800)
                view = app.settingsLauncher.show(app, false)
                tryCompare(view, "opened", true)
                grabWindow(dir + "/settings-sheet" + theme + ".png")
                view.close()
                app.destroy()
            }
            contrast.setDarkDesktop(false)

            // The shown names of all 67 choices.
            root.width = 1280
            root.height = 800
            const form = createTemporaryObject(formComponent, root)
            const names = createTemporaryObject(namesComponent, root, { form: form })
            waitForRendering(names, 2000)
            grabImage(names).save(dir + "/settings-language-names.png")
            names.destroy()

            // The home page's app bar and the settings sheet in the scripts to check.
            const codes = ["ar", "iw", "fa", "hi", "th", "ka", "hy", "zh", "zh_Hant", "ja", "ko"]
            for (let i = 0; i < codes.length; ++i) {
                app = openApp(1280, 720)
                harness.settings.setBoardScale(1.0)
                const f = createTemporaryObject(formComponent, root)
                f.updateSetting("languageCode", codes[i])
                tryVerify(function() { return harness.texts.languageCode === codes[i] || codes[i] === "iw" })
                const bar = findChild(app, "homeAppBar")
                waitForRendering(bar, 2000)
                wait(200)
                grabImage(bar).save(dir + "/appbar-" + codes[i] + ".png")
                app.destroy()
                app = openApp(400, 800, true)
                view = app.settingsLauncher.show(app, false)
                tryCompare(view, "opened", true)
                grabWindow(dir + "/sheet-" + codes[i] + ".png")
                view.close()
                app.destroy()
            }
            harness.resetSettings()
        }
    }
}
