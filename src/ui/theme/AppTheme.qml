pragma Singleton
import QtQuick

// The application's single light theme: colours, type scale and shapes.
QtObject {
    readonly property QtObject light: QtObject {
        readonly property color primary: "#1B5E9C"
        readonly property color primaryText: "#FFFFFF"
        readonly property color secondary: "#2E7D52"
        readonly property color secondaryText: "#FFFFFF"
        readonly property color error: "#B3261E"
        readonly property color errorText: "#FFFFFF"
        readonly property color errorContainer: "#F9DEDC"
        readonly property color outline: "#C4CAD4"
        readonly property color surfaceText: "#1A1C1E"
        readonly property color surfaceVariantText: "#44474E"
        readonly property color hint: "#8B9099"
        readonly property color background: "#F7F8FA"
        readonly property color surface: "#FFFFFF"
        readonly property color inputFill: "#EEF1F5"
        readonly property color snackbar: "#1A1C1E"
        readonly property color snackbarText: "#FFFFFF"
        readonly property color amber: "#B26A00"
        // The selected destination's indicator of the navigation bar.
        readonly property color indicator: "#D6E4F3"

        readonly property string fontFamily: "Roboto"
        readonly property int displayLarge: 32
        readonly property int displayMedium: 28
        readonly property int headlineMedium: 24
        readonly property int titleLarge: 20
        readonly property int titleMedium: 18
        readonly property int titleSmall: 16
        readonly property int bodyLarge: 16
        readonly property int bodyMedium: 14
        readonly property int bodySmall: 12
        readonly property int labelLarge: 14
        readonly property int labelSmall: 12

        readonly property int radius: 10
        // The keyboard focus ring around buttons, navigation items and choices.
        readonly property color focusRing: "#1B5E9C"
        readonly property int focusRingWidth: 2
        readonly property int outlinedButtonHeight: 52
    }

    readonly property string iconFont: "Material Icons"
    // Material Icons code points of the glyphs the application uses.
    readonly property var icons: ({
        "add": "\ue145",
        "archive": "\ue149",
        "bar_chart": "\ue26b",
        "arrow_back": "\ue5c4",
        "arrow_upward": "\ue5d8",
        "business": "\ue0af",
        "calendar_today": "\ue935",
        "category": "\ue574",
        "check": "\ue5ca",
        "check_circle": "\ue86c",
        "chevron_left": "\ue5cb",
        "chevron_right": "\ue5cc",
        "close": "\ue5cd",
        "content_copy": "\ue14d",
        "delete": "\ue872",
        "description": "\ue873",
        "edit": "\ue3c9",
        "error": "\ue000",
        "error_outline": "\ue001",
        "expand_more": "\ue5cf",
        "folder": "\ue2c7",
        "history": "\ue889",
        "inbox": "\ue156",
        "inventory_2": "\ue1a1",
        "more_vert": "\ue5d4",
        "note_add": "\ue89c",
        "people": "\ue7fb",
        "person": "\ue7fd",
        "radio_button_checked": "\ue837",
        "radio_button_unchecked": "\ue836",
        "receipt_long": "\uef6e",
        "refresh": "\ue5d5",
        "save": "\ue161",
        "science": "\uea4b",
        "search": "\ue8b6",
        "settings": "\ue8b8",
        "share": "\ue80d",
        "upload": "\uf09b",
        "verified": "\uef76",
        "verified_user": "\ue8e8",
        "warning": "\ue002",
        // Issuing screen, notes list and note detail.
        "check_circle": "\ue86c",
        "code": "\ue86f",
        "info": "\ue88e",
        "picture_as_pdf": "\ue415",
        "cancel": "\ue5c9",
        "pending": "\uef64",
        "content_copy": "\ue14d",
        "find_replace": "\ue881",
        "event_note": "\ue616",
        // Sync with the national system.
        "sync": "\ue627",
        // Sending by e-mail.
        "mail": "\ue158",
        "send": "\ue163",
        "schedule": "\ue8b5"
    })
}
