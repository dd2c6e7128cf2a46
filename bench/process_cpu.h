#pragma once
// Processor time of processes, read from /proc: a benchmark whose work runs
// partly in processes it started (the acquisition process and what that
// starts) counts theirs next to its own.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::bench {

struct ProcessTimes {
    std::string comm;
    pid_t parent = 0;
    std::uint64_t ticks = 0;  // user + system, every thread, in clock ticks
};

// Nothing when the process is gone (or went while being read).
inline std::optional<ProcessTimes> process_times(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) return std::nullopt;
    ProcessTimes t;
    t.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field) fields.push_back(field);
    // From the state (field 3): parent is field 4, utime 14, stime 15.
    if (fields.size() < 13) return std::nullopt;
    t.parent = static_cast<pid_t>(std::stol(fields[1]));
    t.ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
    return t;
}

// Every process that could be read, by id.
inline std::map<pid_t, ProcessTimes> all_processes() {
    std::map<pid_t, ProcessTimes> all;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) {
            pid_t pid = 0;
            const std::string_view name(e->d_name);
            if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
            if (auto t = process_times(pid)) all.emplace(pid, std::move(*t));
        }
        ::closedir(dir);
    }
    return all;
}

// Whether `pid` is a child of `ancestor`, or a child of one, and so on.
inline bool descends_from(const std::map<pid_t, ProcessTimes>& all, pid_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        const auto found = all.find(pid);
        if (found == all.end()) return false;
        if (found->second.parent == ancestor) return true;
        pid = found->second.parent;
    }
    return false;
}

// The ticks of every process below this one, by id.
inline std::map<pid_t, std::uint64_t> descendant_ticks() {
    const auto all = all_processes();
    std::map<pid_t, std::uint64_t> out;
    for (const auto& [pid, t] : all) {
        if (descends_from(all, pid, ::getpid())) out.emplace(pid, t.ticks);
    }
    return out;
}

// The processor seconds the processes of `after` used since `before`: a
// process started in between counts from zero, one gone by `after` not at
// all (its last ticks are lost with it).
inline double seconds_between(const std::map<pid_t, std::uint64_t>& before,
                              const std::map<pid_t, std::uint64_t>& after) {
    std::uint64_t used = 0;
    for (const auto& [pid, ticks] : after) {
        const auto earlier = before.find(pid);
        const std::uint64_t start = earlier == before.end() ? 0 : earlier->second;
        if (ticks > start) used += ticks - start;
    }
    return static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace kelvara::bench
