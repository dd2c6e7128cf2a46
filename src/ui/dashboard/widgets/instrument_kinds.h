#pragma once
// The kinds of instrument, each named once: the kind text its record carries,
// the noun its titles and menus use, the glyph before its title, the widget it
// makes and what it offers. Creation, the explorer, Configure, drags and the
// workspace ask here instead of spelling kinds; a new kind is one entry.
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kelvara::ui {

// How Configure edits an instrument of the kind.
enum class ConfigureForm {
    // The members dialog with each curve's label, colour, width and visibility.
    Curves,
    // The same with the member drawn along X held out of the curves, and the
    // equal-scale choice.
    XYCurves,
    // The members dialog with each row's height, number base and bus.
    DigitalRows,
    // The members dialog with names and order only.
    TableRows,
    // The members' order over the widget's own settings panel.
    SpectralMembers,
    // The histogram's own dialog, which comes with its widget.
    HistogramDialog,
};

// What a kind offers that callers decide by kind.
struct KindAbilities {
    // Takes part in the dashboard's X-axis link: the explorer's link toggle,
    // the link command and a restored link apply to it.
    bool time_sync = false;
    ConfigureForm configure = ConfigureForm::Curves;
};

struct InstrumentKind {
    // The kind text of the instrument record.
    std::string_view kind;
    // Default titles ("Plot 1"), menus and the explorer's tooltip.
    std::string_view noun;
    // One UTF-8 glyph shown before the title in the explorer and in drag pictures.
    std::string_view icon;
    // A new widget of the kind, without a parent.
    QWidget* (*make)();
    KindAbilities abilities;
};

// Every kind, in the order the window offers them for creation.
const std::vector<InstrumentKind>& instrument_kinds();
// The kind a kind text names, or null.
const InstrumentKind* find_instrument_kind(std::string_view kind);
const InstrumentKind* find_instrument_kind(QStringView kind);
// The time plot: the kind of a new workspace's first instrument.
const InstrumentKind& default_instrument_kind();
// The kind a kind text stands for: unknown texts make a time plot.
const InstrumentKind& instrument_kind(std::string_view kind);

// The kind text in Qt's string.
QString kind_text(const InstrumentKind& kind);
// The noun of a kind text; the time plot's for an unknown one.
QString kind_noun(QStringView kind);
// A new instrument's default title: its noun and the number of instruments
// existing then plus one ("Plot 1").
std::string default_instrument_title(std::string_view kind, int existing_instruments);
// Whether an instrument of that kind takes part in the X-axis link; false for
// an unknown kind.
bool kind_can_time_sync(std::string_view kind);
bool kind_can_time_sync(QStringView kind);

}  // namespace kelvara::ui
