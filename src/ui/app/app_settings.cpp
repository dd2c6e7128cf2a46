/*
 * Reads and writes typed preferences in the key/value store that `settings()` returns; no value is
 * cached here, so a getter sees the last value set. Getters pass the raw variant through a shared
 * helper that turns missing, malformed or out-of-range data into a default or a limit, and most
 * setters apply the same limits before storing. Lists and objects are kept as JSON text under a
 * single key. The legal record is spread over one version key per catalogue document plus a moment
 * and a consent flag, and is flushed as soon as it is recorded.
 */
#include "ui/app/app_settings.h"

#include "shared/json/json_convert.h"
#include "shared/json/json_read.h"
#include "shared/program/config.h"
#include "shared/program/log.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace kelvara::app_settings {
namespace {

// Keys of the preferences group.
const QString kTheme = QStringLiteral("prefs/theme");
// Renaming a key leaves the value saved under the old name unread, so the setting falls back to
// its default. The strings are built during static initialisation, so an accessor must not be
// called from another file's static initialiser, whose order is not fixed.
const QString kWheelZoom = QStringLiteral("prefs/wheel_zoom_factor");
const QString kClearPlots = QStringLiteral("prefs/clear_plots_on_start");
const QString kAcquisitionScope = QStringLiteral("prefs/acquisition_scope");
const QString kFollowWindow = QStringLiteral("prefs/follow_window_s");
const QString kHistory = QStringLiteral("prefs/plot_history_seconds");
const QString kHoverMs = QStringLiteral("prefs/dashboard_hover_ms");
const QString kCapturesDir = QStringLiteral("prefs/captures_dir");
const QString kLastCaptureDir = QStringLiteral("prefs/last_capture_open_dir");
const QString kCapturesByDate = QStringLiteral("prefs/captures_by_date");
const QString kCapturesByWorkspace = QStringLiteral("prefs/captures_by_workspace");
const QString kGapMode = QStringLiteral("prefs/capture_gap_mode");
const QString kFlashDevice = QStringLiteral("prefs/flash_device");
const QString kFlashVerify = QStringLiteral("prefs/flash_verify");
const QString kFlashResetAfter = QStringLiteral("prefs/flash_reset_after");
const QString kFlashChipErase = QStringLiteral("prefs/flash_chip_erase");
const QString kAnalysisColumns = QStringLiteral("prefs/analysis_columns");
const QString kNumberMode = QStringLiteral("prefs/number_format_mode");
const QString kNumberDecimals = QStringLiteral("prefs/number_format_decimals");
const QString kExportCursor = QStringLiteral("prefs/export_include_cursor");
const QString kMinimizedPanels = QStringLiteral("prefs/minimized_panels");
const QString kDebugAdapters = QStringLiteral("prefs/debug_adapters");
// Keys of the legal group.
const QString kAcceptedAt = QStringLiteral("legal/accepted_at");
const QString kTelemetry = QStringLiteral("legal/telemetry_consent");

const QString kDefaultTheme = QStringLiteral("Light");
// Acquisition scopes and capture gap modes, each set's default first.
const QStringList kScopes{QStringLiteral("widgets"), QStringLiteral("all")};
const QStringList kGapModes{QStringLiteral("real"), QStringLiteral("glued")};

// Derives the key from the document's own key, so a document added to the catalogue gets its
// version stored and read with no change here.
QString version_key(const legal::LegalDocument& doc) {
    return QStringLiteral("legal/") + doc.key + QStringLiteral("_version");
}

// A missing key gives an invalid QVariant; the readers test `isValid()` or the type to tell it
// from a stored value.
QVariant stored(const QString& key) {
    return settings()->value(key);
}

void store(const QString& key, const QVariant& value) {
    settings()->setValue(key, value);
}

// A number, when the stored value is one (or a text holding one) and finite.
std::optional<double> stored_number(const QString& key) {
    const QVariant value = stored(key);
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Texts such as "nan" and "inf" convert successfully, so `ok` alone is not enough: a NaN would
    // pass through std::max unchanged, because comparisons with it are false.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
}

// A value that is not a number gives the fallback, while a number that is too small gives the
// minimum: with fallback 1.2 and minimum 0.1, "abc" reads as 1.2 and 0.05 as 0.1.
double read_at_least(const QString& key, double fallback, double minimum) {
    return std::max(stored_number(key).value_or(fallback), minimum);
}

int read_clamped(const QString& key, int fallback, int low, int high) {
    const double number = stored_number(key).value_or(fallback);
    // Clamping happens on the double, before the cast, because converting a double outside int's
    // range is undefined. With limits 200 and 2000, a stored 750.9 gives 750 and 1e12 gives 2000.
    return static_cast<int>(std::clamp(std::trunc(number), double(low), double(high)));
}

// The writers' counterpart of read_at_least. There is no fallback here, so NaN and both infinities
// become the minimum.
double at_least(double value, double minimum) {
    return std::isfinite(value) ? std::max(value, minimum) : minimum;
}

// Booleans as the store keeps them: a real boolean, a number, or the texts
// "true"/"false"/"1"/"0" (the INI backend returns texts); anything else is the default.
bool read_bool(const QString& key, bool fallback) {
    const QVariant value = stored(key);
    if (!value.isValid()) return fallback;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // Numbers arrive here too and are compared by their text: 1 reads as true, 0 as false, and 2
    // gives the fallback. Trimming and lower-casing let " TRUE " count as true.
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1") return true;
    if (text == u"false" || text == u"0") return false;
    return fallback;
}

QString read_text(const QString& key) {
    const QVariant value = stored(key);
    return value.isValid() ? value.toString() : QString();
}

void write_text(const QString& key, const QString& text) {
    // A null string is replaced by an empty, non-null one, so null and empty are stored alike.
    store(key, text.isNull() ? QStringLiteral("") : text);
}

// A text of the set, or the set's first entry (its default).
QString in_set(const QString& text, const QStringList& allowed) {
    return allowed.contains(text) ? text : allowed.front();
}

// The match is exact, including case: with the scopes, "All" reads as "widgets".
QString read_enum(const QString& key, const QStringList& allowed) {
    const QVariant value = stored(key);
    return value.isValid() ? in_set(value.toString(), allowed) : allowed.front();
}

// Keeps the order of MODES, because in_set and read_enum take the first entry as the default. The
// explicit size means the entries need no terminating zero.
QStringList number_modes() {
    QStringList modes;
    for (const auto mode : MODES) modes.append(QString::fromUtf8(mode.data(), qsizetype(mode.size())));
    return modes;
}

// The stored text parsed as JSON; a parse failure gives a null document.
rapidjson::Document read_json(const QString& key) {
    rapidjson::Document doc;
    const QVariant value = stored(key);
    // This also covers a missing key, whose variant is invalid. Callers check the result with
    // IsObject or IsArray, which a null document fails.
    if (value.typeId() != QMetaType::QString) return doc;
    const QByteArray text = value.toString().toUtf8();
    if (text.trimmed().isEmpty()) return doc;
    if (parse_json_document(doc, std::string_view(text.constData(), size_t(text.size()))).IsError()) doc.SetNull();
    return doc;
}

QString json_text(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return QString::fromUtf8(buffer.GetString(), qsizetype(buffer.GetSize()));
}

}  // namespace

QString theme() {
    const QString name = read_text(kTheme);
    return name.isEmpty() ? kDefaultTheme : name;
}
void set_theme(const QString& name) { store(kTheme, name); }

double wheel_zoom_factor() { return read_at_least(kWheelZoom, 1.2, MIN_WHEEL_ZOOM_FACTOR); }
void set_wheel_zoom_factor(double factor) { store(kWheelZoom, at_least(factor, MIN_WHEEL_ZOOM_FACTOR)); }

bool clear_plots_on_start() { return read_bool(kClearPlots, true); }
void set_clear_plots_on_start(bool value) { store(kClearPlots, value); }

QString acquisition_scope() { return read_enum(kAcquisitionScope, kScopes); }
void set_acquisition_scope(const QString& scope) { store(kAcquisitionScope, in_set(scope, kScopes)); }

// A negative stored width reads as 0, which means the whole run, and not as the default of 10
// seconds.
double follow_window_s() { return read_at_least(kFollowWindow, 10.0, 0.0); }
void set_follow_window_s(double seconds) { store(kFollowWindow, at_least(seconds, 0.0)); }

double history_seconds() { return read_at_least(kHistory, 600.0, 0.0); }
void set_history_seconds(double seconds) { store(kHistory, at_least(seconds, 0.0)); }

int dashboard_hover_ms() { return read_clamped(kHoverMs, 500, MIN_DASHBOARD_HOVER_MS, MAX_DASHBOARD_HOVER_MS); }
void set_dashboard_hover_ms(int ms) {
    store(kHoverMs, std::clamp(ms, MIN_DASHBOARD_HOVER_MS, MAX_DASHBOARD_HOVER_MS));
}

QString captures_dir() { return read_text(kCapturesDir); }
void set_captures_dir(const QString& path) { write_text(kCapturesDir, path); }
QString last_capture_open_dir() { return read_text(kLastCaptureDir); }
void set_last_capture_open_dir(const QString& path) { write_text(kLastCaptureDir, path); }
bool captures_by_date() { return read_bool(kCapturesByDate, false); }
void set_captures_by_date(bool value) { store(kCapturesByDate, value); }
bool captures_by_workspace() { return read_bool(kCapturesByWorkspace, false); }
void set_captures_by_workspace(bool value) { store(kCapturesByWorkspace, value); }
QString capture_gap_mode() { return read_enum(kGapMode, kGapModes); }
void set_capture_gap_mode(const QString& mode) { store(kGapMode, in_set(mode, kGapModes)); }

QString flash_device() { return read_text(kFlashDevice); }
void set_flash_device(const QString& device) { write_text(kFlashDevice, device); }
// A missing or unrecognised flag reads as true for verify and reset, but as false for chip erase,
// so erasing the whole chip needs an explicit stored choice.
bool flash_verify() { return read_bool(kFlashVerify, true); }
void set_flash_verify(bool value) { store(kFlashVerify, value); }
bool flash_reset_after() { return read_bool(kFlashResetAfter, true); }
void set_flash_reset_after(bool value) { store(kFlashResetAfter, value); }
bool flash_chip_erase() { return read_bool(kFlashChipErase, false); }
void set_flash_chip_erase(bool value) { store(kFlashChipErase, value); }

rapidjson::Document analysis_columns() {
    rapidjson::Document doc = read_json(kAnalysisColumns);
    // Replaces null, arrays and plain values with an empty object, so callers may look up members
    // without checking the type.
    if (!doc.IsObject()) doc.SetObject();
    return doc;
}
void set_analysis_columns(const rapidjson::Value& columns) {
    store(kAnalysisColumns, columns.IsObject() ? json_text(columns) : QStringLiteral("{}"));
}

QString number_format_mode() { return read_enum(kNumberMode, number_modes()); }
void set_number_format_mode(const QString& mode) { store(kNumberMode, in_set(mode, number_modes())); }
int number_format_decimals() { return read_clamped(kNumberDecimals, DEFAULT_DECIMALS, 0, MAX_DECIMALS); }
void set_number_format_decimals(int decimals) { store(kNumberDecimals, std::clamp(decimals, 0, MAX_DECIMALS)); }

bool export_include_cursor() { return read_bool(kExportCursor, false); }
void set_export_include_cursor(bool value) { store(kExportCursor, value); }

QStringList minimized_panels() {
    const rapidjson::Document doc = read_json(kMinimizedPanels);
    QStringList names;
    if (!doc.IsArray()) return names;
    for (const auto& entry : doc.GetArray()) {
        // Other entries are skipped and the rest keep their order: ["a", 3, "b"] gives a and b.
        // The text is copied, since `doc` ends with this function.
        if (entry.IsString()) names.append(QString::fromUtf8(entry.GetString(), qsizetype(entry.GetStringLength())));
    }
    return names;
}
void set_minimized_panels(const QStringList& names) {
    rapidjson::Document doc(rapidjson::kArrayType);
    for (const auto& name : names) {
        const QByteArray utf8 = name.toUtf8();
        // Passing the allocator makes the value copy the bytes. Without the copy the document
        // would point into `utf8`, which is destroyed at the end of each pass, before json_text
        // runs.
        doc.PushBack(rapidjson::Value(utf8.constData(), rapidjson::SizeType(utf8.size()), doc.GetAllocator()),
                     doc.GetAllocator());
    }
    store(kMinimizedPanels, json_text(doc));
}

std::vector<DebugAdapter> debug_adapters() {
    std::vector<DebugAdapter> adapters;
    const QVariant value = stored(kDebugAdapters);
    if (value.typeId() != QMetaType::QString) return adapters;
    JsonValue list;
    try {
        list = parse_json(value.toString().toStdString());
    } catch (const std::exception&) {
        return adapters;
    }
    if (!list.is_array()) return adapters;
    for (const JsonValue& entry : list.as_array()) {
        // The try block sits inside the loop so that one bad record costs only itself; a text that
        // does not parse at all has already returned an empty list.
        try {
            DebugAdapter adapter = debug_adapter_from_json(entry);
            // The first record with an id wins: ids A, B, A give A and B. The check must come
            // before the move, which empties `adapter`.
            const bool repeated = std::any_of(adapters.begin(), adapters.end(),
                                              [&adapter](const DebugAdapter& a) { return a.id == adapter.id; });
            if (!repeated) adapters.push_back(std::move(adapter));
        } catch (const std::exception& e) {
            log::get_logger("ui.settings").warning(e, "A stored debug adapter is left out");
        }
    }
    return adapters;
}

void set_debug_adapters(const std::vector<DebugAdapter>& adapters) {
    JsonValue::Array list;
    for (const DebugAdapter& adapter : adapters) {
        try {
            // Validation throws before anything is appended, so a rejected adapter leaves no trace
            // in the list. Ids are not compared here; repeated ones are dropped by debug_adapters
            // when read.
            validate_debug_adapter(adapter);
            list.push_back(debug_adapter_to_json(adapter));
        } catch (const std::exception& e) {
            log::get_logger("ui.settings").warning(e, "A debug adapter is not stored");
        }
    }
    store(kDebugAdapters, QString::fromStdString(to_json_text(JsonValue(std::move(list)))));
}

// Both values come from the getters, already limited to a known mode and a permitted number of
// decimals.
NumberFormat apply_number_format() {
    set_number_format(number_format_mode().toStdString(), number_format_decimals());
    return number_format();
}

legal::Acceptance legal_acceptance() {
    legal::Acceptance record;
    for (const auto& doc : legal::DOCUMENTS) record.versions[doc.key] = read_text(version_key(doc));
    record.accepted_at = read_text(kAcceptedAt);
    record.telemetry_consent = telemetry_consent();
    return record;
}

legal::Acceptance record_legal_acceptance(bool consent, const QString& when) {
    const QString moment = when.isEmpty() ? legal::acceptance_timestamp() : when;
    // Each document is recorded at the catalogue's current version, replacing the one accepted
    // before.
    for (const auto& doc : legal::DOCUMENTS) store(version_key(doc), doc.version);
    store(kAcceptedAt, moment);
    store(kTelemetry, consent);
    // Writes pending changes out now instead of at some later moment. The record is then read back
    // through the getters, so the caller receives what the store holds and not its own arguments.
    settings()->sync();
    return legal_acceptance();
}

// Consent must be stated: a missing or unrecognised value reads as false.
bool telemetry_consent() { return read_bool(kTelemetry, false); }
void set_telemetry_consent(bool value) { store(kTelemetry, value); }

}  // namespace kelvara::app_settings
