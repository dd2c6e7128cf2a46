#pragma once
// The state vocabularies the state indicators draw: the runtime state of
// dashboards, instruments and variables, the derived status of a
// calculated variable and the status of what it reads. Values are the
// lower-case texts stored and logged.
#include <string_view>

namespace kelvara {

// Dashboards and instruments take only ACTIVE and INACTIVE; PROBLEM is for
// variables (a broken reference or one that cannot produce data).
enum class RuntimeState { Active, Inactive, Problem };

enum class CalcStatus { Ready, Waiting, Error };

// What a variable that a calculated variable reads (acquired or constant)
// currently offers it.
enum class SourceStatus { Active, Disabled, NotUpdated, Error, Missing };

constexpr std::string_view runtime_state_value(RuntimeState state) {
    switch (state) {
        case RuntimeState::Active: return "active";
        case RuntimeState::Inactive: return "inactive";
        case RuntimeState::Problem: return "problem";
    }
    return "inactive";
}

constexpr std::string_view calc_status_value(CalcStatus status) {
    switch (status) {
        case CalcStatus::Ready: return "ready";
        case CalcStatus::Waiting: return "waiting";
        case CalcStatus::Error: return "error";
    }
    return "error";
}

// The member name used in logs: "READY", "WAITING", "ERROR".
constexpr std::string_view calc_status_name(CalcStatus status) {
    switch (status) {
        case CalcStatus::Ready: return "READY";
        case CalcStatus::Waiting: return "WAITING";
        case CalcStatus::Error: return "ERROR";
    }
    return "ERROR";
}

constexpr std::string_view source_status_value(SourceStatus status) {
    switch (status) {
        case SourceStatus::Active: return "active";
        case SourceStatus::Disabled: return "disabled";
        case SourceStatus::NotUpdated: return "not_updated";
        case SourceStatus::Error: return "error";
        case SourceStatus::Missing: return "missing";
    }
    return "missing";
}

}  // namespace kelvara
