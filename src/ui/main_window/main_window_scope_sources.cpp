// The time plots the measuring instruments (FFT and the like) may read.
#include "ui/main_window/main_window.h"

#include "ui/dashboard/widgets/fft_plot.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/spectral_capabilities.h"
#include "ui/panels/analysis_plot_source.h"

namespace kelvara::ui {

// Builds two lists from the model's instruments, the widgets with analysis series and those with a
// selected frame's window, and hands them out in a last pass. Both lists are complete before the
// first receiver gets one, so an early instrument also learns of later ones. Ids and titles are
// taken at the time of the call.
void MainWindow::push_scope_sources() {
    // Every instrument that offers analysis series, in instrument order.
    std::vector<ScopeSourceEntry> sources;
    for (const auto& [id, view] : model_->instruments()) {
        QWidget* widget = view.widget.data();
        if (widget && has_analysis_series(widget)) {
            sources.push_back(
                ScopeSourceEntry{QString::fromStdString(id), QString::fromStdString(view.record.title), widget});
        }
    }
    // The spectrogram instruments: those that offer a selected frame's window.
    std::vector<ScopeSourceEntry> spectrograms;
    for (const auto& [id, view] : model_->instruments()) {
        QWidget* widget = view.widget.data();
        // indexOfMethod gives -1 for an unknown method, and 0 is a valid index, hence the
        // comparison with >= 0.
        if (widget && widget->metaObject()->indexOfMethod("selected_frame_window()") >= 0) {
            spectrograms.push_back(
                ScopeSourceEntry{QString::fromStdString(id), QString::fromStdString(view.record.title), widget});
        }
    }
    for (const auto& [id, view] : model_->instruments()) {
        // The cast of a null widget gives null, so a view without a widget is passed over here.
        if (auto* fft = dynamic_cast<FFTPlotWidget*>(view.widget.data())) fft->set_spectrogram_sources(spectrograms);
        auto* instrument = instrument_widget_of(view.widget.data());
        if (auto* target = instrument ? capability<ScopeSourceTarget>(*instrument) : nullptr) {
            target->set_scope_sources(sources);
        }
        if (auto* identity = instrument ? capability<InstrumentIdentity>(*instrument) : nullptr) {
            identity->set_instrument_identity(QString::fromStdString(id), QString::fromStdString(view.record.title));
        }
    }
}

}  // namespace kelvara::ui
