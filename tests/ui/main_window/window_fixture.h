#pragma once
// What the window tests share: a detached session with the test's own bus
// (so windows of other tests never hear it), seams that never ask to save,
// and a recorder that answers every modal dialog at once.
#include "core/variables/channel_registry.h"
#include "core/workspace/workspace.h"
#include "shared/program/config.h"
#include "shared/threading/event_bus.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/common/modal_seams.h"
#include "ui/panels/analysis/analysis_panel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::ui::window_fixture {

class BusSession : public DetachedSession {
public:
    EventBus& bus() override { return bus_; }
    EventBus bus_;
};

inline MainWindowSeams quiet_seams() {
    MainWindowSeams seams;
    seams.ask_save = [](QWidget*, const QString&, const QString&) { return QDialogButtonBox::Discard; };
    return seams;
}

// Closes every modal dialog at once, recording its title and, for message
// boxes, its text.
struct DialogRecorder {
    std::vector<QString> titles;
    std::vector<QString> texts;
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& dialog) {
                                          titles.push_back(dialog.windowTitle());
                                          auto* box = qobject_cast<QMessageBox*>(&dialog);
                                          texts.push_back(box ? box->text() : QString());
                                          return 0;
                                      },
                                      {}, {}, {}, {}}};
};

// A window with a settings record of its own on its own session (and so its
// own registry).
struct OwnWindow {
    BusSession session;
    AppConfig config;
    std::unique_ptr<MainWindow> window;
    OwnWindow() { window = std::make_unique<MainWindow>(session, &config, quiet_seams()); }
    ChannelRegistry& registry() { return *session.ensure_registry(0); }
    MainWindow* operator->() const { return window.get(); }
};

// Counts how often the window's Analysis panel drops its results, through a
// module of a type the window does not register (it measures nothing).
inline std::shared_ptr<int> count_analysis_invalidations(const MainWindow& window) {
    auto count = std::make_shared<int>(0);
    AnalysisModule probe;
    probe.analysis_type = analysis::AnalysisType::Distribution;
    probe.supports = [](QWidget*) { return false; };
    probe.invalidate = [count] { ++*count; };
    analysis_panel_of(window)->register_module(std::move(probe));
    return count;
}

// A stored 32-bit variable with its address embedded (opens without the ELF).
inline WorkspaceChannel embedded_channel(const std::string& id, const std::string& name, std::int64_t address,
                                         const std::string& color = {}) {
    WorkspaceChannel channel;
    channel.id = id;
    channel.qualified_name = name;
    channel.color = color;
    channel.address = address;
    channel.size_bytes = 4;
    channel.sym_type = "UINT32";
    return channel;
}

// An instrument's member showing variable `id` in number base `base` ("dec",
// "hex"), under `label` if one is given.
inline WorkspaceViewChannel member_in_base(const std::string& id, const std::string& base,
                                           const std::string& label = {}) {
    WorkspaceViewChannel member;
    member.channel_id = id;
    member.base = base;
    member.label = label;
    return member;
}

// The window's table instrument `id`, or null.
inline NumericTableWidget* table_of(const MainWindow& window, const std::string& id) {
    const View* view = window.instruments().find(id);
    return view ? dynamic_cast<NumericTableWidget*>(view->widget.data()) : nullptr;
}

}  // namespace kelvara::ui::window_fixture
