#pragma once
// Optional capabilities of the XY plot and the Digital Plot that the view
// editors read and the window applies: the X member with the Equal X/Y scale
// flag, and the per-member digital row configuration. Found like the others
// with `capability<T>(widget)` (instrument_widget.h).
#include "shared/json/json_value.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/digital_config.h"

#include <vector>

#include <QString>

namespace kelvara::ui {

// The XY plot's X member and its Equal X/Y scale flag.
class XYAxisSettings {
public:
    virtual ~XYAxisSettings() = default;
    // Empty text while no member is the X variable.
    virtual QString x_channel() const = 0;
    virtual void set_x_channel(const QString& channel_id) = 0;
    virtual bool equal_scale() const = 0;
    virtual void set_equal_scale(bool equal) = 0;
};

// The Digital Plot's per-member row configuration.
class DigitalRowConfig {
public:
    virtual ~DigitalRowConfig() = default;
    // The default configuration for a member never configured (and a non-member).
    virtual DigitalMemberConfig digital_config_for(const QString& channel_id) const = 0;
    // Ignored for a non-member; a default configuration drops the stored one.
    virtual void set_digital_config(const QString& channel_id, const DigitalMemberConfig& config) = 0;
    // The configuration a member's row starts with, from its variable: taken
    // unless the workspace record the plot was loaded with holds settings for
    // the row. Ignored for a non-member.
    virtual void start_digital_row(const QString& channel_id, const DigitalMemberConfig& config) = 0;
};

// Takes the bus grouping the window computes from the members and the ELF;
// replaces the previous grouping whole.
class DigitalBusTarget {
public:
    virtual ~DigitalBusTarget() = default;
    virtual void set_bus_groups(const std::vector<DigitalBusGroup>& groups) = 0;
};

}  // namespace kelvara::ui
