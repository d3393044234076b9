#pragma once

#include "document/book/docids.h"

#include <QString>
#include <Qt>

#include <span>

class QMenu;
class QMenuBar;

// The command vocabulary of the frame: the menus, the key table and the texts of the status bar and tool
// tips. Every item and key carries a command number; the main frame routes the number (mainframe.h).

// Command numbers the frame itself knows by name (the document's own are in document/book/docids.h).
constexpr int kCmdHelpTopics = 32789;
constexpr int kCmdOpenBook = 32790;
constexpr int kCmdFileNew = 57600;
constexpr int kCmdFileOpen = 57601;
// The recent-file entries of the File menu, the first one also the list's placeholder item.
constexpr int kCmdRecentFileFirst = 57616;
constexpr int kCmdRecentFileLast = 57631;
constexpr int kCmdAppExit = 57665;
constexpr int kCmdViewToolbar = 59392;
constexpr int kCmdViewStatusBar = 59393;
constexpr int kCmdWindowCascade = 57650;
constexpr int kCmdWindowTile = 57651;
constexpr int kCmdScrubEnd = 33166;
constexpr int kCmdSelfVoicing = 33201;
constexpr int kCmdUseSounds = 33261;
// The Settings menu's own commands (33012 and 33014 are the document's while a book is open), the View
// menu's Font and the Help menu's update check and About box.
constexpr int kCmdSetSpeech = 33262;
constexpr int kCmdDefaultMetadata = 33263;
constexpr int kCmdShuttle = 33264;
constexpr int kCmdDefaultWaveFormat = 33265;
constexpr int kCmdAutoSave = 33266;
constexpr int kCmdAutomarkImportedAudio = 33269;
constexpr int kCmdFont = 32801;
constexpr int kCmdCheckForUpdates = 32799;
constexpr int kCmdAppAbout = 57664;

// String ids of the frame.
constexpr int kIdsVoice = 2143;        // "Voice\n"
constexpr int kIdsNoUpdates = 2036;    // "There are no updates available for this software.\n"
constexpr int kIdsUpdateFailed = 2037; // "ERROR! The update process was not completed. Error #%1\n"
constexpr int kIdsHelpPage = 2221;     // "vxp_doc"

// One menu row: an item (id and text), a separator (id 0, no text), a pop-up (id -1; its items follow up to
// the matching end row, id -2).
struct SMenuRow
{
    int nId;
    const char* text;
};
constexpr int kMenuSeparator = 0;
constexpr int kMenuPopup = -1;
constexpr int kMenuEnd = -2;

// Menu resources.
constexpr int kMenuNoBook = 142;
constexpr int kMenuBook = 143;
constexpr int kMenuAudioContext = 144;
constexpr int kMenuWaveContext = 147;
constexpr int kMenuTextContext = 8609;
constexpr int kMenuNavContext = 8610;
constexpr int kMenuCodeContext = 8619;
constexpr int kMenuZedvalContext = 8620;
// The rows of a menu resource; empty for an unknown one.
std::span<const SMenuRow> MenuRows(int menuId);

// Fills a menu bar with the pop-ups of a menu resource (142 or 143), or a menu with the first pop-up of a
// context menu resource. Each item's action has the command id as its data and the prompt as status tip.
void BuildMenuBar(QMenuBar& bar, int menuId);
void BuildContextMenu(QMenu& menu, int menuId);
// The command id an action of these menus sends; 0 for other actions.
int ActionCommand(const class QAction* action);

// The key table: one entry per key and modifier set. Punctuation keys are named by their unshifted
// character on a US keyboard (the virtual keys 219, 221, 188, 190, 191 and 192) and match the key's
// character on any layout, shifted or not.
struct SAccel
{
    int nKey; // a Qt::Key, for punctuation the unshifted one
    Qt::KeyboardModifiers modifiers;
    int nCommand;
};
std::span<const SAccel> AcceleratorTable();
// The command a key sends (the first entry that matches), 0 for none. key and modifiers as QKeyEvent has
// them; only Ctrl, Shift and Alt are compared.
int MatchAccelerator(int key, Qt::KeyboardModifiers modifiers);

// The status-bar prompt and the tool tip of a command (its string-table text before and after "\n"); empty
// when the command has none.
QString CommandPrompt(int id);
QString CommandToolTip(int id);
// The help page shown where the program has no help file: what it opens and, menu by menu, each command with
// its key, from the book menu.
QString MenuHelpHtml();
// What a control that runs the command is called: its tool tip, else its menu item's text without the
// mnemonic and the key; empty for a command of no menu.
QString CommandName(int id);

// The command a remote controller's or shuttle's key code sends (even codes only); 0 for none.
int RemoteKeyCommand(int keyCode);

// The toolbar buttons in order, 0 for a separator.
std::span<const int> ToolbarButtons();
