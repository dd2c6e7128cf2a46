// User-defined debug adapter records: what validates, the JSON form kept in
// the settings and handed to the acquisition process, and the adapter file
// given on the command line (relative paths, malformed files).
#include "shared/json/json_convert.h"
#include "shared/program/errors.h"
#include "shared/target/debug_adapter.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace kelvara {
namespace {

using kelvara::testing::TempDir;

// The baseline for the tests below: it has to pass validation, so that a refusal can be put down
// to the one change a case makes. It uses inline lines for the interface and a file for the
// target, which covers both forms of AdapterScript.
DebugAdapter valid_adapter() {
    DebugAdapter a;
    a.id = "adapter-0123abcd";
    a.name = "Bench probe";
    a.adapter = AdapterScript::lines("adapter driver remote_bitbang\nremote_bitbang port 4444\n");
    a.target = AdapterScript::file("/opt/boards/target.cfg");
    a.transport = "jtag";
    a.speed_khz = 1000;
    return a;
}

// Turns the outcome into text: an empty result means the record was accepted. Exceptions other
// than ValueError are not caught and fail the calling test.
std::string problem_of(const DebugAdapter& a) {
    try {
        validate_debug_adapter(a);
    } catch (const ValueError& e) {
        return e.what();
    }
    return {};
}

TEST(DebugAdapter, ValidationRefusesWhatCouldBecomeScriptOrIsIncomplete) {
    struct Case {
        const char* what;
        std::function<void(DebugAdapter&)> change;
        const char* problem;  // a part of the message; null: valid
    };
    // File names may not hold braces, backslashes or line breaks, because OpenOCD scripts are Tcl:
    // a closing brace ends a braced word, so what follows it, such as "; shutdown ;", would be run
    // as a command. Ids and transports are limited for the same kind of reason, the transport to a
    // list of known names. The size and speed rows sit one step past their limits: 65 characters,
    // MAX_ADAPTER_LINES_BYTES + 1, and 0 or MAX_ADAPTER_SPEED_KHZ + 1.
    const Case cases[] = {
        {"as built", [](DebugAdapter&) {}, nullptr},
        {"generic target, no transport or speed",
         [](DebugAdapter& a) {
             // An empty target is allowed while an empty interface is refused further down, so the
             // two scripts do not follow the same rule.
             a.target = {};
             a.transport.clear();
             a.speed_khz.reset();
         },
         nullptr},
        {"every known transport", [](DebugAdapter& a) { a.transport = "dapdirect_swd"; }, nullptr},
        {"an id with a space", [](DebugAdapter& a) { a.id = "adapter 1"; }, "must be 1 to 64 letters"},
        {"an id with a brace", [](DebugAdapter& a) { a.id = "x}"; }, "must be 1 to 64 letters"},
        {"an empty id", [](DebugAdapter& a) { a.id.clear(); }, "must be 1 to 64 letters"},
        {"an id of 65 characters", [](DebugAdapter& a) { a.id = std::string(65, 'a'); }, "must be 1 to 64 letters"},
        {"a blank name", [](DebugAdapter& a) { a.name = "  "; }, "has no name"},
        {"a name with a line break", [](DebugAdapter& a) { a.name = "two\nlines"; }, "control character"},
        {"no interface", [](DebugAdapter& a) { a.adapter = {}; }, "has no interface configuration"},
        {"an interface file not chosen", [](DebugAdapter& a) { a.adapter = AdapterScript::file(""); },
         "No interface configuration file is chosen"},
        {"a relative file", [](DebugAdapter& a) { a.adapter = AdapterScript::file("interface/x.cfg"); },
         "must be an absolute path"},
        {"a file name that closes OpenOCD's braces",
         [](DebugAdapter& a) { a.target = AdapterScript::file("/tmp/x} ; shutdown ; {y.cfg"); },
         "without braces"},
        {"a file name with a backslash", [](DebugAdapter& a) { a.target = AdapterScript::file("/tmp/a\\}.cfg"); },
         "without braces"},
        {"a file name with a line break", [](DebugAdapter& a) { a.target = AdapterScript::file("/tmp/a\nb.cfg"); },
         "without braces"},
        {"blank lines", [](DebugAdapter& a) { a.adapter = AdapterScript::lines(" \n\t\n"); },
         "interface configuration lines are empty"},
        {"lines with a NUL", [](DebugAdapter& a) { a.adapter = AdapterScript::lines(std::string("a\0b", 3)); },
         "control character"},
        {"lines too long",
         [](DebugAdapter& a) { a.target = AdapterScript::lines(std::string(MAX_ADAPTER_LINES_BYTES + 1, 'x')); },
         "longer than"},
        {"an unknown transport", [](DebugAdapter& a) { a.transport = "swd; shutdown"; }, "Unknown transport"},
        {"speed 0", [](DebugAdapter& a) { a.speed_khz = 0; }, "1 to 1000000 kHz"},
        {"speed too high", [](DebugAdapter& a) { a.speed_khz = MAX_ADAPTER_SPEED_KHZ + 1; }, "1 to 1000000 kHz"},
        {"a device packs folder", [](DebugAdapter& a) { a.device_packs = "/opt/boards/packs"; }, nullptr},
        {"a relative device packs folder", [](DebugAdapter& a) { a.device_packs = "packs"; },
         "device packs folder must be an absolute path"},
        {"a device packs folder with a line break", [](DebugAdapter& a) { a.device_packs = "/opt/a\nb"; },
         "device packs folder must be an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for every case, so one change cannot carry over into the next.
        DebugAdapter a = valid_adapter();
        c.change(a);
        const std::string problem = problem_of(a);
        // The valid rows demand an empty message; for the others a part of the text is enough,
        // which leaves the wording around it free to change.
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST(DebugAdapter, JsonFormRoundTripsAndNamesTheSourceOfEachPart) {
    DebugAdapter a = valid_adapter();
    // The prefix is swd: even though this adapter's transport is jtag, so it does not tell the
    // transport.
    EXPECT_EQ(a.source_id(), "swd:adapter-0123abcd");
    // The whole text is compared, so key order counts as well as content. The key tells the form
    // of a script: inline lines go under adapter_lines, a file under target_config. Renaming or
    // moving a key breaks this check.
    EXPECT_EQ(to_json_text(debug_adapter_to_json(a)),
              R"({"id":"adapter-0123abcd","name":"Bench probe",)"
              R"("adapter_lines":"adapter driver remote_bitbang\nremote_bitbang port 4444\n",)"
              R"("target_config":"/opt/boards/target.cfg","transport":"jtag","speed_khz":1000})");
    // Both routes are checked, through the JSON value here and through the encoded text on the
    // next line.
    EXPECT_EQ(debug_adapter_from_json(debug_adapter_to_json(a)), a);
    EXPECT_EQ(decode_debug_adapter(encode_debug_adapter(a)), a);

    // Parts that are not set are left out of the JSON altogether, not written as null or empty,
    // and must come back unset.
    a.target = {};
    a.transport.clear();
    a.speed_khz.reset();
    EXPECT_EQ(to_json_text(debug_adapter_to_json(a)),
              R"({"id":"adapter-0123abcd","name":"Bench probe",)"
              R"("adapter_lines":"adapter driver remote_bitbang\nremote_bitbang port 4444\n"})");
    EXPECT_EQ(decode_debug_adapter(encode_debug_adapter(a)), a);

    // The device packs of the part behind the adapter travel with it, last.
    a.device_packs = "/opt/boards/packs";
    EXPECT_TRUE(to_json_text(debug_adapter_to_json(a)).ends_with(R"(,"device_packs":"/opt/boards/packs"})"))
        << to_json_text(debug_adapter_to_json(a));
    EXPECT_EQ(decode_debug_adapter(encode_debug_adapter(a)), a);
}

TEST(DebugAdapter, RecordsThatDoNotValidateAreRefusedOnEveryWayIn) {
    // The rows fail at different stages: the shape of the JSON, the type of a value, a script
    // given in both forms, and then the rules of validate_debug_adapter. A speed of 1.5 is
    // refused, not rounded. 99999999999 is a whole number too large for 32 bits and must still get
    // the range message, so it may not be cut down before the check.
    const std::pair<const char*, const char*> cases[] = {
        {R"([1])", "must be a JSON object"},
        {R"({"id":"a","name":"n"})", "has no interface configuration"},
        {R"({"id":"a","name":"n","adapter_config":"/a.cfg","adapter_lines":"x"})", "not both"},
        {R"({"id":"a","name":5,"adapter_config":"/a.cfg"})", "\"name\" must be a text"},
        {R"({"id":"a","name":"n","adapter_config":"/a.cfg","speed_khz":"fast"})", "must be a whole number"},
        {R"({"id":"a","name":"n","adapter_config":"/a.cfg","speed_khz":1.5})", "must be a whole number"},
        {R"({"id":"a","name":"n","adapter_config":"/a.cfg","speed_khz":99999999999})", "1 to 1000000 kHz"},
        {R"({"id":"a","name":"n","adapter_config":"rel.cfg"})", "must be an absolute path"},
        {R"({"id":"a","name":"n","adapter_config":"/a.cfg","device_packs":"packs"})",
         "device packs folder must be an absolute path"},
        {R"({"id":"a","name":"n","adapter_config":"/a.cfg","device_packs":7})", "\"device_packs\" must be a text"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        try {
            decode_debug_adapter(text);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
        }
    }
    DebugAdapter bad = valid_adapter();
    bad.transport = "x";
    // Writing validates too, so a bad record cannot be stored and then found unreadable later.
    EXPECT_THROW(encode_debug_adapter(bad), ValueError);
}

TEST(DebugAdapter, NewIdsAreFreshAndFollowTheirForm) {
    std::vector<DebugAdapter> taken;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        DebugAdapter a = valid_adapter();
        // Takes the adapters made so far, which is why each one is appended to the list at the end
        // of the pass.
        a.id = new_debug_adapter_id(taken);
        ASSERT_EQ(a.id.size(), ADAPTER_ID_PREFIX.size() + 8) << a.id;
        ASSERT_TRUE(a.id.starts_with(ADAPTER_ID_PREFIX)) << a.id;
        // The search starts past the prefix, so just the eight generated characters are held to
        // lower-case hex digits.
        ASSERT_EQ(a.id.find_first_not_of("0123456789abcdef", ADAPTER_ID_PREFIX.size()), std::string::npos) << a.id;
        EXPECT_EQ(problem_of(a), "");
        EXPECT_TRUE(seen.insert(a.id).second) << a.id;
        taken.push_back(a);
    }
}

// The file scripts/run hands over with --debug-adapter.
TEST(DebugAdapterFile, RelativePathsResolveInsideTheFilesFolder) {
    TempDir dir("kelvara-adapter-file");
    std::filesystem::create_directories(dir.path() / "sim");
    // The file lies one level below the temporary folder, so resolving against the wrong folder,
    // the temporary one or the working directory, would give a different path in the checks below.
    // An unknown key is included to show that it does no harm.
    const auto file = dir.write("sim/adapter.json", R"json({
  "id": "simulated-target",
  "name": "Simulated target (example firmware)",
  "adapter_config": "adapter.cfg",
  "target_config": "/abs/path/target.cfg",
  "transport": "jtag",
  "speed_khz": 500,
  "device_packs": "packs",
  "comment": "keys it does not know are ignored"
})json");
    const DebugAdapter a = read_debug_adapter_file(file);
    EXPECT_EQ(a.id, "simulated-target");
    EXPECT_EQ(a.source_id(), "swd:simulated-target");
    EXPECT_EQ(a.name, "Simulated target (example firmware)");
    // The relative name is joined to the folder of the file and becomes absolute, as validation
    // demands; the absolute target path on the next line is left as written.
    EXPECT_EQ(a.adapter, AdapterScript::file((dir.path() / "sim" / "adapter.cfg").string()));
    EXPECT_EQ(a.target, AdapterScript::file("/abs/path/target.cfg"));
    EXPECT_EQ(a.transport, "jtag");
    EXPECT_EQ(a.speed_khz, 500);
    EXPECT_EQ(a.device_packs, (dir.path() / "sim" / "packs").string());

    // Inside a sub-folder is fine; anything that climbs out is refused.
    const auto nested = dir.write("sim/nested.json",
                                  R"({"id":"x","name":"x","adapter_config":"cfg/../cfg/a.cfg"})");
    // The path is judged after the dots are resolved: cfg/../cfg/a.cfg becomes cfg/a.cfg, which is
    // still inside, so a ".." alone is no ground for refusal.
    EXPECT_EQ(read_debug_adapter_file(nested).adapter,
              AdapterScript::file((dir.path() / "sim" / "cfg" / "a.cfg").string()));
    // From sim, "../packs" ends up beside it in the temporary folder. That is one level out and
    // already refused, so the limit is the adapter file's own folder. The rule covers the device
    // packs as well as the scripts, while the absolute /a.cfg beside them is not the cause of the
    // refusal.
    for (const char* climb : {R"({"id":"x","name":"x","target_config":"../../etc/x.cfg","adapter_config":"/a.cfg"})",
                              R"({"id":"x","name":"x","adapter_config":"/a.cfg","device_packs":"../packs"})"}) {
        SCOPED_TRACE(climb);
        const auto climbing = dir.write("sim/climb.json", climb);
        try {
            read_debug_adapter_file(climbing);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("leaves the folder of the adapter file"), std::string::npos)
                << e.what();
            // The message opens with the path of the file, so a user who gave it on the command
            // line can see which one is meant.
            EXPECT_TRUE(std::string(e.what()).starts_with(climbing.string() + ": ")) << e.what();
        }
    }
}

TEST(DebugAdapterFile, AFileThatCannotBeUsedSaysWhyAndWhere) {
    TempDir dir("kelvara-adapter-file");
    // The files are written while the table is being built, so dir has to be declared before it. A
    // missing file and a folder share one message. The huge file holds nothing but blanks and is
    // one byte over the limit; it must be refused for its size and not as invalid JSON. The
    // no_name row is sound JSON that fails validation, and it still gets the path in front.
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {dir.path() / "missing.json", "not a readable file"},
        {dir.path(), "not a readable file"},
        {dir.write("broken.json", R"({"id": "x", )"), "Invalid JSON"},
        {dir.write("list.json", R"([{"id": "x"}])"), "must be a JSON object"},
        {dir.write("no_name.json", R"({"id": "x", "adapter_config": "/a.cfg"})"), "has no name"},
        {dir.write("huge.json", std::string(MAX_ADAPTER_FILE_BYTES + 1, ' ')), "too large"},
    };
    for (const auto& [path, problem] : cases) {
        SCOPED_TRACE(path.string());
        try {
            read_debug_adapter_file(path);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(path.string() + ": ")) << e.what();
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kelvara
