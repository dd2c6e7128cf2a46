/*
 * Checks that typed preference accessors never hand the program an unusable value and never store
 * one. Bad input is planted directly in the settings store and read through an accessor, or
 * written through an accessor and examined as it was stored. Plain values are driven from tables,
 * while JSON lists, debug adapters, the number format and the legal record have tests of their
 * own. An IsolatedSettings must be created before any access, since the expectations for missing
 * keys depend on starting without earlier values.
 */
#include "ui/app/app_settings.h"

#include "shared/program/config.h"
#include "support/isolated_settings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVariant>

#include <functional>

namespace kelvara::app_settings {
namespace {

using kelvara::testing::IsolatedSettings;

// Bypasses the accessors, so a test sees what was really stored and not what reading would make of
// it.
QVariant raw(const QString& key) {
    return settings()->value(key);
}

// Plants values as they are, including ones the setters would correct, to imitate a damaged or
// hand-edited store.
void put(const QString& key, const QVariant& value) {
    settings()->setValue(key, value);
}

// Results are wrapped in a QVariant so that accessors returning numbers, text and flags fit in one
// table.
struct ReadCase {
    const char* key;
    QVariant stored;  // invalid = key missing
    std::function<QVariant()> read;
    QVariant expected;
};

// A number outside its range moves to the nearest limit, while text that is no number gives the
// default: for the hover delay "50" becomes 200 and "5000" becomes 2000, but "soon" gives 500.
// "nan" also gives the default, as it has no nearest limit. Named choices must match exactly, case
// included, so "Glued" reads as "real".
TEST(AppSettings, ReadsClampAndFallBackToDefaults) {
    const auto hover = [] { return QVariant(dashboard_hover_ms()); };
    const auto zoom = [] { return QVariant(wheel_zoom_factor()); };
    const auto follow = [] { return QVariant(follow_window_s()); };
    const auto history = [] { return QVariant(history_seconds()); };
    const auto scope = [] { return QVariant(acquisition_scope()); };
    const auto gap = [] { return QVariant(capture_gap_mode()); };
    const auto decimals = [] { return QVariant(number_format_decimals()); };
    const auto mode = [] { return QVariant(number_format_mode()); };
    const auto theme_name = [] { return QVariant(theme()); };
    const auto dir = [] { return QVariant(captures_dir()); };
    const auto verify = [] { return QVariant(flash_verify()); };
    const auto by_date = [] { return QVariant(captures_by_date()); };
    const ReadCase cases[] = {
        {"prefs/dashboard_hover_ms", "50", hover, 200},
        {"prefs/dashboard_hover_ms", "5000", hover, 2000},
        {"prefs/dashboard_hover_ms", 750, hover, 750},
        {"prefs/dashboard_hover_ms", "soon", hover, 500},
        {"prefs/dashboard_hover_ms", {}, hover, 500},
        {"prefs/wheel_zoom_factor", "0", zoom, 0.1},
        {"prefs/wheel_zoom_factor", "7.5", zoom, 7.5},
        {"prefs/wheel_zoom_factor", "nan", zoom, 1.2},
        {"prefs/wheel_zoom_factor", {}, zoom, 1.2},
        {"prefs/follow_window_s", "-5", follow, 0.0},
        {"prefs/follow_window_s", {}, follow, 10.0},
        {"prefs/plot_history_seconds", "-1", history, 0.0},
        {"prefs/plot_history_seconds", {}, history, 600.0},
        {"prefs/acquisition_scope", "everything", scope, "widgets"},
        {"prefs/acquisition_scope", "all", scope, "all"},
        {"prefs/capture_gap_mode", "Glued", gap, "real"},
        {"prefs/capture_gap_mode", "glued", gap, "glued"},
        {"prefs/number_format_decimals", "20", decimals, 15},
        {"prefs/number_format_decimals", "-3", decimals, 0},
        {"prefs/number_format_decimals", {}, decimals, 6},
        {"prefs/number_format_mode", "engineering", mode, "auto"},
        {"prefs/number_format_mode", "scientific", mode, "scientific"},
        {"prefs/theme", "", theme_name, "Light"},
        {"prefs/theme", {}, theme_name, "Light"},
        {"prefs/theme", "Ocean", theme_name, "Ocean"},
        {"prefs/captures_dir", {}, dir, ""},
        {"prefs/flash_verify", {}, verify, true},
        {"prefs/flash_verify", "false", verify, false},
        {"prefs/flash_verify", "maybe", verify, true},
        {"prefs/captures_by_date", "true", by_date, true},
        {"prefs/captures_by_date", {}, by_date, false},
    };
    for (const auto& c : cases) {
        // Renewed for every case so that nothing leaks from the one before. Otherwise the missing
        // follow window would find the "-5" of the previous row and read 0.0 instead of its
        // default 10.0.
        IsolatedSettings fresh;
        // An invalid QVariant is not written at all, which leaves the key truly absent instead of
        // present with a null value.
        if (c.stored.isValid()) put(c.key, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.key << " holding " << c.stored.toString().toStdString();
    }
}

struct WriteCase {
    const char* key;
    std::function<void()> write;
    QVariant stored;
};

// The setters correct values before storing them: a hover delay of 100 is stored as 200, and the
// unknown scope "bogus" as the default "widgets". The zoom factor is raised to 0.1 when too small,
// but 80.0 is kept as given.
TEST(AppSettings, WritesApplyTheSameRules) {
    const WriteCase cases[] = {
        {"prefs/dashboard_hover_ms", [] { set_dashboard_hover_ms(100); }, 200},
        {"prefs/dashboard_hover_ms", [] { set_dashboard_hover_ms(9000); }, 2000},
        {"prefs/wheel_zoom_factor", [] { set_wheel_zoom_factor(0.01); }, 0.1},
        {"prefs/wheel_zoom_factor", [] { set_wheel_zoom_factor(80.0); }, 80.0},
        {"prefs/follow_window_s", [] { set_follow_window_s(-2.0); }, 0.0},
        {"prefs/plot_history_seconds", [] { set_history_seconds(-2.0); }, 0.0},
        {"prefs/acquisition_scope", [] { set_acquisition_scope("all"); }, "all"},
        {"prefs/acquisition_scope", [] { set_acquisition_scope("bogus"); }, "widgets"},
        {"prefs/capture_gap_mode", [] { set_capture_gap_mode("GLUED"); }, "real"},
        {"prefs/number_format_decimals", [] { set_number_format_decimals(99); }, 15},
        {"prefs/number_format_mode", [] { set_number_format_mode("hex"); }, "auto"},
        {"prefs/captures_dir", [] { set_captures_dir(QString()); }, ""},
        {"prefs/flash_device", [] { set_flash_device("STM32F4"); }, "STM32F4"},
        {"prefs/theme", [] { set_theme("Ocean"); }, "Ocean"},
    };
    for (const auto& c : cases) {
        IsolatedSettings fresh;
        c.write();
        // Read raw on purpose: the accessor clamps on reading too and would hide a setter that
        // stored the value uncorrected.
        const QVariant stored = raw(c.key);
        // An absent key would also turn into empty text, so its presence is checked before the
        // texts are compared.
        ASSERT_TRUE(stored.isValid()) << c.key;
        // Compared as text, so it makes no difference whether the store hands a number back as a
        // number or as a string.
        EXPECT_EQ(stored.toString(), c.stored.toString()) << c.key;
    }
}

TEST(AppSettings, JsonKeysReadTheirShapeOrEmpty) {
    IsolatedSettings fresh;
    // Valid JSON of the wrong shape and text that does not parse are treated alike: the caller
    // gets an empty object, not an error.
    put("prefs/analysis_columns", R"(["not", "an", "object"])");
    EXPECT_TRUE(analysis_columns().ObjectEmpty());
    put("prefs/analysis_columns", "{broken");
    EXPECT_TRUE(analysis_columns().ObjectEmpty());
    put("prefs/analysis_columns", R"({"zeta": [1, 2], "alpha": {"w": 80}})");
    const rapidjson::Document columns = analysis_columns();
    ASSERT_EQ(columns.MemberCount(), 2u);
    EXPECT_STREQ(columns.MemberBegin()->name.GetString(), "zeta");  // stored order kept
    set_analysis_columns(columns);
    // Writing produces compact JSON, without the spaces of the planted text, and keeps the member
    // order.
    EXPECT_EQ(raw("prefs/analysis_columns").toString(), R"({"zeta":[1,2],"alpha":{"w":80}})");
    // A null value is stored as an empty object, so the key goes on holding the shape that the
    // reader expects.
    set_analysis_columns(rapidjson::Value());
    EXPECT_EQ(raw("prefs/analysis_columns").toString(), "{}");

    EXPECT_EQ(minimized_panels(), QStringList());
    put("prefs/minimized_panels", "[not json");
    EXPECT_EQ(minimized_panels(), QStringList());
    // A wrong element costs only itself: the 7 is dropped and the panel name survives. A wrong
    // outer shape, like the object planted next, empties the whole list.
    put("prefs/minimized_panels", R"(["log_panel", 7])");
    EXPECT_EQ(minimized_panels(), QStringList{"log_panel"});
    put("prefs/minimized_panels", R"({"a": "b"})");
    EXPECT_EQ(minimized_panels(), QStringList());
    put("prefs/minimized_panels", QStringList{"a", "b"});  // not text
    EXPECT_EQ(minimized_panels(), QStringList());
    // The quotes inside the second name check that text is escaped on writing and restored on
    // reading.
    set_minimized_panels({"variables", "log \"x\""});
    EXPECT_EQ(minimized_panels(), (QStringList{"variables", "log \"x\""}));
}

// The user's debug adapters: a JSON list of records in the user's order.
// A record is read back exactly (its id with it); a record the program
// would not write (one that does not validate, a repeated id) is left out
// on reading, and one that does not validate is never written.
TEST(AppSettings, DebugAdaptersRoundTripInOrderAndBadRecordsAreLeftOut) {
    IsolatedSettings fresh;
    EXPECT_TRUE(debug_adapters().empty());
    // The two records cover both forms of script: this one holds its commands inline and sets
    // transport and speed, the other points to files and leaves those two unset.
    DebugAdapter lines;
    lines.id = "adapter-0000beef";
    lines.name = "Bench \"A\"";
    lines.adapter = AdapterScript::lines("adapter driver cmsis-dap\nadapter serial 0240\n");
    lines.transport = "swd";
    lines.speed_khz = 4000;
    DebugAdapter files;
    files.id = "adapter-0000cafe";
    files.name = "Rig";
    files.adapter = AdapterScript::file("/etc/openocd/rig.cfg");
    files.target = AdapterScript::file("/etc/openocd/board.cfg");
    // The order given is the reverse of the order by id, so a store that sorted its records would
    // fail here.
    set_debug_adapters({files, lines});
    // Unset fields are left out rather than written as empty, so the first record has no transport
    // or speed. The key tells the form of the script: adapter_config for a path, adapter_lines for
    // inline commands.
    EXPECT_EQ(raw("prefs/debug_adapters").toString().toStdString(),
              R"([{"id":"adapter-0000cafe","name":"Rig","adapter_config":"/etc/openocd/rig.cfg",)"
              R"("target_config":"/etc/openocd/board.cfg"},{"id":"adapter-0000beef","name":"Bench \"A\"",)"
              R"("adapter_lines":"adapter driver cmsis-dap\nadapter serial 0240\n","transport":"swd","speed_khz":4000}])");
    EXPECT_EQ(debug_adapters(), (std::vector<DebugAdapter>{files, lines}));

    // A copy of a good record with its own id, so that the transport alone makes it invalid and
    // the repeated id rule plays no part. The good record beside it must still be saved.
    DebugAdapter unusable = lines;
    unusable.id = "adapter-00000bad";
    unusable.transport = "swd; shutdown";
    set_debug_adapters({unusable, lines});
    EXPECT_EQ(debug_adapters(), std::vector<DebugAdapter>{lines});

    // In the long list x is kept, y goes for its relative path, the second x for its repeated id,
    // and 7 for not being a record. The unknown key in z does no harm, so x and z remain, in that
    // order.
    const std::pair<const char*, std::vector<std::string>> stored[] = {
        {"not json", {}},
        {R"({"id":"a"})", {}},
        {R"([{"id":"x","name":"X","adapter_config":"/x.cfg"},)"
         R"({"id":"y","name":"Y","adapter_config":"relative.cfg"},)"
         R"({"id":"x","name":"X again","adapter_config":"/x2.cfg"},)"
         R"(7,)"
         R"({"id":"z","name":"Z","adapter_lines":"adapter driver dummy","future_key":true}])",
         {"x", "z"}},
    };
    for (const auto& [text, ids] : stored) {
        // Names the stored text in any failure below, since the comparison itself shows only the
        // ids.
        SCOPED_TRACE(text);
        put("prefs/debug_adapters", QString::fromUtf8(text));
        std::vector<std::string> read;
        for (const DebugAdapter& a : debug_adapters()) read.push_back(a.id);
        EXPECT_EQ(read, ids);
    }
}

// The stored 40 decimals come back as 15, so the format goes through the same limits as the single
// accessors before it is installed for number_format to return.
TEST(AppSettings, ApplyNumberFormatInstallsTheStoredFormat) {
    IsolatedSettings fresh;
    put("prefs/number_format_mode", "fixed");
    put("prefs/number_format_decimals", "40");
    const NumberFormat applied = apply_number_format();
    EXPECT_EQ(applied, (NumberFormat{"fixed", 15}));
    EXPECT_EQ(number_format(), applied);
    // The installed format is not part of the settings store and would outlive this test, so the
    // default is put back for the tests that follow.
    set_number_format(NumberFormat{});
}

TEST(AppSettings, LegalAcceptanceRecordAndTelemetry) {
    IsolatedSettings fresh;
    EXPECT_TRUE(legal::needs_acceptance(legal_acceptance()));

    const legal::Acceptance recorded = record_legal_acceptance(true);
    EXPECT_EQ(recorded.eula_version(), "1.0");
    EXPECT_EQ(recorded.privacy_policy_version(), "1.0");
    EXPECT_TRUE(recorded.telemetry_consent);
    // The time depends on when the test runs, so only its form is checked: whole seconds, with the
    // UTC offset written as +00:00.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$)").match(recorded.accepted_at).hasMatch())
        << recorded.accepted_at.toStdString();
    EXPECT_FALSE(legal::needs_acceptance(recorded));
    // Reading the record back must give exactly what was returned, which shows that it was stored
    // and not just built.
    EXPECT_EQ(legal_acceptance(), recorded);

    // Changing the consent later must not look like a new acceptance, so the versions and the time
    // of acceptance stay as recorded.
    set_telemetry_consent(false);
    const legal::Acceptance after = legal_acceptance();
    EXPECT_FALSE(after.telemetry_consent);
    EXPECT_EQ(after.versions, recorded.versions);
    EXPECT_EQ(after.accepted_at, recorded.accepted_at);

    // A time passed in is used as it stands in place of the current one, which makes the result
    // exact.
    const legal::Acceptance given = record_legal_acceptance(false, "2025-03-14T09:30:05+00:00");
    EXPECT_EQ(given.accepted_at, "2025-03-14T09:30:05+00:00");
    EXPECT_FALSE(given.telemetry_consent);
}

TEST(AppSettings, LegalRecordReadsOnlyCatalogueKeys) {
    IsolatedSettings fresh;
    put("legal/eula_version", "0.9");
    put("legal/cookie_policy_version", "1.0");
    const legal::Acceptance state = legal_acceptance();
    // The result has an entry for each catalogue document, stored or not: privacy_policy appears
    // with an empty version, while the cookie policy key is ignored.
    EXPECT_EQ(state.versions, (std::map<QString, QString>{{"eula", "0.9"}, {"privacy_policy", ""}}));
    EXPECT_EQ(state.accepted_at, "");
    // Both documents are outstanding, for different reasons: the EULA was accepted at 0.9 while
    // 1.0 is current, and the privacy policy has no accepted version.
    EXPECT_EQ(legal::outstanding_documents(state).size(), 2u);
}

}  // namespace
}  // namespace kelvara::app_settings
