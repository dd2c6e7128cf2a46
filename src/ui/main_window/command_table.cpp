/*
 * Keeps the main window's commands as a constant array and turns each row into an ActionSpec
 * handed to the ActionRegistry. Registration makes two passes: the ids of the supplied handlers
 * are checked against the array first, and only then are the rows registered, so an unknown id
 * throws before the registry has been touched. Texts stay plain character pointers until the
 * second pass, which converts them to QString, fetches the icons from the style and looks up the
 * handlers. No state is kept between calls; whatever a row becomes afterwards belongs to the
 * registry.
 */
#include "ui/main_window/command_table.h"

#include "shared/program/errors.h"
#include "ui/chrome/action_registry.h"
#include "ui/main_window/command_ids.h"

#include <QSet>

namespace kelvara::ui {

namespace {

// SEP, TB and CHK only make the rows readable: each is a plain `true` for one of three
// neighbouring bool columns, in the order separator_before, toolbar, checkable. The compiler does
// not check the position, so TB written in the first of the three columns builds and yields a
// separator instead of a toolbar button.
constexpr bool SEP = true;
constexpr bool TB = true;
constexpr bool CHK = true;

// Rows are positional, so their values must follow the field order of CommandRow. Rows of one menu
// need not be adjacent: "Flash Target…" and "Reset Target" carry the "&Target" title but stand
// after Start and Stop, which registers them behind the first two Target rows and places their
// toolbar entries behind those of Start and Stop. Moving a row therefore can change a menu and the
// toolbar at once. Ids must stay unique, because handlers are bound by id and two rows with the
// same one would share a handler.
constexpr CommandRow COMMANDS[] = {
    // File
    {cmd::FILE_NEW_WORKSPACE, "&File", "New Workspace", "Ctrl+N", "idle", false, false, false, QStyle::SP_FileIcon,
     "Discard the current workspace and start fresh"},
    {cmd::FILE_OPEN_WORKSPACE, "&File", "Open Workspace…", "Ctrl+Shift+O", "idle", false, false, false, NO_ICON,
     "Open a saved workspace"},
    {cmd::FILE_SAVE_WORKSPACE, "&File", "Save Workspace", "Ctrl+S", "", false, false, false, NO_ICON,
     "Save the current workspace"},
    {cmd::FILE_SAVE_WORKSPACE_AS, "&File", "Save Workspace As…", "Ctrl+Shift+S", "", false, false, false, NO_ICON,
     "Save the workspace to a new file"},
    {cmd::FILE_EXIT, "&File", "Exit", "Ctrl+Q", "", false, false, false, NO_ICON,
     "Close the application (prompts to save unsaved changes)"},
    // ELF
    {cmd::FILE_LOAD_ELF, "&ELF", "Load ELF…", "Ctrl+O", "idle", false, false, false, QStyle::SP_DialogOpenButton,
     "Load an ELF and list its variables"},
    {cmd::FILE_RELOAD_ELF, "&ELF", "Reload ELF", "Ctrl+R", "idle", false, false, false, QStyle::SP_BrowserReload,
     "Re-read the current ELF from disk (e.g. after a rebuild)"},
    {cmd::ELF_INFO, "&ELF", "ELF Information…", "", "", SEP, false, false, NO_ICON,
     "Show what the loaded ELF says about itself — build flags, memory map and debug info"},
    {cmd::ELF_SYMBOL_SEARCH, "&ELF", "Symbol Search…", "Ctrl+F", "", false, false, false, NO_ICON,
     "Bring the ELF Symbols panel forward and search its symbols"},
    // Target (its last two items follow Start and Stop)
    {cmd::TARGET_INFO, "&Target", "Target Information…", "", "idle", false, false, false, NO_ICON,
     "Read the probe and the target it is connected to — probe firmware, supply voltage, core and device id"},
    {cmd::TARGET_COMPARE, "&Target", "Compare Flash with ELF…", "", "idle", false, false, false, NO_ICON,
     "Read the target's flash back and compare it with the loaded ELF — is the chip running this build?"},
    // Capture
    {cmd::CAPTURE_OPEN, "&Capture", "Open Capture(s)…", "", "idle", false, false, false, NO_ICON,
     "Load capture file(s) into the current plots"},
    {cmd::CAPTURE_OPEN_WS, "&Capture", "Open Capture (with its workspace)…", "", "idle", false, false, false, NO_ICON,
     "Load a capture and restore the workspace it was recorded with"},
    {cmd::CAPTURE_RELOAD, "&Capture", "Reload", "", "idle", false, false, false, NO_ICON,
     "Recompute and redraw everything on screen — from the reviewed file(s), or this session's own recording "
     "otherwise"},
    {cmd::CAPTURE_REVEAL, "&Capture", "Show Capture in Folder", "", "", false, false, false, QStyle::SP_DirOpenIcon,
     "Open the current capture's folder in the file manager, with the file selected"},
    {cmd::CAPTURE_EXPORT_CSV, "&Capture", "Export Variables to CSV…", "", "", SEP, false, false, NO_ICON,
     "Write selected variables, over a chosen time range, to a CSV file — with their addresses, types and ELF "
     "file"},
    // Edit
    {cmd::EDIT_PREFERENCES, "&Edit", "Preferences…", "", "", false, false, false, NO_ICON,
     "Edit general application settings"},
    // Acquisition, with the two remaining Target items between its entries
    {cmd::ACQ_START, "&Acquisition", "Start", "F5", "idle", false, TB, false, NO_ICON,
     "Start acquisition for the selected channels"},
    {cmd::ACQ_STOP, "&Acquisition", "Stop", "Shift+F5", "running", false, TB, false, NO_ICON, "Stop acquisition"},
    {cmd::ACQ_FLASH_TARGET, "&Target", "Flash Target…", "", "idle", SEP, false, false, NO_ICON,
     "Program the loaded ELF into the target's flash memory and verify it"},
    {cmd::ACQ_RESET_TARGET, "&Target", "Reset Target", "", "", SEP, TB, false, NO_ICON,
     "Restart the target MCU over SWD — the firmware runs again from its reset vector"},
    {cmd::ACQ_REFRESH_PROBES, "&Acquisition", "Refresh Probes", "", "idle", SEP, false, false, QStyle::SP_BrowserReload,
     "Re-scan for connected SWD probes"},
    // View and the commands the data-driven menus place
    {cmd::VIEW_FOCUS_MODE, "&View", "Dashboard Focus", "Ctrl+M", "", false, false, CHK, NO_ICON,
     "Minimize every panel to the window edges so the dashboards get the space; toggle again to bring them back"},
    {cmd::VIEW_FULLSCREEN, "&View", "Full Screen", "F11", "", false, false, CHK, NO_ICON,
     "Show only the dashboards; move the pointer to the top edge for the menu and toolbars. F11 or Esc to leave"},
    {cmd::VIEW_RESET_LAYOUT, "", "Reset Panel Layout", "", "", false, false, false, NO_ICON,
     "Restore panels to their default position and visibility"},
    {cmd::DASHBOARD_NEW, "&Dashboards", "New Dashboard", "", "", false, false, false, NO_ICON, "Create a new dashboard"},
    {cmd::VIEW_PLOT_STYLE_DEFAULT, "", "Configure Default…", "", "", false, false, false, NO_ICON,
     "Edit the default plot appearance and apply it to plots"},
    // Instrument (the same actions make up the Instrument toolbar)
    {cmd::VIEW_CONFIGURE, "&Instrument", "Configure…", "", "", false, false, false, NO_ICON,
     "Edit the selected instrument's channels and their style"},
    {cmd::VIEW_STYLE, "&Instrument", "Style…", "", "", false, false, false, NO_ICON,
     "Edit the selected plot's appearance (background, axes, grid)"},
    {cmd::VIEW_ZOOM_FIT, "&Instrument", "Zoom to Fit", "Ctrl+0", "", false, false, false, NO_ICON,
     "Frame everything the selected instrument is showing"},
    {cmd::VIEW_EXPORT_PNG, "&Instrument", "Export Image…", "Ctrl+E", "", false, false, false, NO_ICON,
     "Save the plot under the pointer as a PNG — the shortcut exists so the cursor can stay where it is (reaching "
     "the save button moves it off the plot)"},
    {cmd::VIEW_EXPORT_CSV, "&Instrument", "Export Data…", "Ctrl+Shift+E", "", false, false, false, NO_ICON,
     "Write this instrument's variables to a CSV file — the whole run, what is visible, or the interval between "
     "the measurement cursors"},
    // Variable
    {cmd::VAR_NEW_MEMORY, "&Variable", "New Variable…", "", "", false, false, false, NO_ICON,
     "Create a variable from an address and a type you supply"},
    {cmd::VAR_NEW_CALC, "&Variable", "New Calculated Variable…", "", "", false, false, false, NO_ICON,
     "Create a variable computed from the ones you already have"},
    {cmd::VAR_NEW_CONSTANT, "&Variable", "New Constant…", "", "", false, false, false, NO_ICON,
     "Create a variable whose value you supply"},
    {cmd::VAR_FIND, "&Variable", "Find Variable…", "Ctrl+Shift+F", "", false, false, false, NO_ICON,
     "Bring the Variables panel forward and search it"},
    {cmd::VAR_EDIT_SOURCE, "&Variable", "Change Symbol…", "", "", SEP, false, false, NO_ICON,
     "Point the selected variable at a different symbol, keeping its name, style, instruments and calculations"},
    {cmd::VAR_EDIT_CALC, "&Variable", "Edit Calculated…", "", "", false, false, false, NO_ICON,
     "Edit the selected calculated variable's inputs and pipeline"},
    {cmd::VAR_EDIT_CONSTANT, "&Variable", "Edit Constant…", "", "", false, false, false, NO_ICON,
     "Edit the selected constant's value"},
    {cmd::VAR_EDIT_VALUE_ALIASES, "&Variable", "Edit Value Aliases…", "", "", false, false, false, NO_ICON,
     "Map raw values the selected variable can take to readable names"},
    {cmd::VAR_DEPENDENCIES, "&Variable", "Show Dependencies…", "", "", SEP, false, false, NO_ICON,
     "What the selected variable is built from, and what reads it"},
    {cmd::VAR_HIDE, "&Variable", "Hide", "", "", false, false, false, NO_ICON,
     "Keep the selected variables out of the variable list"},
    {cmd::VAR_RESET_NAME, "&Variable", "Reset Name", "", "", false, false, false, NO_ICON,
     "Drop the alias and go back to the name the ELF gives"},
    {cmd::VAR_DELETE, "&Variable", "Delete", "", "", SEP, false, false, NO_ICON,
     "Remove the selected variables from the registry and from every instrument"},
    {cmd::VAR_REMOVE_UNUSED, "&Variable", "Remove Unused", "", "", false, false, false, NO_ICON,
     "Remove every variable that is on no instrument and used by nothing that is"},
    // Help
    {cmd::HELP_MANUAL, "&Help", "User Manual", "", "", false, false, false, NO_ICON,
     "Open the online documentation in your web browser"},
    {cmd::HELP_SHORTCUTS, "&Help", "Keyboard Shortcuts…", "F1", "", false, false, false, NO_ICON, ""},
    {cmd::HELP_CHECK_UPDATES, "&Help", "Check for Updates…", "", "", SEP, false, false, NO_ICON,
     "Ask the update service whether a newer version is published"},
    {cmd::HELP_REPORT_PROBLEM, "&Help", "Report a Problem…", "", "", false, false, false, NO_ICON,
     "Send a bug report or feature request"},
    {cmd::HELP_ABOUT, "&Help", "About Kelvara", "", "", false, false, false, NO_ICON, "Version and product information"},
};

}  // namespace

// The span points at the constant array itself, which lives as long as the program, so a caller
// may keep the span or the character pointers in its rows without copying them.
std::span<const CommandRow> command_table() { return COMMANDS; }

// The style is used only during the call, to fetch icons, and the handlers are copied into the
// specs, so neither argument has to outlive the call on account of this function. What the
// handlers capture does have to stay valid for as long as the actions can be triggered.
void register_command_table(ActionRegistry& registry, const QStyle& style, const CommandHandlers& handlers) {
    QSet<QString> known;
    for (const CommandRow& row : COMMANDS) known.insert(QString::fromLatin1(row.id));
    // The check runs from handlers to rows because only this direction is an error. A row without
    // a handler is allowed, but a handler with a misspelt id would otherwise go unnoticed and
    // leave its command disabled.
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
        // The message names one offending id. QHash iterates in no fixed order, so with several
        // unknown ids the one reported may differ between runs.
        if (!known.contains(it.key())) throw ValueError("no command with id " + it.key().toStdString());
    }
    for (const CommandRow& row : COMMANDS) {
        ActionSpec spec;
        spec.id = QString::fromLatin1(row.id);
        spec.menu = QString::fromUtf8(row.menu);
        // Menu titles, texts and tips are decoded as UTF-8 because the table holds characters such
        // as "…" and "—". Read as Latin-1, the three bytes of "…" would turn into three wrong
        // characters. Ids, shortcuts and groups are pure ASCII, for which Latin-1 gives the same
        // result.
        spec.text = QString::fromUtf8(row.text);
        spec.shortcut = QString::fromLatin1(row.shortcut);
        spec.group = QString::fromLatin1(row.group);
        spec.separator_before = row.separator_before;
        spec.toolbar = row.toolbar;
        spec.checkable = row.checkable;
        // NO_ICON is -1 rather than 0 because 0 is itself a valid QStyle::StandardPixmap. Without
        // this test the cast would ask the style for a pixmap that does not exist; with it, the
        // spec simply keeps its default icon.
        if (row.icon != NO_ICON) spec.icon = style.standardIcon(static_cast<QStyle::StandardPixmap>(row.icon));
        spec.tip = QString::fromUtf8(row.tip);
        // For an id without an entry, QHash::value returns an empty std::function, which converts
        // to false and marks the command unavailable. An id that was mapped to an empty function
        // ends up the same way.
        spec.callback = handlers.value(spec.id);
        spec.available = static_cast<bool>(spec.callback);
        registry.register_action(spec);
        // The reservation has to come right after the matching row is registered, since the place
        // on the bar follows from what was registered before it: File, ELF, Target, Capture, Edit
        // and Acquisition are there by then. The ids are compared by content, not by pointer. The
        // title repeats the one in the View rows, mnemonic included. Removing the row named by
        // RESERVE_VIEW_AFTER would drop the reservation without an error.
        if (spec.id == QLatin1String(RESERVE_VIEW_AFTER)) registry.reserve_menu(QStringLiteral("&View"));
    }
}

}  // namespace kelvara::ui
