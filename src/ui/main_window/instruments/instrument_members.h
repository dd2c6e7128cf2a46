#pragma once
// Instrument membership and the live route, changed together: a variable
// joins an instrument as a record entry, a widget curve and a route entry
// under its routing name; leaving undoes all three. The route can also be
// rebuilt whole from the membership after names changed under it. With them
// what follows a membership change: a Digital Plot's starting rows and bus
// grouping, and the time plots the measuring instruments may read.
#include <QObject>
#include <string>
#include <vector>

#include "shared/records/dashboard_records.h"
#include "ui/dashboard/view.h"

namespace kelvara {
class ChannelRegistry;
}

namespace kelvara::ui {

class CaptureReview;
class DashboardModel;
class LiveFanout;

class InstrumentMembersHost {
public:
    virtual ~InstrumentMembersHost() = default;
    virtual ChannelRegistry* registry() = 0;
    // Null until the acquisition controls are built.
    virtual LiveFanout* live_fanout() = 0;
    virtual bool is_reviewing() const = 0;
    virtual CaptureReview& capture_review() const = 0;
    // The Analysis panel's inputs changed.
    virtual void analysis_inputs_changed() = 0;
    // A live member just added gets the samples recorded so far.
    virtual void backfill_live_history(const std::string& instrument_id, const std::string& channel_id) = 0;
    virtual void sync_registry_state() = 0;
    virtual void mark_modified() = 0;
};

class InstrumentMembers : public QObject {
public:
    InstrumentMembers(DashboardModel& model, InstrumentMembersHost& host, QObject* parent);

    // Makes a variable a member of an instrument with a style: the record,
    // the widget and the live route.
    void add_to_instrument(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    // The user's add of variables to an instrument: each new member in its
    // variable's colour, seeded with the history there is.
    void add_channels(const std::string& instrument_id, const std::vector<std::string>& ids);
    // A user's add while a capture is reviewed: the member with its recorded
    // curve. False, with nothing changed, while live or for a widget that
    // cannot show a recording.
    bool add_reviewed_member(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    // A member as a user's add makes it: with its recorded curve while a
    // capture is reviewed, else seeded with the history there is.
    void add_seeded_member(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    // Takes a variable off an instrument: the record, the route and the
    // widget's curve; nothing for a variable that is not a member.
    void remove_from_instrument(const std::string& instrument_id, const std::string& channel_id);
    // The route rebuilt whole from the membership.
    void rebuild_route();
    // A Digital Plot's starting row for a member: a variable a user just
    // added, or a restored member the workspace stores no row settings for.
    void apply_digital_defaults(const std::string& instrument_id, const std::string& channel_id);
    // A Digital Plot's buses, recomputed from its members and the ELF.
    void refresh_digital_buses(const std::string& instrument_id);
    // Every instrument of a loaded workspace is built with its members: the
    // Digital Plots' buses and starting rows follow from them.
    void instruments_rebuilt();
    // Hands every measuring instrument the time plots it may read (after each
    // structural change).
    void push_scope_sources();

private:
    // Enters the member in the record and the route; null (nothing entered)
    // for an unknown instrument or variable.
    const View* enter_member(const std::string& instrument_id, const std::string& channel_id, const ViewStyle& style);
    // The widget's resolved style of a member becomes the record's.
    void adopt_member_style(const View& view, const std::string& channel_id);
    ChannelRegistry& registry() { return *host_.registry(); }

    DashboardModel& model_;
    InstrumentMembersHost& host_;
};

}  // namespace kelvara::ui
