#pragma once
// What the instrument and dashboard command tests share: a window on its own
// bus whose instrument widgets can be replaced per kind, the Dashboards
// menu's entries found by their texts and run as a user runs them, answers to
// the dialogs the commands open, and a widget that records what the window
// does to it.
#include "core/variables/channel_registry.h"
#include "ui/support/quiet_instrument.h"
#include "ui/main_window/main_window.h"
#include "ui/common/modal_seams.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "menu_instruments.h"
#include "window_fixture.h"

namespace kelvara::ui::instrument_fixture {

// An instrument widget with a settings signal of its own; it keeps its
// members and counts the live samples each receives.
class RecordingInstrument : public QuietInstrument, public MemberQueries, public ChannelVisibility {
    Q_OBJECT
public:
    RecordingInstrument() { announce_as_settings_change(this, &RecordingInstrument::legend_changed); }
    void add_channel(const QString& id, const QString& label, const ViewStyle& style) override {
        if (!ids.contains(id)) ids << id;
        labels[id] = label;
        styles[id] = style;
    }
    void update_channel(const QString& id, const QString& label, const ViewStyle& style) override {
        labels[id] = label;
        styles[id] = style;
    }
    void remove_channel(const QString& id) override { ids.removeAll(id); }
    void on_samples(const QString& id, const Samples& t, const Samples&) override {
        samples[id] += static_cast<int>(t->size());
    }
    QStringList channel_ids() const override { return ids; }
    std::optional<ViewStyle> member_style(const QString& id) const override {
        if (!styles.contains(id)) return std::nullopt;
        return styles.value(id);
    }
    bool is_channel_visible(const QString& id) const override { return !hidden.contains(id); }
    void set_channel_visible(const QString& id, bool visible) override {
        if (visible) {
            hidden.removeAll(id);
        } else if (!hidden.contains(id)) {
            hidden << id;
        }
    }

    QStringList ids;
    QStringList hidden;
    QHash<QString, QString> labels;
    QHash<QString, ViewStyle> styles;
    QHash<QString, int> samples;

Q_SIGNALS:
    void legend_changed();
};

using menu_instruments::top_menu;

inline QMenu* submenu(QMenu* menu, const QString& title) {
    for (QAction* action : menu ? menu->actions() : QList<QAction*>{}) {
        if (action->menu() && action->menu()->title() == title) return action->menu();
    }
    return nullptr;
}

// The entry at `path` under the Dashboards menu ("Dashboard 1", "Plot 1",
// "Rename…"), or null.
inline QAction* dashboards_entry(MainWindow& w, const QStringList& path) {
    QMenu* menu = top_menu(w, QStringLiteral("&Dashboards"));
    for (qsizetype i = 0; menu && i + 1 < path.size(); ++i) menu = submenu(menu, path[i]);
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == path.last()) return action;
    }
    return nullptr;
}

// Runs a menu entry as a click does and lets its queued handler run.
inline bool run_entry(QAction* action) {
    if (!action || !action->isEnabled()) return false;
    action->trigger();
    QCoreApplication::processEvents();
    return true;
}

// Answers every modal dialog through `answer`, recording titles and the
// text of message boxes and questions.
struct Answers {
    std::function<int(QDialog&)> answer = [](QDialog&) { return 0; };
    std::vector<QString> titles;
    std::vector<QString> texts;
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& dialog) {
                                          titles.push_back(dialog.windowTitle());
                                          if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                                              texts.push_back(box->text());
                                          } else {
                                              // The question's wrapped text, not its title bar.
                                              QString text;
                                              for (const QLabel* label : dialog.findChildren<QLabel*>()) {
                                                  if (label->wordWrap()) text = label->text();
                                              }
                                              texts.push_back(text);
                                          }
                                          return answer(dialog);
                                      },
                                      {}, {}, {}, {}}};
};

// Clicks a button of the application's question box.
inline int click(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
        if (QPushButton* button = box->button(which)) button->click();
    }
    return dialog.result();
}

// Accepts an input dialog with that text (a list entry or a typed name).
inline int type_in(QDialog& dialog, const QString& text) {
    auto& input = dynamic_cast<QInputDialog&>(dialog);
    input.setTextValue(text);
    return static_cast<int>(QDialog::Accepted);
}

// A window on its own bus; kinds `replaced` answers for get its widget.
struct InstrumentWindow {
    window_fixture::BusSession session;
    std::function<QWidget*(const QString& kind)> replaced = [](const QString&) -> QWidget* { return nullptr; };
    std::unique_ptr<MainWindow> window;
    int next_address = 0;

    InstrumentWindow() {
        MainWindowSeams seams = window_fixture::quiet_seams();
        seams.review.instrument_widget = [this](const QString& kind) { return replaced(kind); };
        window = std::make_unique<MainWindow>(session, nullptr, seams);
    }
    MainWindow& w() { return *window; }
    ChannelRegistry& registry() { return *session.ensure_registry(0); }
    // A 32-bit variable at the next free address; its id.
    std::string variable(const std::string& name) {
        DetachedChannelSpec spec;
        spec.qualified_name = name;
        spec.address = 0x20000000 + 4 * static_cast<std::uint64_t>(next_address++);
        spec.size_bytes = 4;
        spec.type = SymbolType::UINT32;
        return registry().add_channel_detached(spec)->id;
    }
    const View& view(const std::string& id) { return *window->instruments().find(id); }
    std::string first_instrument() { return window->instruments().begin()->first; }
    std::string first_dashboard() { return window->dashboards().begin()->first; }
    // The instrument titled so, or empty.
    std::string titled(const std::string& title) {
        for (const auto& [id, v] : window->instruments()) {
            if (v.record.title == title) return id;
        }
        return {};
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& [id, v] : window->instruments()) out.push_back(v.record.title);
        return out;
    }
    std::vector<std::string> dashboard_names() {
        std::vector<std::string> out;
        for (const auto& [id, d] : window->dashboards()) out.push_back(d.name);
        return out;
    }
};

}  // namespace kelvara::ui::instrument_fixture
