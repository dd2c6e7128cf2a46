#pragma once
// The state vocabularies the state indicators draw: the runtime state of
// dashboards, instruments and variables, and the derived status of a
// calculated variable. Values are the lower-case texts stored and logged.
#include <string_view>

namespace kelvara {

// Dashboards and instruments take only ACTIVE and INACTIVE; PROBLEM is for
// variables (a broken reference or one that cannot produce data).
enum class RuntimeState { Active, Inactive, Problem };

enum class CalcStatus { Ready, Waiting, Error };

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

}  // namespace kelvara
