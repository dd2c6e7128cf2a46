#pragma once
// Plain records of what the user arranges on screen: dashboards, the
// instruments on them and each member's style. They carry identity, names,
// flags and presentation only, so the back end (the dependency manager, the
// acquisition planner, the workspace) reads them without any widget. The
// dashboard layer pairs each `Instrument` with its widget.
#include "shared/json/ordered_map.h"
#include "shared/records/channel.h"

#include <string>
#include <vector>

namespace kelvara {

// How one channel looks on one instrument. Drawn value: (raw + offset) x scale.
struct ViewStyle {
    std::string color;                // "#rrggbb"; empty: not chosen yet
    int width = 1;                    // pen width in pixels
    std::string line_style{"solid"};  // none, solid, dash, dot, dashdot, longdash
    std::string marker{"none"};       // none, circle, square, triangle, diamond, plus, cross
    int marker_size = 4;              // pixels
    int opacity = 100;                // percent
    double offset = 0.0;
    double scale = 1.0;
    std::string base{"dec"};          // table number base: bin, oct, dec, hex
    std::string label;                // per-instrument name; empty: the channel's display name

    friend bool operator==(const ViewStyle&, const ViewStyle&) = default;
};

// One named group of instruments.
struct Dashboard {
    std::string id = new_uuid();
    std::string name{"Dashboard"};
    bool active = true;
    std::string description;
    // Instruments that were active when the dashboard was last deactivated,
    // in instrument order; empty while the dashboard is active.
    std::vector<std::string> suspended_instruments;

    friend bool operator==(const Dashboard&, const Dashboard&) = default;
};

// One instrument without its widget: identity, flags, the dashboard it belongs
// to and the channels it shows, in display order, each with its style.
struct Instrument {
    static constexpr const char* KIND_PLOT = "plot";
    static constexpr const char* KIND_XY = "xy";
    static constexpr const char* KIND_FFT = "fft";
    static constexpr const char* KIND_SPECTROGRAM = "spectrogram";
    static constexpr const char* KIND_HISTOGRAM = "histogram";
    static constexpr const char* KIND_TABLE = "table";
    static constexpr const char* KIND_DIGITAL = "digital";

    std::string id = new_uuid();
    std::string title{"Plot"};
    bool active = true;
    std::string dashboard_id;
    OrderedMap<std::string, ViewStyle> members;
    std::string kind{KIND_PLOT};
    std::string description;
    // Member of the workspace's X-axis link (only plot and digital kinds).
    bool time_sync = false;

    friend bool operator==(const Instrument&, const Instrument&) = default;
};

}  // namespace kelvara
