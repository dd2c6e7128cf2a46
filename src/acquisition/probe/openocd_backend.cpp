/*
 * Turns a probe and a target name into an ordered list of OpenOCD steps and starts a session with
 * them. Probes come from three places, searched in this order: user-defined adapters, probes
 * registered with a configuration, then the USB scan. The adapter's steps go first; behind them
 * comes the probe's default target, or the named device's configuration, or the default target
 * plus a flash algorithm when OpenOCD does not know the device. What callers register sits behind
 * one lock; the USB lister and the algorithm source are copied out under it and called after it is
 * let go.
 */
#include "acquisition/probe/openocd_backend.h"

#include "acquisition/probe/openocd_session.h"
#include "acquisition/probe/usb_probes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace kelvara::acquisition::probe {
namespace {

// The order matters: the sourced script defines swj_newdap, and each later command names what the
// one before it created (kv.cpu as a tap, then kv.dap, then the target on that DAP).
std::vector<OpenOcdStep> generic_swd_target() {
    return {"source [find target/swj-dp.tcl]", "swj_newdap kv cpu -irlen 4 -ircapture 0x1 -irmask 0xf",
            "dap create kv.dap -chain-position kv.cpu", "target create kv.cpu cortex_m -dap kv.dap"};
}

// Target type names are file names under target/: keep them to a safe alphabet.
bool plain_name(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (const char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    }
    // The loop lets single dots through and has already refused slashes; a double dot is refused
    // here, so "stm32f4x" passes and "a..b" does not.
    return s.find("..") == std::string::npos;
}

// The target types a target configuration creates ("target create NAME
// TYPE"), with those of the target configurations it sources, each file read
// once.
void collect_created_targets(const std::filesystem::path& target_dir, const std::string& name,
                             std::set<std::string>& types, std::set<std::string>& read) {
    constexpr std::size_t MOST_FILES = 32;  // a chain of sourced files is a few long
    // The insert doubles as the visited check, so files that source each other end the recursion.
    // The set is shared by the whole recursion, which makes the limit count files in total and not
    // depth.
    if (!plain_name(name) || read.size() >= MOST_FILES || !read.insert(name).second) return;
    // A file that cannot be opened gives no lines and adds no types, but its name still counts as
    // read.
    std::ifstream in(target_dir / (name + ".cfg"));
    constexpr std::string_view SOURCED = "source [find target/";
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line.substr(first));
        std::vector<std::string> w;
        for (std::string word; words >> word && w.size() < 8;) w.push_back(word);
        // The type is the fourth word: "target create $_TARGETNAME cortex_m -dap x" gives w[3] =
        // "cortex_m". The words are not expanded as Tcl, so a type held in a variable is stored
        // under the variable's own spelling.
        for (std::size_t i = 0; i + 3 < w.size(); ++i) {
            if (w[i] == "target" && w[i + 1] == "create") types.insert(w[i + 3]);
        }
        const auto at = line.find(SOURCED);
        if (at == std::string::npos) continue;
        const auto start = at + SOURCED.size();
        const auto end = line.find(".cfg]", start);
        // "source [find target/stm32f4x.cfg]" recurses with "stm32f4x". A name with a subfolder
        // holds a slash and is dropped by plain_name in the call.
        if (end != std::string::npos) collect_created_targets(target_dir, line.substr(start, end - start), types, read);
    }
}

// Looks a bare program name up in PATH the way a shell does. A name with a folder is returned as
// given, and so is one found nowhere, which leaves the failure to the start of the process.
std::filesystem::path resolve_executable(const std::filesystem::path& exe) {
    if (exe.has_parent_path()) return exe;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    // The test is <= so that a trailing colon still yields one empty entry; an empty entry stands
    // for the current folder.
    while (pos <= dirs.size()) {
        const auto next = dirs.find(':', pos);
        const auto dir = dirs.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / exe;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return exe;
}

}  // namespace

OpenOcdBackend::OpenOcdBackend(std::filesystem::path executable, std::filesystem::path scripts_dir)
    : executable_(std::move(executable)), scripts_dir_(std::move(scripts_dir)) {}

void OpenOcdBackend::add_configured_probe(ProbeDescriptor descriptor, OpenOcdConfig config) {
    registered_.lock()->configured.push_back({std::move(descriptor), std::move(config)});
}

void OpenOcdBackend::set_debug_adapters(std::vector<DebugAdapter> adapters) {
    registered_.lock()->adapters = std::move(adapters);
}

// Returns a copy, so the caller holds nothing that a later set_debug_adapters could replace.
std::optional<DebugAdapter> OpenOcdBackend::debug_adapter(const std::string& unique_id) {
    const auto registered = registered_.lock();
    for (const auto& a : registered->adapters) {
        if (a.id == unique_id) return a;
    }
    return std::nullopt;
}

void OpenOcdBackend::set_usb_lister(UsbLister lister) { registered_.lock()->usb_lister = std::move(lister); }

std::vector<ProbeDescriptor> OpenOcdBackend::list_probes() {
    std::vector<ProbeDescriptor> out;
    UsbLister lister;
    {
        // The lock covers just the copying. The USB scan below runs without it, so a slow scan
        // does not hold up other threads that register or look up probes.
        const auto registered = registered_.lock();
        for (const auto& a : registered->adapters) out.push_back(debug_adapter_probe(a));
        for (const auto& c : registered->configured) out.push_back(c.descriptor);
        lister = registered->usb_lister;
    }
    if (scan_usb_) {
        auto usb = lister ? lister() : scan_usb_probes();
        out.insert(out.end(), usb.begin(), usb.end());
    }
    return out;
}

ProbeDescriptor OpenOcdBackend::debug_adapter_probe(const DebugAdapter& adapter) {
    ProbeDescriptor d;
    // The adapter's id becomes the probe's unique id, which is what open_session compares to find
    // the adapter again.
    d.unique_id = adapter.id;
    d.description = adapter.name;
    d.product_name = std::string(probe_kind_name(ProbeKind::Adapter));
    d.kind = ProbeKind::Adapter;
    return d;
}

OpenOcdConfig OpenOcdBackend::debug_adapter_config(const DebugAdapter& adapter) {
    // Must come first: the transport is pasted into a command further down, and this check is what
    // limits it to known words.
    validate_debug_adapter(adapter);
    // The two callers pass different file names because both files end up in the same session
    // folder, where one name would overwrite the other.
    const auto step = [](const AdapterScript& script, const char* file_name) {
        return script.kind == AdapterScript::Kind::File ? OpenOcdStep::file(script.text)
                                                        : OpenOcdStep::lines(file_name, script.text);
    };
    OpenOcdConfig config;
    config.adapter.push_back(step(adapter.adapter, "adapter-lines.cfg"));
    // Both values were checked: a transport from the known set, a speed as a number.
    if (!adapter.transport.empty()) config.adapter.push_back("transport select " + adapter.transport);
    if (adapter.speed_khz) config.adapter.push_back(fmt::format("adapter speed {}", *adapter.speed_khz));
    if (adapter.target.empty()) {
        config.generic_target = generic_swd_target();
    } else {
        // An adapter's own target takes the place of the generic one, so open_session drops it too
        // when a device target is requested by name.
        config.generic_target.push_back(step(adapter.target, "target-lines.cfg"));
    }
    return config;
}

std::unique_ptr<ProbeLink> OpenOcdBackend::link_for(const ProbeDescriptor& probe) { return usb_probe_link(probe); }

OpenOcdConfig OpenOcdBackend::usb_probe_config(const ProbeDescriptor& probe) {
    OpenOcdConfig config;
    // The tripled braces print one literal pair around the id: "adapter serial {0669FF}". Tcl then
    // takes the id as one word without substitution.
    const std::string serial = fmt::format("adapter serial {{{}}}", probe.unique_id);
    // An id that starts with "usb" is not treated as a serial number; the interface driver then
    // gets no serial to match.
    const bool has_serial = !probe.unique_id.empty() && !probe.unique_id.starts_with("usb");
    switch (probe.kind) {
        case ProbeKind::StLink:
            config.adapter = {"source [find interface/stlink-dap.cfg]"};
            if (has_serial) config.adapter.push_back(serial);
            // The direct DAP transport goes with stlink-dap.cfg and lets the DAP and cortex_m
            // target of generic_swd_target work on this probe.
            config.adapter.push_back("transport select dapdirect_swd");
            break;
        case ProbeKind::JLink:
            config.adapter = {"source [find interface/jlink.cfg]"};
            if (has_serial) config.adapter.push_back(serial);
            config.adapter.push_back("transport select swd");
            break;
        // Any kind without a case of its own is driven as CMSIS-DAP.
        default:
            config.adapter = {"source [find interface/cmsis-dap.cfg]"};
            if (has_serial) config.adapter.push_back(serial);
            config.adapter.push_back("transport select swd");
            break;
    }
    config.adapter.push_back("adapter speed 4000");
    config.generic_target = generic_swd_target();
    return config;
}

std::vector<OpenOcdStep> OpenOcdBackend::device_target_config(const std::string& target_type) const {
    std::string name = target_type;
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name goes into both a path and a script command, so it has to pass the alphabet check
    // before either is built.
    if (plain_name(name)) {
        // The exact name wins over the one with an "x" added: "STM32F4" tries stm32f4.cfg, then
        // stm32f4x.cfg.
        for (const auto& candidate : {name, name + "x"}) {
            if (std::filesystem::is_regular_file(scripts_dir_ / "target" / (candidate + ".cfg"))) {
                return {fmt::format("source [find target/{}.cfg]", candidate)};
            }
        }
    }
    // open_session tells this kind apart from other errors to decide whether to ask the algorithm
    // source.
    throw ProbeError(ProbeErrorKind::UnknownTarget,
                     fmt::format("OpenOCD has no target configuration named '{}'", target_type));
}

std::vector<std::string> OpenOcdBackend::device_targets() {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code instead of exceptions, a missing folder gives an empty list, and a
    // listing that breaks off gives the names found so far. The order is the file system's.
    for (std::filesystem::directory_iterator it(scripts_dir_ / "target", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".cfg") continue;
        auto name = it->path().stem().string();
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (plain_name(name)) out.push_back(name);
    }
    return out;
}

bool OpenOcdBackend::is_cortex_m_target(const std::string& name) {
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::set<std::string> types;
    std::set<std::string> read;
    // Same lookup as device_target_config, so the answer is about the file a session would load.
    // With no file the type set stays empty and the result is false.
    for (const auto& candidate : {lower, lower + "x"}) {
        if (std::filesystem::is_regular_file(scripts_dir_ / "target" / (candidate + ".cfg"))) {
            collect_created_targets(scripts_dir_ / "target", candidate, types, read);
            break;
        }
    }
    // hla_target is the Cortex-M target of the high-level ST-LINK adapter.
    static const std::set<std::string> CORTEX_M_PART = {"cortex_m", "hla_target", "mem_ap"};
    // Needed beside all_of, which is true for an empty set. {cortex_m, mem_ap} passes, {mem_ap}
    // alone fails here, and {cortex_m, cortex_a} fails the test below.
    const bool has_core = types.contains("cortex_m") || types.contains("hla_target");
    return has_core && std::all_of(types.begin(), types.end(), [](const std::string& t) { return CORTEX_M_PART.contains(t); });
}

// Returns null when no probe matches. Without a requested id the first registered adapter or
// configured probe is taken, and USB is scanned just when nothing registered matched.
std::unique_ptr<ProbeSession> OpenOcdBackend::open_session(const SessionRequest& request) {
    std::optional<ProbeDescriptor> chosen;
    OpenOcdConfig config;
    UsbLister lister;
    std::string device_packs;
    {
        const auto registered = registered_.lock();
        for (const auto& a : registered->adapters) {
            if (!request.unique_id || a.id == *request.unique_id) {
                chosen = debug_adapter_probe(a);
                device_packs = a.device_packs;
                try {
                    config = debug_adapter_config(a);
                } catch (const ValueError& e) {
                    throw_with_cause(ProbeError(ProbeErrorKind::Connection,
                                                fmt::format("The debug adapter '{}' cannot be used: {}", a.name, e.what())));
                }
                break;
            }
        }
        for (const auto& c : registered->configured) {
            // An adapter found above wins over a configured probe with the same id.
            if (chosen) break;
            if (!request.unique_id || c.descriptor.unique_id == *request.unique_id) {
                chosen = c.descriptor;
                config = c.config;
            }
        }
        lister = registered->usb_lister;
    }
    if (!chosen && scan_usb_) {
        chosen = select_probe(lister ? lister() : scan_usb_probes(), request.unique_id);
        if (chosen) config = usb_probe_config(*chosen);
    }
    if (!chosen) return nullptr;

    std::vector<OpenOcdStep> commands = config.adapter;
    std::vector<OpenOcdStep> target = config.generic_target;
    std::optional<FlashAlgorithm> algorithm;
    if (request.target_type != GENERIC_TARGET) {
        try {
            // When this throws, target still holds the probe's default steps, and those are what
            // the session runs with if an algorithm turns up.
            target = device_target_config(request.target_type);
        } catch (const ProbeError& e) {
            const AlgorithmSource source = registered_.lock()->algorithm_source;
            // Rethrows the original error if it is of another kind or if there is no source to
            // ask; the same happens below when the source has no algorithm.
            if (e.kind() != ProbeErrorKind::UnknownTarget || !source) throw;
            algorithm = source(request.target_type, device_packs);
            if (!algorithm) throw;
        }
    }
    // Target steps go behind the adapter steps because the driver and transport have to be chosen
    // before a tap or DAP is declared.
    commands.insert(commands.end(), target.begin(), target.end());

    OpenOcdSession::Launch launch;
    launch.executable = resolve_executable(executable_);
    launch.steps = std::move(commands);
    launch.target_type = request.target_type;
    launch.probe = *chosen;
    launch.start_timeout_ms = start_timeout_ms_;
    auto session = OpenOcdSession::start(launch);
    // Set before the session is handed out, since its flash ranges and sector writer depend on
    // whether an algorithm is present.
    if (algorithm) session->set_flash_algorithm(std::move(*algorithm));
    return session;
}

void OpenOcdBackend::set_algorithm_source(AlgorithmSource source) {
    registered_.lock()->algorithm_source = std::move(source);
}

}  // namespace kelvara::acquisition::probe
