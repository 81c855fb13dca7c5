import QtQuick

// Keeps the row that holds the keyboard's focus (the row itself or a button in it) in sight in
// its list: Tab may land on a row that is scrolled out of view.
Connections {
    required property ListView listView
    target: listView.Window.window
    function onActiveFocusItemChanged() {
        for (let item = listView.Window.activeFocusItem; item; item = item.parent) {
            if (item.parent !== listView.contentItem) continue
            const i = listView.indexAt(item.x + 1, item.y + 1)
            if (i >= 0) listView.positionViewAtIndex(i, ListView.Contain)
            return
        }
    }
}
