#pragma once
// Sample arrays and member styles for the time-plot tests.
#include "shared/records/dashboard_records.h"
#include "shared/threading/shared_array.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <vector>

namespace kelvara::ui::plot_test_data {

inline Samples arr(std::vector<double> v) { return make_shared_array(std::move(v)); }

inline ViewStyle colored(const char* color) {
    ViewStyle s;
    s.color = color;
    return s;
}

}  // namespace kelvara::ui::plot_test_data
