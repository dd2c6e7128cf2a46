#pragma once
// An instrument widget whose required operations do nothing: a test double
// derives from it and overrides only the operations and capabilities it
// records.
#include "ui/dashboard/widgets/instrument_base.h"

namespace kelvara::ui {

class QuietInstrument : public InstrumentBase {
public:
    void add_channel(const QString&, const QString&, const ViewStyle&) override {}
    void update_channel(const QString&, const QString&, const ViewStyle&) override {}
    void remove_channel(const QString&) override {}
    void on_samples(const QString&, const Samples&, const Samples&) override {}
    void exit_review() override {}
};

}  // namespace kelvara::ui
