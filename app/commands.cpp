/*
 * Holds the program's command tables (menus, shortcut keys, remote-controller keys, toolbar) and
 * turns them into Qt menus, key lookups, a help page and command names. The numeric command id
 * ties them together: a menu action carries it as data, a key lookup returns it, and LoadString
 * gives its prompt and tip. Menus are flat lists of rows in which a pop-up row opens a level and
 * an end row closes it, so one recursive walk builds any depth. The key text in a menu row is for
 * display, while key presses are resolved from the accelerator table, so a changed key has to be
 * changed in both. The tables are constant and handed out as spans, so no state is shared between
 * calls.
 */
#include "app/commands.h"

#include "model/common/helpers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <array>
#include <utility>

namespace
{
// Separator and end rows carry a null text, so a loop over the rows has to look at the id or the
// text before it converts the text.
constexpr SMenuRow kSep{kMenuSeparator, nullptr};
// Each pop-up row needs exactly one end row. With one missing, the next top-level menu would be
// nested inside the current one; with one too many, BuildMenuBar would stop there and drop the
// menus that follow.
constexpr SMenuRow kEnd{kMenuEnd, nullptr};
// Keeps the pointer and not a copy, which is fine for the string literals of these tables. The
// text is read as UTF-8 later.
constexpr SMenuRow Pop(const char* text)
{
    return {kMenuPopup, text};
}

// The menu bar without a book. Its rows are separate from those of the book menu even where the id
// is the same: 33012 shows Alt+F5 there and no key here. A change to a shared command therefore
// has to be made in both tables.
constexpr SMenuRow kNoBookMenu[] = {
    Pop("&File"),
    {57600, "&New...\tCtrl+N"},
    {32790, "Open &Book..."},
    {57601, "&Open File...\tCtrl+O"},
    kSep,
    {57616, "Recent File"},
    kSep,
    {57665, "E&xit"},
    kEnd,
    Pop("&View"),
    {59392, "&Toolbar"},
    {59393, "&Status Bar"},
    kEnd,
    Pop("Settin&gs"),
    {33012, "Automatically Advance &SMIL"},
    {33269, "&Automark Imported Audio"},
    {33261, "Use &Notification Sounds"},
    {33013, "Automat&ically Synchronize audio to SMIL and NCX\tShift+F5"},
    {33014, "&Divide imported text and HTML to sentence level"},
    {33266, "Auto Sa&ve..."},
    {33265, "Default &Wave Format..."},
    {33264, "Sh&uttle..."},
    {33263, "Default &Metadata..."},
    {33262, "Set Sp&eech..."},
    {33268, "Allow &TTS Playback"},
    {33016, "Sc&roll Text to Top"},
    {33201, "Self V&oicing"},
    kEnd,
    Pop("&Help"),
    {32789, "&Help Topics..."},
    {32799, "Check for &Updates..."},
    {57664, "&About Voxtrel..."},
    kEnd,
};

// Besides the menu bar, this table feeds MenuHelpHtml and is the first one CommandName searches,
// so row order matters where an id is repeated. 32961 stands under Book Marks and again under
// Navigate; the name taken from the table is the earlier one, "Book Mark List...".
constexpr SMenuRow kBookMenu[] = {
    Pop("&File"),
    {57600, "&New...\tCtrl+N"},
    {32790, "Open &Book..."},
    {57601, "&Open File...\tCtrl+O"},
    {57602, "&Close"},
    {57603, "&Save\tCtrl+S"},
    kSep,
    {57616, "Recent File"},
    kSep,
    {57665, "E&xit"},
    kEnd,
    Pop("&Edit"),
    {57643, "&Undo\tCtrl+Z"},
    kSep,
    {57635, "Cu&t\tCtrl+X"},
    {57634, "&Copy\tCtrl+C"},
    {57637, "&Paste\tCtrl+V"},
    {57636, "&Find Text...\tCtrl+F"},
    kSep,
    {32999, "Te&xt label..."},
    {33204, "Page &Info\tCtrl+Shift+P"},
    kSep,
    {57642, "Select A&ll\tCtrl+A"},
    {32980, "Start Selection\t&["},
    {32989, "End Selection\t&]"},
    {32982, "Clear &Selection\tCtrl+Shift+C"},
    {32983, "Sa&ve Selection"},
    {32984, "S&et Selection as Title\tCtrl+Shift+T"},
    {32985, "SetSelection as &Author\tCtrl+Shift+A"},
    {32992, "Set Selection as &Heading\tCtrl+H"},
    {32993, "Set Selectio&n as Clip"},
    {33207, "Set Selection as Page Num&ber\tCtrl+Shift+N"},
    kSep,
    {32994, "Clea&r TitleAudio"},
    {32995, "Clear Author Au&dio"},
    {32996, "Clear Headin&g Audio"},
    kSep,
    {32998, "MergeFor&ward"},
    {32997, "Merge Bac&k"},
    kSep,
    {32786, "&Meta Data..."},
    {33203, "Pr&operties..."},
    kEnd,
    Pop("&Shift"),
    {32083, "&AudioBack\tCTRL+Backspace"},
    {33084, "Audio &Forward\tCtrl+Enter"},
    kSep,
    {33081, "Audio &Start\t{"},
    {33082, "Audio &End\t}"},
    kSep,
    {33085, "&Nav Point Up\tCtrl+<"},
    {33086, "Nav &Point Down\tCtrl+>"},
    kEnd,
    Pop("&Book Marks"),
    {33001, "&Set Book Mark"},
    {33002, "&Clear Book Mark"},
    {32961, "&Book Mark List..."},
    kEnd,
    Pop("&Insert"),
    {32792, "&Audio file"},
    // The marks a narrator makes while recording, listed here so that the menu and screen readers name them
    // with their keys (the toolbar shows them only behind its overflow button on a narrow window).
    kSep,
    {32932, "Start Level &1\tCtrl+1"},
    {32933, "Start Level &2\tCtrl+2"},
    {32934, "Start Level &3\tCtrl+3"},
    {32935, "Start Level &4\tCtrl+4"},
    {32936, "Start Level &5\tCtrl+5"},
    {32937, "Start Level &6\tCtrl+6"},
    {32938, "Start &Paragraph\tCtrl+`"},
    {32939, "Start &Special"},
    {32940, "Start Pa&ge\tCtrl+P"},
    kEnd,
    Pop("&View"),
    {32803, "A&udio\tCtrl+U"},
    {32806, "&Braille\tCtrl+B"},
    {32808, "&Contents\tCtrl+Y"},
    {32805, "&Edit Source\tCtrl+E"},
    {32809, "Nav &Lists\tCtrl+I"},
    {32804, "&Text\tCtrl+T"},
    {32807, "&Wave View\tCtrl+W"},
    {32810, "&Select Text"},
    {32801, "&Font..."},
    {59392, "T&oolbar"},
    {59393, "St&atus Bar"},
    kEnd,
    Pop("&Navigate"),
    {32954, "&Prior\tShift+F8"},
    {32955, "&Next\tF8"},
    {32956, "Level &Down\tCtrl+F8"},
    {32957, "Level &Up\tCtrl+Shift+F8"},
    kSep,
    {32958, "P&revious page\tPAGE_UP"},
    {32959, "N&ext Page\tPAGE_DOWN"},
    {32960, "&Goto Page\tG"},
    kSep,
    {32962, "Next &Mark\tCtrl+PAGE_DOWN"},
    {32963, "Pr&ior Mark\tCtrl+PAGE_UP"},
    {32961, "Go &To Book Mark..."},
    kEnd,
    Pop("&Audio"),
    {33102, "P&lay\tF5"},
    {33101, "&Stop\tF4"},
    {33163, "&Title\tF7"},
    {33164, "&Author\tShift+F7"},
    {33159, "&Record\tF6"},
    {33162, "&Insert Silence\tCtrl+/"},
    kSep,
    {33151, "Re&wind\tF9"},
    {33152, "&Fast-forward\tF10"},
    {33151, "Scrub &Back\tCtrl+F9"},
    {33152, "Scrub Forwar&d\tCtrl+F10"},
    kSep,
    {32964, "Prior P&hrase\tF11"},
    {32967, "Ne&xt Phrase\tF12"},
    kSep,
    {33168, "&Goto Time\tShift+Ctrl+G"},
    kSep,
    {33111, "&Volume Down\tShift+F2"},
    {33112, "Volume &Up\tF2"},
    {33130, "D&efault Volume\tCtrl+F2"},
    kSep,
    {33109, "SlowDow&n Audio\tShift+F3"},
    {33110, "Speed Up Audi&o\tF3"},
    {33131, "Default S&peed\tCtrl+F3"},
    kSep,
    {33160, "Show &Meter\tAlt+M"},
    kEnd,
    Pop("Settin&gs"),
    {33012, "Automatically &Advance SMIL\tAlt+F5"},
    {33269, "Automark &Imported Audio"},
    {33261, "Use &Notification Sounds"},
    {33013, "Automatically &Synchronize audio to SMIL and NCX\tShift+F5"},
    {33014, "&Divide imported text and HTML to sentence level"},
    {33260, "&Lock Book\tAlt+Ctrl+L"},
    {33266, "Auto Sa&ve..."},
    {33265, "Default &Wave Format..."},
    {33264, "Sh&uttle..."},
    {33263, "Default &Metadata..."},
    {33262, "Set Sp&eech..."},
    {33268, "Allow &TTS Playback"},
    {33016, "Sc&roll Text to Top"},
    {33201, "Self V&oicing"},
    kEnd,
    Pop("&Tools"),
    Pop("&Validation Tools"),
    {33421, "&ZedVal"},
    {33422, "&NlsVal"},
    kEnd,
    kSep,
    {32924, "&Build Distribution Copy..."},
    {32926, "&Markup Using Audio Marks"},
    {33423, "&Tighten Audio Clip Times"},
    {32928, "&Associate Navigation Headings with Content"},
    {32920, "&Generate Audio from Text"},
    kEnd,
    Pop("&Window"),
    {57650, "&Cascade"},
    {57651, "&Tile"},
    {33200, "&Restore Default Layout"},
    kEnd,
    Pop("&Help"),
    {32789, "&Help Topics..."},
    {32797, "A&bout the Book..."},
    {32799, "Check for &Updates..."},
    {57664, "&About Voxtrel..."},
    kEnd,
};

// A context menu is a single pop-up whose first row is the title. The two separators in a row show
// as one line, because QMenu collapses neighbouring separators by default.
constexpr SMenuRow kAudioContext[] = {
    Pop("Audio Context"),
    {57635, "Cu&t\tCtrl+X"},
    {57634, "&Copy\tCtrl+C"},
    {57637, "&Paste\tCtrl+V"},
    kSep,
    kSep,
    {32980, "Start Selection\t&["},
    {32989, "End Selection\t&]"},
    {32982, "Clear &Selection"},
    {32983, "S&ave Selection"},
    kSep,
    {33081, "A&udio Start\t{"},
    {33082, "Audio &End\t}"},
    kSep,
    {33002, "Clear &Mark"},
    {33001, "Set Ma&rk"},
    {33003, "Add &Note"},
    kEnd,
};

constexpr SMenuRow kWaveContext[] = {
    Pop("Wave Context"),
    {57635, "Cu&t\tCtrl+X"},
    {57634, "&Copy\tCtrl+C"},
    {57637, "&Paste\tCtrl+V"},
    kSep,
    {32984, "&Set Selection as Title\tCTTRL+SHIFT+T"},
    {32985, "SetSelection as &Author\tCTRL+SHIFT+A"},
    {32992, "Set selection as &Heading\tCTRL+H"},
    {32993, "S&et selection as clip"},
    kSep,
    {57642, "Se&lect All"},
    {32982, "Clea&r Selection"},
    kEnd,
};

constexpr SMenuRow kTextContext[] = {
    Pop("Text Context"), {33002, "Clear &Mark"}, {33001, "Set Ma&rk"}, {33003, "Add &Note"}, kEnd,
};

// Labels belong to the row, not to the id: 32932 reads "New nav point" here and "Start Level 1" in
// the book menu. Both rows send the same command and show the same status tip.
constexpr SMenuRow kNavContext[] = {
    Pop("Nav Context"),
    {32999, "&Edit..."},
    {32992, "&Set Heading Audio\tCTRL+H"},
    {32996, "&Clear Heading Audio"},
    kSep,
    {32932, "&New nav point"},
    {33085, "Nav &Point Up"},
    {33086, "Nav Point &Down"},
    {32998, "&MergeForward"},
    {32997, "Merge &Back"},
    kSep,
    {57635, "C&ut\tCtrl+X"},
    {57634, "C&opy\tCtrl+C"},
    {57637, "P&aste\tCtrl+V"},
    kSep,
    {33081, "Audio S&tart\t{"},
    {33082, "Aud&io End\t}"},
    kEnd,
};

constexpr SMenuRow kCodeContext[] = {
    Pop("Code View Context"),
    {57643, "&Undo\tCTRL+Z"},
    kSep,
    {57635, "Cu&t\tCTRL+X"},
    {57634, "&Copy\tCTRL+C"},
    {57637, "&Paste\tCTRL+V"},
    kSep,
    {57636, "&Find Text\tCTRL+F"},
    {33202, "&Go to line"},
    kEnd,
};

// Sends 33202, the id that the code menu shows as "Go to line"; the other label does not make it a
// separate command.
constexpr SMenuRow kZedvalContext[] = {
    Pop("Zedval Context"),
    {33202, "&Go to Code"},
    kEnd,
};

// Each constant is the complete set of modifiers that must be held, since MatchAccelerator
// compares for equality. Only Ctrl, Shift and Alt may appear: the lookup strips all other
// modifiers, so an entry that contained one could never match.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// Searched from the top, so the order decides between equal entries. Punctuation must be listed by
// its unshifted key, as UnshiftedKey converts the pressed key before the search; an entry for
// Key_BraceLeft would never be found. A new entry also takes its key off the system menu of the
// child frames, which ask MatchAccelerator: Ctrl+W is listed and no longer closes a frame there,
// while Ctrl+F4 is not listed and still does.
constexpr SAccel kAccelerators[] = {
    {Qt::Key_Escape, kNone, 33103},
    {Qt::Key_Space, kCtrl, 32930},
    {Qt::Key_Space, kShift, 33161},
    {Qt::Key_BracketLeft, kNone, 32980},
    {Qt::Key_BracketRight, kNone, 32989},
    {Qt::Key_BracketLeft, kCtrlShift, 33081},
    {Qt::Key_BracketRight, kCtrlShift, 33082},
    {Qt::Key_QuoteLeft, kCtrl, 32938},
    {Qt::Key_Comma, kCtrl, 33085},
    {Qt::Key_Period, kCtrl, 33086},
    {Qt::Key_Slash, kCtrl, 33162},
    {Qt::Key_1, kCtrl, 32932},
    {Qt::Key_2, kCtrl, 32933},
    {Qt::Key_3, kCtrl, 32934},
    {Qt::Key_4, kCtrl, 32935},
    {Qt::Key_5, kCtrl, 32936},
    {Qt::Key_6, kCtrl, 32937},
    {Qt::Key_A, kCtrl, 57642},
    {Qt::Key_A, kCtrlShift, 32985},
    {Qt::Key_B, kCtrl, 32806},
    {Qt::Key_C, kCtrl, 57634},
    {Qt::Key_C, kCtrlShift, 32982},
    {Qt::Key_E, kCtrl, 32805},
    {Qt::Key_F, kCtrl, 57636},
    {Qt::Key_G, kCtrl, 32960},
    {Qt::Key_G, kCtrlShift, 33168},
    {Qt::Key_H, kCtrl, 32992},
    {Qt::Key_I, kCtrl, 32809},
    {Qt::Key_L, kCtrlAlt, 33260},
    {Qt::Key_M, kCtrl, 32786},
    {Qt::Key_M, kAlt, 33160},
    {Qt::Key_N, kCtrl, 57600},
    {Qt::Key_N, kCtrlShift, 33207},
    {Qt::Key_O, kCtrl, 57601},
    // Listed twice: the first entry wins, so Ctrl+P starts a page and never prints.
    {Qt::Key_P, kCtrl, 32940},
    {Qt::Key_P, kCtrl, 57607},
    {Qt::Key_P, kCtrlShift, 33204},
    {Qt::Key_S, kCtrl, 57603},
    {Qt::Key_T, kCtrl, 32804},
    {Qt::Key_T, kCtrlShift, 32984},
    {Qt::Key_U, kCtrl, 32803},
    {Qt::Key_V, kCtrl, 57637},
    {Qt::Key_W, kCtrl, 32807},
    {Qt::Key_Y, kCtrl, 32808},
    {Qt::Key_X, kCtrl, 57635},
    {Qt::Key_Z, kCtrl, 57643},
    {Qt::Key_Delete, kNone, 57635},
    {Qt::Key_Delete, kCtrl, 57635},
    {Qt::Key_Home, kCtrlShift, 33118},
    {Qt::Key_End, kCtrlShift, 33119},
    {Qt::Key_F1, kNone, 32789},
    {Qt::Key_F2, kNone, 33112},
    {Qt::Key_F2, kShift, 33111},
    {Qt::Key_F2, kCtrl, 33130},
    {Qt::Key_F3, kNone, 33110},
    {Qt::Key_F3, kShift, 33109},
    {Qt::Key_F3, kCtrl, 33131},
    {Qt::Key_F4, kNone, 33103},
    {Qt::Key_F5, kCtrl, 33011},
    {Qt::Key_F5, kAlt, 33012},
    {Qt::Key_F5, kShift, 33013},
    {Qt::Key_F5, kNone, 33102},
    {Qt::Key_F6, kNone, 33159},
    {Qt::Key_F6, kShift, 33167},
    {Qt::Key_F7, kNone, 33163},
    {Qt::Key_F7, kShift, 33164},
    {Qt::Key_F8, kNone, 32955},
    {Qt::Key_F8, kShift, 32954},
    {Qt::Key_F8, kCtrl, 32956},
    {Qt::Key_F8, kCtrlShift, 32957},
    {Qt::Key_F9, kNone, 33151},
    {Qt::Key_F9, kShift, 33157},
    {Qt::Key_F9, kCtrl, 33153},
    {Qt::Key_F9, kCtrlShift, 33155},
    {Qt::Key_F10, kNone, 33152},
    {Qt::Key_F10, kShift, 33158},
    {Qt::Key_F10, kCtrl, 33154},
    {Qt::Key_F10, kCtrlShift, 33156},
    {Qt::Key_F11, kNone, 33121},
    {Qt::Key_F11, kCtrl, 33122},
    {Qt::Key_F11, kAlt, 33123},
    {Qt::Key_F12, kNone, 33124},
    {Qt::Key_F12, kCtrl, 33125},
    {Qt::Key_F12, kAlt, 33126},
    {Qt::Key_Insert, kCtrl, 57634},
    {Qt::Key_Insert, kShift, 57637},
    {Qt::Key_Up, kCtrl, 32965},
    {Qt::Key_Up, kAlt, 32966},
    {Qt::Key_Up, kCtrlShift, 32971},
    {Qt::Key_Down, kCtrl, 32968},
    {Qt::Key_Down, kAlt, 32969},
    {Qt::Key_Down, kCtrlShift, 32970},
    {Qt::Key_Left, kCtrl, 33153},
    {Qt::Key_Right, kCtrl, 33154},
    {Qt::Key_PageDown, kCtrl, 32962},
    {Qt::Key_PageUp, kCtrl, 32963},
};

// Remote-controller and shuttle keys: the key code and the command it sends.
constexpr std::pair<int, int> kRemoteKeys[] = {
    {256, 33102},                                           // Play
    {258, 33103},                                           // Stop
    {260, 33151},                                           // Skip Back
    {262, 33152},                                           // Skip Forward
    {264, 33159},                                           // Record Over
    {282, 32932},                                           // Start Level 1
    {348, 32957},                                           // Level Up
    {350, 32956},                                           // Level Down
    {352, 32954},                                           // Prior Nav Point
    {354, 32955},                                           // Next Nav Point
    {512, 33153}, {514, 33153}, {516, 33153}, {520, 33153}, // scrub back
    {528, 33154}, {530, 33154}, {532, 33154}, {536, 33154}, // scrub forward
    {544, 33151},                                           // Skip Back
    {560, 33152},                                           // Skip Forward
};

// Command ids in the order of the buttons, with 0 between the groups. No command can have the id
// 0, because ActionCommand and both key lookups use it to say "no command".
constexpr int kToolbar[] = {32790, 0,     33103, 0,     33102, 33159, 33167, 0,     32954, 32955, 32957,
                            32956, 0,     32958, 32959, 32960, 0,     32965, 32968, 0,     32932, 32933,
                            32934, 32935, 32936, 32937, 0,     32938, 32939, 32940, 0,     32797};

// The key a punctuation key gives with Shift on a US keyboard, so the same physical key matches however
// the layout shifts it. Other keys map to themselves.
int UnshiftedKey(int key)
{
    // Only the key is changed; Shift stays among the modifiers, so the table entry has to name it.
    // Ctrl+Shift+[ arrives on a US keyboard as Key_BraceLeft, becomes Key_BracketLeft, and matches
    // the Ctrl+Shift entry for 33081.
    switch (key)
    {
    case Qt::Key_BraceLeft:
        return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight:
        return Qt::Key_BracketRight;
    case Qt::Key_Less:
        return Qt::Key_Comma;
    case Qt::Key_Greater:
        return Qt::Key_Period;
    case Qt::Key_Question:
        return Qt::Key_Slash;
    case Qt::Key_AsciiTilde:
        return Qt::Key_QuoteLeft;
    default:
        return key;
    }
}

// A menu row's action. The text after a tab is the key that runs the command: it becomes the action's
// shortcut, which the menu shows and a screen reader says apart from the name. It is shown only, never
// taken from the keyboard (the frame's key table runs the commands). A key part with a mnemonic ("&[")
// stays in the text, so that the letter still works in the open menu.
QAction* AddRowAction(QMenu& menu, const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    // A row without a tab, such as "&Close", has no key to show and becomes a plain action.
    if (tab < 0)
        return menu.addAction(text);
    const QString name = text.left(tab);
    const QString key = text.mid(tab + 1);
    // "Start Selection\t&[" becomes the text "Start Selection &[" and gets no shortcut. As a
    // shortcut the ampersand would lose its meaning as a mnemonic.
    if (key.contains(QLatin1Char('&')))
        return menu.addAction(name + QLatin1Char(' ') + key);
    QAction* action = menu.addAction(name);
    // The table's page keys have names of their own; the shortcut takes the toolkit's names for them.
    QString portable = key;
    // "Ctrl+PAGE_DOWN" becomes "Ctrl+PgDown", which QKeySequence can parse. Neither name contains
    // the other, so the order of the two replacements does not matter.
    portable.replace(QLatin1String("PAGE_UP"), QLatin1String("PgUp"));
    portable.replace(QLatin1String("PAGE_DOWN"), QLatin1String("PgDown"));
    action->setShortcut(QKeySequence::fromString(portable, QKeySequence::PortableText));
    // With a wider context Qt would trigger the action from the keyboard itself, in competition
    // with the accelerator table.
    action->setShortcutContext(Qt::WidgetShortcut);
    // Platforms and styles may hide shortcuts in context menus, and BuildContextMenu gets its
    // actions from here too, so the key is asked for explicitly.
    action->setShortcutVisibleInContextMenu(true);
    return action;
}

// Adds the rows from pos up to the pop-up's end row to menu; returns the position after that end row.
size_t AddRows(QMenu& menu, std::span<const SMenuRow> rows, size_t pos)
{
    // The size check ends the walk even when a list lacks its last end row. The result is then one
    // past the size, which is why callers compare with "less than" before they read a row.
    while (pos < rows.size() && rows[pos].nId != kMenuEnd)
    {
        const SMenuRow& row = rows[pos];
        if (row.nId == kMenuSeparator)
        {
            menu.addSeparator();
            ++pos;
        }
        else if (row.nId == kMenuPopup)
        {
            QMenu* sub = menu.addMenu(QString::fromUtf8(row.text));
            // The inner call consumes its own end row. In Tools, the call for Validation Tools
            // adds ZedVal and NlsVal, skips their end row and returns the position of the
            // separator, where the Tools menu goes on.
            pos = AddRows(*sub, rows, pos + 1);
        }
        else
        {
            QAction* action = AddRowAction(menu, QString::fromUtf8(row.text));
            // This is the value ActionCommand reads back. Separators and the actions of sub-menus
            // get none.
            action->setData(row.nId);
            action->setStatusTip(CommandPrompt(row.nId));
            ++pos;
        }
    }
    // Steps over the end row, so the caller continues with the first row after this pop-up.
    return pos + 1;
}

// Splits the one string of a command at its first newline: the prompt stands before it, the tool
// tip after it. "Closes the book\nClose" would give "Closes the book" and "Close". Without a
// newline the whole text is the prompt and the tip is empty.
QString PromptPart(int id, bool tip)
{
    const QString text = LoadString(id);
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    if (tip)
        return cut < 0 ? QString() : text.mid(cut + 1);
    return cut < 0 ? text : text.left(cut);
}
} // namespace

// The spans point into tables that live as long as the program, so callers may keep them. An
// unknown id gives an empty span, from which the builders make an empty menu and no error.
std::span<const SMenuRow> MenuRows(int menuId)
{
    switch (menuId)
    {
    case kMenuNoBook:
        return kNoBookMenu;
    case kMenuBook:
        return kBookMenu;
    case kMenuAudioContext:
        return kAudioContext;
    case kMenuWaveContext:
        return kWaveContext;
    case kMenuTextContext:
        return kTextContext;
    case kMenuNavContext:
        return kNavContext;
    case kMenuCodeContext:
        return kCodeContext;
    case kMenuZedvalContext:
        return kZedvalContext;
    default:
        return {};
    }
}

// Replaces whatever the bar held, so it can be called again to change between the menus with and
// without a book. An unknown id leaves the bar empty.
void BuildMenuBar(QMenuBar& bar, int menuId)
{
    bar.clear();
    const std::span<const SMenuRow> rows = MenuRows(menuId);
    size_t pos = 0;
    // Each round handles one top-level menu. In the menu without a book, File starts at row 0 and
    // its end row is row 8, so AddRows returns 9, the row of View. Any other row at this level
    // ends the loop.
    while (pos < rows.size() && rows[pos].nId == kMenuPopup)
    {
        QMenu* menu = bar.addMenu(QString::fromUtf8(rows[pos].text));
        pos = AddRows(*menu, rows, pos + 1);
    }
}

// The first pop-up row gives the title and its contents go straight into the menu, without a
// sub-menu. Building stops at the matching end row, so a second pop-up after it would be ignored.
void BuildContextMenu(QMenu& menu, int menuId)
{
    menu.clear();
    const std::span<const SMenuRow> rows = MenuRows(menuId);
    if (!rows.empty() && rows[0].nId == kMenuPopup)
    {
        menu.setTitle(QString::fromUtf8(rows[0].text));
        AddRows(menu, rows, 1);
    }
}

// The way back from a menu action to its command id. Gives 0 for null and for actions whose data
// is missing or not a number, such as separators and sub-menu entries.
int ActionCommand(const QAction* action)
{
    if (!action)
        return 0;
    bool ok = false;
    const int id = action->data().toInt(&ok);
    return ok ? id : 0;
}

std::span<const SAccel> AcceleratorTable()
{
    return kAccelerators;
}

// Finds the command for a key press, or 0 when the table has none. The held modifiers must match
// exactly: F5 gives 33102 and Shift+F5 gives 33013, but Ctrl+Shift+F5 is not listed and gives 0.
int MatchAccelerator(int key, Qt::KeyboardModifiers modifiers)
{
    // Drops the keypad flag, among others, so that Ctrl with the 1 of the number pad gives 32932
    // like the 1 of the top row.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int unshifted = UnshiftedKey(key);
    // The first hit is returned, which is the rule the doubled Ctrl+P entry depends on.
    for (const SAccel& accel : kAccelerators)
        if (accel.nKey == unshifted && accel.modifiers == held)
            return accel.nCommand;
    return 0;
}

QString CommandPrompt(int id)
{
    return PromptPart(id, false);
}

QString CommandToolTip(int id)
{
    return PromptPart(id, true);
}

// Builds the help page from the book menu's own rows, so a command added to that table appears
// here without further work. Each pop-up becomes a heading with a list; each command becomes an
// item with its name, its key if it has one, and its prompt if that is not empty.
QString MenuHelpHtml()
{
    QString html = QStringLiteral(
        "<html><head><title>Voxtrel Verozara Help</title></head><body><h1>Voxtrel Verozara</h1>"
        "<p>Opens a Z39.86 book by its package file (.opf), a DAISY 2.02 book by its ncc.html, a folder of "
        "books or a distInfo file; with several books there, the Book Shelf lets you choose one. Open File "
        "(Ctrl+O) and Open Book choose a book; F1 shows this page.</p>");
    const std::span<const SMenuRow> rows = MenuRows(kMenuBook);
    // Tells whether a list is still open. End rows are not handled in the loop, so a list is
    // closed by the next pop-up row or, for the last one, after the loop.
    bool bInList = false;
    for (const SMenuRow& row : rows)
    {
        if (row.nId == kMenuPopup)
        {
            if (bInList)
                html += QStringLiteral("</ul>");
            html += QStringLiteral("<h2>") + SpokenText(QString::fromUtf8(row.text)).toHtmlEscaped() +
                    QStringLiteral("</h2><ul>");
            bInList = true;
        }
        else if (row.nId > 0 && row.text)
        {
            const QString text = QString::fromUtf8(row.text);
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            // With no tab the position is -1, and left(-1) returns the whole text, so rows without
            // a key need no branch here. The text is escaped last, because keys such as "Ctrl+<"
            // contain characters that HTML would read as markup.
            QString item = SpokenText(text.left(tab)).toHtmlEscaped();
            if (tab >= 0)
                item += QStringLiteral(": ") + SpokenText(text.mid(tab + 1)).toHtmlEscaped();
            const QString prompt = CommandPrompt(row.nId);
            if (!prompt.isEmpty())
                item += QStringLiteral(" &mdash; ") + prompt.toHtmlEscaped();
            html += QStringLiteral("<li>") + item + QStringLiteral("</li>");
        }
    }
    if (bInList)
        html += QStringLiteral("</ul>");
    return html + QStringLiteral("</body></html>");
}

// Finds a name for a command in two steps: its tool tip if that holds more than blanks, otherwise
// the label of its first menu row, without the key part. The result is empty when neither exists.
QString CommandName(int id)
{
    const QString tip = CommandToolTip(id);
    if (!tip.trimmed().isEmpty())
        return SpokenText(tip);
    // The book menu comes first, so its label wins where both menus list the id. Context menus are
    // not searched: 33003 appears only there, so without a tool tip it has no name.
    for (const int menuId : {kMenuBook, kMenuNoBook})
        for (const SMenuRow& row : MenuRows(menuId))
            if (row.nId == id && row.text)
            {
                const QString text = QString::fromUtf8(row.text);
                // As in the help page, a missing tab gives -1 and left then keeps the whole label.
                return SpokenText(text.left(text.indexOf(QLatin1Char('\t'))));
            }
    return QString();
}

// Looks up a remote-controller or shuttle code: 256 gives 33102, and an unlisted code gives 0.
// Several codes may share a command, as 512, 514, 516 and 520 all give 33153.
int RemoteKeyCommand(int keyCode)
{
    // Every code in the table is even, so an odd one such as 257 is turned away before the search.
    // A new entry with an odd code would never be reached.
    if (keyCode & 1)
        return 0;
    for (const auto& [code, command] : kRemoteKeys)
        if (code == keyCode)
            return command;
    return 0;
}

// Returns the zeros between the groups too, so a caller has to tell them apart from command ids.
std::span<const int> ToolbarButtons()
{
    return kToolbar;
}
