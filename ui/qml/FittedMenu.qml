import QtQuick
import QtQuick.Controls.Basic

// A menu as wide as its longest entry (the style's menus are 200 points wide whatever they
// hold, which cut the entries), kept inside the window with a small margin. In a window too
// short for it (a landscape phone on a small screen) its entries close up; and when it still
// holds more than it shows, a scroll bar stays on its side, so that no entry hides unsaid.
Menu {
    id: menu
    margins: 6

    // Entries at a smaller height, where the style's would not fit the window.
    property bool compact: false
    readonly property int compactEntryHeight: 28

    function widestEntry() {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry !== null) widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }

    // The height the window leaves the menu.
    function room() {
        const window = menu.parent !== null ? menu.parent.Window.window : null
        return window !== null ? window.height - topMargin - bottomMargin : Number.POSITIVE_INFINITY
    }

    // Entries, not separators, take the smaller height when the menu is too tall at theirs.
    function fitEntries() {
        let natural = topPadding + bottomPadding
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry !== null) natural += entry.implicitHeight
        }
        compact = natural > room()
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry === null || entry.text === undefined) continue
            // Undefined gives the entry back its own height.
            entry.height = compact ? Math.min(entry.implicitHeight, compactEntryHeight) : undefined
        }
    }

    // Entries may change between openings (devices come and go): measured as it opens.
    onAboutToShow: {
        width = Math.max(implicitWidth, widestEntry() + leftPadding + rightPadding)
        fitEntries()
    }

    contentItem: ListView {
        id: entries
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: contentHeight > height + 0.5
        // Every entry exists already (the menu's own items): laid out whole, the list knows its
        // true height instead of guessing the hidden entries' from the shown ones.
        cacheBuffer: 100000
        clip: true
        currentIndex: menu.currentIndex
        ScrollBar.vertical: ScrollBar {
            objectName: "menuScrollBar"
            policy: entries.contentHeight > entries.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
    }
}
