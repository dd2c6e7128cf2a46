// Calculated variables end to end in the window: "2*sine + sine[-1]" is
// created through New Calculated Variable… over the emulator's streamed sine,
// its live curve equals the formula on the samples; editing it while the
// run's capture is reviewed recomputes the reviewed curve; and the sine
// cannot be deleted without the dependency check naming the calculation.
#include "core/variables/channel_registry.h"
#include "logging_setup/rotating_file_sink.h"
#include "support/event_pump.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/common/modal_seams.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/dialogs/variables/dependencies.h"
#include "ui/dialogs/variables/expression_edit.h"
#include "ui/main_window/acquisition/session_adapter.h"
#include "ui/main_window/capture/capture_review.h"
#include "ui/main_window/elf_variables/calc_commands.h"
#include "ui/main_window/elf_variables/variable_commands.h"
#include "ui/main_window/main_window.h"

#include "emulated_probe_session.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

namespace kelvara::ui {
namespace {

using emulated::EmulatedProbeSession;
using kelvara::testing::pump_until;

TEST(CalcEndToEnd, FormulaOverStreamedSineLiveAndInReview) {
    testing::IsolatedSettings settings;
    testing::TempDir dir;
    app_settings::set_acquisition_scope(QStringLiteral("all"));

    SessionAdapter adapter(AppConfig(), std::make_shared<logging_setup::RotatingFileSink>(dir.path() / "kelvara.log"));
    EmulatedProbeSession session(adapter);
    ChannelRegistry& registry = *session.ensure_registry(0);
    emulated::add_sine_variable(registry);

    // The calculated-variable dialog is filled in as the user would; every
    // other dialog is recorded and dismissed.
    QString formula;
    std::vector<QString> boxes;
    QStringList delete_dependents;
    ModalHooks hooks;
    hooks.run_dialog = [&](QDialog& d) {
        if (auto* calc = dynamic_cast<CalcVariableDialog*>(&d)) {
            calc->name_edit()->setText(QStringLiteral("mix"));
            calc->expression_edit()->set_text(formula);
            Q_EMIT calc->expression_edit()->textEdited(formula);
            if (!calc->ok_button()->isEnabled()) return int(QDialog::Rejected);
            calc->accept();
            return calc->result() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        }
        if (auto* del = dynamic_cast<DeleteVariableDialog*>(&d)) delete_dependents << del->body_text();
        auto* box = qobject_cast<QMessageBox*>(&d);
        boxes.push_back(d.windowTitle() + (box ? QStringLiteral(": ") + box->text() : QString()));
        return 0;
    };
    ScopedModalHooks scoped(hooks);

    MainWindowSeams seams;
    seams.acquisition.capture_dir = [&dir] { return std::optional<std::filesystem::path>(dir.path() / "captures"); };
    seams.review.ask_capture_files = [&session](QWidget*, const QString&, const QString&, const QString&) {
        const auto path = session.last_capture_path();
        return path ? QStringList{*path} : QStringList{};
    };
    MainWindow w(session, nullptr, std::move(seams));
    w.resize(1280, 800);
    w.show();
    QSignalSpy scanned(&w, &MainWindow::probes_scanned);
    ASSERT_TRUE(pump_until([&] { return scanned.count() == 1; }, std::chrono::seconds(10)));

    // New Calculated Variable… with nothing selected opens the blank dialog.
    formula = QStringLiteral("2*sine + sine[-1]");
    w.actions().action(QStringLiteral("var.new_calc"))->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();
    ChannelPtr mix;
    for (const ChannelPtr& ch : registry.calc_channels()) mix = ch;
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->display_name(), "mix");
    EXPECT_EQ(mix->calc_inputs, std::vector<std::string>{"s1"});
    const QString mix_id = QString::fromStdString(mix->id);

    const auto& [plot_id, plot] = *w.instruments().begin();
    auto* widget = dynamic_cast<AnalogPlotWidget*>(plot.widget.data());
    ASSERT_NE(widget, nullptr);
    w.add_to_instrument(plot_id, "s1", ViewStyle{});
    w.add_to_instrument(plot_id, mix->id, ViewStyle{});

    w.rate_box()->setValue(200);
    w.actions().action(QStringLiteral("acq.start"))->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();
    ASSERT_TRUE(w.acquisition().running());
    const auto points = [&](const QString& id) {
        const auto history = widget->channel_history(id);
        return history && history->timestamps ? history->timestamps->size() : std::size_t{0};
    };
    ASSERT_TRUE(pump_until([&] { return points(mix_id) >= 300; }, std::chrono::seconds(30)));
    w.actions().action(QStringLiteral("acq.stop"))->trigger();
    ASSERT_TRUE(pump_until([&] { return !w.acquisition().stopping(); }, std::chrono::seconds(15)));

    // The live curve is the formula on the sine's own samples, one sample
    // later (the first sample has no predecessor).
    {
        const auto sine = *widget->channel_history(QStringLiteral("s1"));
        const auto calc = *widget->channel_history(mix_id);
        std::map<double, std::size_t> at;
        for (std::size_t i = 0; i < sine.timestamps->size(); ++i) at[(*sine.timestamps)[i]] = i;
        std::size_t checked = 0;
        for (std::size_t j = 0; j < calc.timestamps->size(); ++j) {
            const auto found = at.find((*calc.timestamps)[j]);
            ASSERT_NE(found, at.end()) << "calculated sample " << j << " lies on the sine's time grid";
            ASSERT_GT(found->second, 0u);
            const double expected = 2 * (*sine.values)[found->second] + (*sine.values)[found->second - 1];
            ASSERT_NEAR((*calc.values)[j], expected, 1e-9) << j;
            ++checked;
        }
        EXPECT_GE(checked, 300u);
        EXPECT_EQ((*calc.timestamps)[0], (*sine.timestamps)[1]);
    }

    // Review the run's capture, then edit the formula: the reviewed curve
    // is computed again from the capture with the new definition.
    // The capture's writer lets go of the file shortly after Stop.
    const auto reviewing = [&] {
        w.actions().action(QStringLiteral("capture.open"))->trigger();
        pump_until([&] { return !w.capture_review().loading(); }, std::chrono::seconds(30));
        return w.is_reviewing();
    };
    ASSERT_TRUE(pump_until(reviewing, std::chrono::seconds(20))) << (boxes.empty() ? std::string() : boxes.back().toStdString());
    boxes.clear();
    const auto reviewed = [&](const QString& id) {
        const auto series = widget->analysis_series(id);
        return series ? std::vector<double>(series->second.begin(), series->second.end()) : std::vector<double>{};
    };
    const std::vector<double> sine = reviewed(QStringLiteral("s1"));
    ASSERT_GE(sine.size(), 300u);
    ASSERT_EQ(reviewed(mix_id).size(), sine.size() - 1) << "before the edit: the delayed formula";

    formula = QStringLiteral("3 * sine");
    w.calc_commands().on_edit_calc(mix_id);
    ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();
    const std::vector<double> tripled = reviewed(mix_id);
    ASSERT_EQ(tripled.size(), sine.size());
    for (std::size_t i = 0; i < sine.size(); ++i) ASSERT_NEAR(tripled[i], 3 * sine[i], 1e-9) << i;
    EXPECT_EQ(registry.channel(mix->id)->processor_chain.front().params.find("expr")->as_string(), "3 * sine");

    // Deleting the sine meets the dependency check; cancelling keeps both.
    w.variable_commands().on_delete_variables({QStringLiteral("s1")});
    ASSERT_EQ(delete_dependents.size(), 1);
    EXPECT_TRUE(delete_dependents.front().contains(QStringLiteral("mix"))) << delete_dependents.front().toStdString();
    EXPECT_TRUE(registry.channel("s1"));
    EXPECT_TRUE(registry.channel(mix->id));
    w.close();
}

}  // namespace
}  // namespace kelvara::ui
