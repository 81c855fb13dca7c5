pragma Singleton
import QtQuick
import QtQuick.Controls.Material
import Zelvar

// The colours of every screen, by role, in a light and a dark form; pages name roles, never
// colours. The light forms are the design's colours; the dark ones follow the system's dark
// setting (ThemeMode, the same choice as the window's `appTheme`).
//
// With a dark form: the surfaces (page, app bar, cards, rows, insets, fields, the game page and
// its bar), the texts, borders and dividers, the selected rows and the marks' neutral tint.
// The same in both: the state colours of marks (red delete, amber lock, green sync, blue
// replay, ...), the rank colours, the counters, the board (its own painter follows the theme for
// its frame only) and the cooling mask. A coloured text keeps its hue and is made darker or
// lighter only as far as its background needs for contrast (`readable`).
QtObject {
    id: theme
    readonly property bool dark: ThemeMode.dark
    readonly property int materialTheme: dark ? Material.Dark : Material.Light

    // Surfaces.
    readonly property color window: dark ? "#121212" : "#FAFAFA"
    readonly property color appBar: dark ? "#1E1E1E" : "#FAFAFA"
    readonly property color card: dark ? "#1E1E1E" : "#FFFFFF"
    readonly property color cardBorder: dark ? "#3A3A3A" : "#E0E0E0"
    readonly property color row: dark ? "#262626" : "#FFFFFF"
    readonly property color rowBorder: dark ? "#3A3A3A" : "#EEEEEE"
    readonly property color inset: dark ? "#2A2A2A" : "#FAFAFA"
    readonly property color field: dark ? "#2C2C2C" : "#F5F5F5"
    readonly property color fieldHover: dark ? "#1C3550" : "#E3F2FD"
    readonly property color fieldBorder: dark ? "#2F5B85" : "#BBDEFB"
    readonly property color fieldBorderHover: dark ? "#64B5F6" : "#42A5F5"
    readonly property color selectedRow: dark ? "#1C3550" : "#E3F2FD"
    readonly property color participatedRow: dark ? "#1E3B22" : "#E8F5E9"
    readonly property color dialog: dark ? "#2A2A2A" : "#FFFFFF"
    readonly property color gamePage: dark ? "#303030" : "#E0E0E0"
    readonly property color gameBar: dark ? "#1E1E1E" : "#EEEEEE"
    readonly property color divider: dark ? "#1FFFFFFF" : "#1F000000"
    readonly property color handle: dark ? "#5C5C5C" : "#BDBDBD"
    readonly property color shadow: "#33000000"
    readonly property color clear: "transparent"
    // Behind the board's own images (the black mine, the flag) where the surface is dark.
    readonly property color imageGround: dark ? "#D6D6D6" : "transparent"
    readonly property color veil: "#33000000"
    // Behind a modal dialog: the page darkened in both themes (the style's own veil turns a
    // dark page light grey).
    readonly property color scrim: dark ? "#99000000" : "#99303030"
    readonly property color button: dark ? "#2C2C2C" : "#FFFFFF"
    readonly property color buttonDown: dark ? "#3A3A3A" : "#D6D6D6"

    // Texts.
    readonly property color text: dark ? "#FFFFFF" : "#212121"
    readonly property color textSecondary: dark ? "#D0D0D0" : "#424242"
    readonly property color textHint: dark ? "#A8A8A8" : "#616161"
    readonly property color accentText: dark ? "#64B5F6" : "#1565C0"
    readonly property color dangerText: dark ? "#EF9A9A" : "#C62828"
    readonly property color successText: dark ? "#81C784" : "#2E7D32"
    readonly property color warningText: dark ? "#FFB74D" : "#E65100"

    // The primary action (the start buttons, highlighted dialog buttons).
    readonly property color primary: "#1976D2"
    readonly property color primaryDown: "#1565C0"
    readonly property color textOnPrimary: "#FFFFFF"
    readonly property color focus: dark ? "#90CAF9" : "#1565C0"

    // Marks: the neutral tint follows the theme, the state colours do not.
    readonly property color mark: dark ? "#E0E0E0" : "#424242"
    readonly property color markDisabled: dark ? "#616161" : "#BDBDBD"
    readonly property color markFaint: dark ? "#757575" : "#9E9E9E"
    readonly property color blue: "#2196F3"
    readonly property color blueLight: "#42A5F5"
    readonly property color blueDark: "#1976D2"
    readonly property color red: "#F44336"
    readonly property color green: "#4CAF50"
    readonly property color greenDark: "#388E3C"
    readonly property color amber: "#FFA000"
    readonly property color orange: "#FF9800"
    readonly property color orangeLight: "#FFA726"
    readonly property color yellow: "#FBC02D"
    readonly property color purple: "#7B1FA2"
    readonly property color indigo: "#3F51B5"
    readonly property color grey: "#9E9E9E"
    readonly property color greyDark: "#757575"
    readonly property color confirm: "#1E88E5"

    // Message bars: the neutral one and the state colours by name.
    readonly property color message: "#323232"
    readonly property var messageColours: ({ red: red, green: green, orange: orange })

    // The keys help drawn over the board.
    readonly property color helpPanel: "#E6616161"

    // Chips and badges: the tint at 25/255 over the card.
    function chip(tint) { return Qt.tint(card, Qt.rgba(tint.r, tint.g, tint.b, 25 / 255)) }
    // A switch's track while on: the tint at half strength over the card.
    function track(tint) { return Qt.tint(card, Qt.rgba(tint.r, tint.g, tint.b, 0.5)) }
    // A coloured text on a background: its hue, as dark or light as the background needs (a
    // little past 4.5:1, so that rounding to whole colour steps keeps it there).
    function readable(colour, background) { return ThemeMode.readable(colour, background, 4.6) }
    // White text on a coloured ground when it reads well, else black.
    function onColour(background) {
        return ThemeMode.contrast("#FFFFFF", background) >= 4.5 ? "#FFFFFF" : "#000000"
    }

    // The seven-segment counters: lit, unlit and background, the same in both themes.
    readonly property var counterLevel: ({ lit: "#00FF00", unlit: "#002200", background: "#001100" })
    readonly property var counterMines: ({ lit: "#FFFF00", unlit: "#333300", background: "#222200" })
    readonly property var counterTimer: ({ lit: "#FF0000", unlit: "#440000", background: "#220000" })
    readonly property var counterActions: ({ lit: "#2196F3", unlit: "#071F33", background: "#000022" })
    readonly property var counterUnrevealed: ({ lit: "#AA66FF", unlit: "#1A0044", background: "#0D0022" })
    readonly property color counterButtonDisabled: "#E0E0E0"
}
