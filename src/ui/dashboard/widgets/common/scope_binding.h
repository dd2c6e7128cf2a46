#pragma once
// How a measuring instrument (FFT, histogram, spectrogram) finds its samples:
// a range kind and a source time plot, chosen on two selectors and bound into
// an analysis scope. The instrument holds no samples of its own; it reads
// what the time plots hold. The binding follows the chosen plot's view and
// cursor signals, rate-limits recomputes with one single-shot timer that is
// never restarted, and names the first reason there is nothing to show.
// UI thread only.
#include "processing/analysis/scope.h"
#include "ui/dashboard/widgets/instrument_widget.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QWidget;

namespace kelvara::ui {

// The words and timing that differ between the instruments sharing a binding.
struct ScopeBindingTexts {
    QString no_member_line;    // "No signal selected."
    QString noun;              // "An FFT"
    QString range_tooltip;     // what the range selector picks
    QString source_tooltip;
    // The no-cursor / unresolved messages end in "scope" or "range".
    QString choose_word = QStringLiteral("scope");
    int debounce_ms = 250;
};

// An empty state: one or two lines, shown separated by a blank line.
struct EmptyReason {
    QString first;
    QString second;
    QString text() const { return second.isEmpty() ? first : first + QStringLiteral("\n\n") + second; }
};

// The source-selector tooltip's common text.
extern const char* const SCOPE_SOURCE_TOOLTIP;

class ScopeBinding : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString id;
        QString title;
        QPointer<QWidget> widget;
    };

    struct Hooks {
        // The instrument's members, in order.
        std::function<QStringList()> members;
        // The member the instrument shows (the spectrogram draws one of its
        // members); absent: the first member. With no plot chosen, the full
        // range names the plot it reads this member from.
        std::function<QString()> shown_member;
        // A member's label (for the no-plot message).
        std::function<QString(const QString&)> label_of;
        std::function<void()> drop_cache;
        // Announces a configuration change (the instrument suppresses it while restoring).
        std::function<void()> announce;
        // Runs when the timer fires.
        std::function<void()> recompute;
        // A range entry whose data is not one of the three kinds (the FFT's
        // extra entry); absent: such entries do nothing.
        std::function<void(int data)> extra_range_chosen;
        // Called before the three kinds' handling; returns true when it handled the choice itself.
        std::function<bool(analysis::AnalysisRange kind)> kind_chosen;
        // Fills the source selector in place of the time plots; returns
        // true when it did (the FFT's spectrogram range).
        std::function<bool()> populate_override;
        // Takes a source selector choice in place of the binding; returns
        // true when it did.
        std::function<bool(const QString& id)> source_override;
    };

    ScopeBinding(QWidget* host, ScopeBindingTexts texts, Hooks hooks);

    // "Range:", the range selector, "Source:" and the source selector.
    void add_controls(QHBoxLayout* row);
    QComboBox* range_combo() const { return range_combo_; }
    QComboBox* source_combo() const { return source_combo_; }

    void set_sources(const std::vector<ScopeSourceEntry>& sources);
    const std::vector<Entry>& sources() const { return sources_; }
    // Names the source plot without user interaction (restore).
    void set_source_id(const QString& id);
    const QString& source_id() const { return chosen_id_; }
    // What a workspace keeps: empty while the plot was only named as the one
    // the full range reads from, so it goes on following the shown member.
    QString stored_source_id() const { return adopted_ ? QString() : chosen_id_; }
    analysis::AnalysisRange kind() const { return kind_; }
    // Sets the kind without repopulating (restore).
    void set_kind_direct(analysis::AnalysisRange kind) { kind_ = kind; }

    // The candidates in source-list order: plots that share a member, plus
    // the chosen one; every plot when there are no members.
    std::vector<Entry> candidates() const;
    // Refills the source selector from the candidates, signals blocked. The
    // visible and cursor ranges need a plot: without a choice they take the
    // first candidate. The full range reads each member from any plot that
    // holds it, the chosen one first: without a choice the selector names
    // the plot the shown member is read from, and follows it until the user
    // chooses.
    void populate();
    // Connects to the chosen plot's view and cursor signals (disconnecting
    // the previous one).
    void rebind();
    QWidget* bound_widget() const { return bound_.data(); }
    // The chosen source entry, or none.
    const Entry* chosen_entry() const;

    // The scope over the chosen range and plots. The same scope object is
    // answered again while the kind and the plots it reads are unchanged
    // (its sources read the plots when asked, so it never goes stale).
    analysis::AnalysisScope scope() const;
    // The first of the shared reasons there is nothing to show, or none.
    std::optional<EmptyReason> empty_reason() const;
    // The chosen plot's title in curly quotes, or the words "any plot" (also
    // while the full range only names the plot it reads first).
    QString source_text() const;

    // Arms the timer unless it is running (a running timer is never restarted).
    void schedule();
    void stop() { timer_.stop(); }
    bool pending() const { return timer_.isActive(); }

    // Selects the range entry that carries `data`, signals blocked.
    void show_range_entry(int data);

    // Whether the full-range rule of the selector applies (the FFT's
    // spectrogram range lifts it).
    std::function<bool()> full_rule_applies;

    static int range_data(analysis::AnalysisRange kind) { return static_cast<int>(kind); }

private slots:
    void on_source_x_range();
    void on_source_cursors();

private:
    void on_range_index(int index);
    void on_source_index(int index);
    // Calls `f` with each candidate in source-list order, building no list.
    template <typename F>
    void for_each_candidate(F&& f) const;
    // The same with the chosen candidate first: the order the full range reads in.
    template <typename F>
    void for_each_reading_candidate(F&& f) const;
    // The selector's index of the first plot holding the shown member (the
    // one the full range reads it from), or -1 when none holds it.
    int reading_plot_index() const;

    QWidget* host_;
    ScopeBindingTexts texts_;
    Hooks hooks_;
    QComboBox* range_combo_ = nullptr;
    QComboBox* source_combo_ = nullptr;
    std::vector<Entry> sources_;
    QString chosen_id_;
    // The chosen plot was named by populate() for the full range, not by the
    // user or a restore: it follows the plot the shown member is read from.
    bool adopted_ = false;
    analysis::AnalysisRange kind_ = analysis::AnalysisRange::Full;
    QPointer<QWidget> bound_;
    QTimer timer_;
    // The scope answered last, its kind and the plots it reads.
    mutable std::optional<analysis::AnalysisScope> scope_;
    mutable std::vector<QPointer<QWidget>> scope_widgets_;
};

}  // namespace kelvara::ui
