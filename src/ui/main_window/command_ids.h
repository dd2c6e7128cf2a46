/*
 * Holds the command ids as compile-time character arrays, with no logic or state. Each constant's
 * name is its id in capitals with the dot turned into an underscore, so "file.save_workspace_as"
 * is FILE_SAVE_WORKSPACE_AS and either can be found from the other. Being inline, the constants
 * can be included in many source files and still have one definition.
 */
#pragma once
// The ids of the main window's commands, one constant each: the command
// table's rows, the parts that attach their handlers and whatever enables a
// command name them through these.
namespace kelvara::ui::cmd {

// These are char arrays, so == between one of them and another char pointer compares addresses,
// not text; compare through a string type instead.
inline constexpr char FILE_NEW_WORKSPACE[] = "file.new_workspace";
inline constexpr char FILE_OPEN_WORKSPACE[] = "file.open_workspace";
inline constexpr char FILE_SAVE_WORKSPACE[] = "file.save_workspace";
inline constexpr char FILE_SAVE_WORKSPACE_AS[] = "file.save_workspace_as";
inline constexpr char FILE_EXIT[] = "file.exit";
// ELF commands are spread over two prefixes, "file." for loading and "elf." for the rest, so
// matching on a prefix does not find them all.
inline constexpr char FILE_LOAD_ELF[] = "file.load_elf";
inline constexpr char FILE_RELOAD_ELF[] = "file.reload_elf";
inline constexpr char ELF_INFO[] = "elf.info";
inline constexpr char ELF_SYMBOL_SEARCH[] = "elf.symbol_search";
inline constexpr char TARGET_INFO[] = "target.info";
inline constexpr char TARGET_COMPARE[] = "target.compare";
inline constexpr char CAPTURE_OPEN[] = "capture.open";
inline constexpr char CAPTURE_OPEN_WS[] = "capture.open_ws";
inline constexpr char CAPTURE_RELOAD[] = "capture.reload";
inline constexpr char CAPTURE_REVEAL[] = "capture.reveal";
// Differs from VIEW_EXPORT_CSV only in its prefix. Swapping the two still compiles but names the
// other command.
inline constexpr char CAPTURE_EXPORT_CSV[] = "capture.export_csv";
inline constexpr char EDIT_PREFERENCES[] = "edit.preferences";
inline constexpr char ACQ_START[] = "acq.start";
inline constexpr char ACQ_STOP[] = "acq.stop";
inline constexpr char ACQ_FLASH_TARGET[] = "acq.flash_target";
inline constexpr char ACQ_RESET_TARGET[] = "acq.reset_target";
inline constexpr char ACQ_REFRESH_PROBES[] = "acq.refresh_probes";
inline constexpr char VIEW_FOCUS_MODE[] = "view.focus_mode";
inline constexpr char VIEW_FULLSCREEN[] = "view.fullscreen";
inline constexpr char VIEW_RESET_LAYOUT[] = "view.reset_layout";
inline constexpr char DASHBOARD_NEW[] = "dashboard.new";
inline constexpr char VIEW_PLOT_STYLE_DEFAULT[] = "view.plot_style_default";
inline constexpr char VIEW_CONFIGURE[] = "view.configure";
inline constexpr char VIEW_STYLE[] = "view.style";
inline constexpr char VIEW_ZOOM_FIT[] = "view.zoom_fit";
inline constexpr char VIEW_EXPORT_PNG[] = "view.export_png";
inline constexpr char VIEW_EXPORT_CSV[] = "view.export_csv";
// The compiler does not notice two constants with the same text, so a copied line needs both its
// name and its string changed.
inline constexpr char VAR_NEW_MEMORY[] = "var.new_memory";
inline constexpr char VAR_NEW_CALC[] = "var.new_calc";
inline constexpr char VAR_NEW_CONSTANT[] = "var.new_constant";
inline constexpr char VAR_FIND[] = "var.find";
inline constexpr char VAR_EDIT_SOURCE[] = "var.edit_source";
inline constexpr char VAR_EDIT_CALC[] = "var.edit_calc";
inline constexpr char VAR_EDIT_CONSTANT[] = "var.edit_constant";
inline constexpr char VAR_EDIT_VALUE_ALIASES[] = "var.edit_value_aliases";
inline constexpr char VAR_DEPENDENCIES[] = "var.dependencies";
inline constexpr char VAR_HIDE[] = "var.hide";
inline constexpr char VAR_RESET_NAME[] = "var.reset_name";
inline constexpr char VAR_DELETE[] = "var.delete";
inline constexpr char VAR_REMOVE_UNUSED[] = "var.remove_unused";
inline constexpr char HELP_MANUAL[] = "help.manual";
inline constexpr char HELP_SHORTCUTS[] = "help.shortcuts";
inline constexpr char HELP_CHECK_UPDATES[] = "help.check_updates";
inline constexpr char HELP_REPORT_PROBLEM[] = "help.report_problem";
inline constexpr char HELP_ABOUT[] = "help.about";

}  // namespace kelvara::ui::cmd
