#pragma once
// The user's preferences that live outside any workspace, and the stored
// record of the legal acceptance: one typed reader and one writer per key over
// the process-wide settings store. Every accessor validates: numbers are
// clamped and unknown enumeration texts become the default, on read and on
// write alike, so the store never holds an out-of-range value the program
// wrote. No widgets: any part of the user interface may use it.
#include "core/product/legal.h"
#include "shared/target/debug_adapter.h"
#include "shared/text/number_format.h"

#include <QString>
#include <QStringList>

#include <rapidjson/document.h>

#include <vector>

namespace kelvara::app_settings {

inline constexpr double MIN_WHEEL_ZOOM_FACTOR = 0.1;
inline constexpr int MIN_DASHBOARD_HOVER_MS = 200;
inline constexpr int MAX_DASHBOARD_HOVER_MS = 2000;

// Name of the selected colour scheme; empty or missing reads as "Light".
QString theme();
void set_theme(const QString& name);

// Multiplier over the stock zoom per wheel notch; at least 0.1 (no upper clamp).
double wheel_zoom_factor();
void set_wheel_zoom_factor(double factor);

bool clear_plots_on_start();
void set_clear_plots_on_start(bool value);

// "widgets" or "all"; anything else is "widgets".
QString acquisition_scope();
void set_acquisition_scope(const QString& scope);

// Width of the followed time window while acquiring, not below 0 (0 = the whole run).
double follow_window_s();
void set_follow_window_s(double seconds);

// Seconds of full-resolution history a live plot keeps, not below 0 (0 = all).
double history_seconds();
void set_history_seconds(double seconds);

// Hover time before a dragged-over dashboard tab activates, 200..2000 ms.
int dashboard_hover_ms();
void set_dashboard_hover_ms(int ms);

// Folder for new captures; empty = the default captures folder.
QString captures_dir();
void set_captures_dir(const QString& path);
QString last_capture_open_dir();
void set_last_capture_open_dir(const QString& path);
bool captures_by_date();
void set_captures_by_date(bool value);
bool captures_by_workspace();
void set_captures_by_workspace(bool value);
// "real" or "glued" (exact text); anything else is "real".
QString capture_gap_mode();
void set_capture_gap_mode(const QString& mode);

// Device flash programming last used; empty = detect automatically.
QString flash_device();
void set_flash_device(const QString& device);
bool flash_verify();
void set_flash_verify(bool value);
bool flash_reset_after();
void set_flash_reset_after(bool value);
bool flash_chip_erase();
void set_flash_chip_erase(bool value);

// The analysis table's column arrangement: always a JSON object, empty when
// nothing usable is stored. Writing anything but an object stores "{}".
rapidjson::Document analysis_columns();
void set_analysis_columns(const rapidjson::Value& columns);

// "auto", "fixed" or "scientific"; anything else is "auto".
QString number_format_mode();
void set_number_format_mode(const QString& mode);
// Decimals of fractional values, 0..15.
int number_format_decimals();
void set_number_format_decimals(int decimals);

bool export_include_cursor();
void set_export_include_cursor(bool value);

// Object names of the dock panels left minimised; only text entries survive.
QStringList minimized_panels();
void set_minimized_panels(const QStringList& names);

// The user-defined debug adapters, in the user's order, as a JSON list of
// records (shared/target/debug_adapter.h). A record that does not validate, or
// repeats an earlier record's id, is left out when read; text that is not a
// JSON list reads as none. Writing stores the valid records only.
std::vector<DebugAdapter> debug_adapters();
void set_debug_adapters(const std::vector<DebugAdapter>& adapters);

// Makes the stored number format the process-wide one and returns it.
NumberFormat apply_number_format();

// The stored acceptance: every catalogue document's accepted version (empty
// when missing), the acceptance moment and the telemetry choice.
legal::Acceptance legal_acceptance();
// Records acceptance of every catalogue document at the catalogue's version,
// at `when` (now when empty), with the telemetry choice; flushes the store
// and returns the record read back.
legal::Acceptance record_legal_acceptance(bool telemetry_consent = false, const QString& when = {});
// The telemetry choice alone; the writer touches no acceptance key.
bool telemetry_consent();
void set_telemetry_consent(bool value);

}  // namespace kelvara::app_settings
