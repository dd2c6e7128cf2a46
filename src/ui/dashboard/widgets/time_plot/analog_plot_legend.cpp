/*
 * Keeps the rows of the plot's legend box in step with the members and their statistics overlays,
 * and maps presses on the box to actions. rebuild() lays the rows out afresh: the time row at 0,
 * then each included member followed by its overlays. The write functions only relabel existing
 * rows, so a change in which rows are shown has to go through rebuild(), directly or by way of
 * sync_overlays(). Names are computed for all members together and cached on them until
 * forget_names(). press_at() changes nothing; it returns a Press for the caller to carry out.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"

#include "shared/text/number_format.h"
#include "ui/common/text_convert.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/compact_legend.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme/indicators.h"
#include "ui/theme/theme_manager.h"

#include <QActionGroup>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvara::ui {

namespace {

using analysis::OverlayItem;
using analysis::OverlayKey;

constexpr double ICON_SLACK_PX = 2.0;
constexpr double NAME_SLACK_PX = 4.0;

// Adds one titled section of exclusive choices. An entry's index is cast to Mode, so the order of
// `modes` must match the enumerators' values: the third entry chooses the Mode with value 2.
template <typename Mode, std::size_t N>
QActionGroup* add_menu_section(QMenu& menu, const char* title, const std::array<LegendModeInfo, N>& modes,
                               std::function<void(Mode)> choose) {
    menu.addSection(QString::fromUtf8(title));
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (std::size_t i = 0; i < N; ++i) {
        QAction* action = menu.addAction(qtext(modes[i].label));
        action->setCheckable(true);
        action->setToolTip(qtext(modes[i].tooltip));
        action->setData(static_cast<int>(i));
        group->addAction(action);
        // `choose` and `i` are copied since both end with this call. `triggered` is not emitted by
        // setChecked(), so tick() does not choose again.
        QObject::connect(action, &QAction::triggered, &menu, [choose, i] { choose(static_cast<Mode>(i)); });
    }
    return group;
}

void tick(QActionGroup* group, int index) {
    const auto actions = group->actions();
    if (index >= 0 && index < actions.size()) actions[index]->setChecked(true);
}

}  // namespace

AnalogLegend::AnalogLegend(plot::PlotWidget& plot, QWidget& menu_parent, const AnalogMembers& members,
                           AnalogOverlays& overlays, const PlotTheme& theme, Inputs inputs)
    : plot_(plot), members_(members), overlays_(overlays), theme_(theme), inputs_(std::move(inputs)) {
    menu_ = new QMenu(&menu_parent);
    menu_->setObjectName(QStringLiteral("legend_menu"));
    menu_->setToolTipsVisible(true);
    // The choice only goes out through inputs_; settings_ is assigned in set_settings(). The
    // lambda is generic because each section has its own mode type.
    const auto choose = [this](auto mode) { inputs_.choose(settings_.with(mode)); };
    menu_sections_ = {
        add_menu_section<LegendNameMode>(*menu_, "Names", LEGEND_NAME_MODES, choose),
        add_menu_section<LegendCurveMode>(*menu_, "Curves", LEGEND_CURVE_MODES, choose),
        add_menu_section<LegendCursorMode>(*menu_, "Cursor", LEGEND_CURSOR_MODES, choose),
    };
    // Ticks are taken from the settings on each opening, so they are right even after a change
    // made elsewhere. The indices follow the order of menu_sections_ above.
    QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] {
        tick(menu_sections_[0], static_cast<int>(settings_.names()));
        tick(menu_sections_[1], static_cast<int>(settings_.curves()));
        tick(menu_sections_[2], static_cast<int>(settings_.cursor()));
    });
}

bool AnalogLegend::set_settings(const LegendSettings& settings) {
    if (settings == settings_) return false;
    settings_ = settings;
    // Cached names depend on the settings, so they must go before rebuild() asks for them.
    forget_names();
    rebuild();
    return true;
}

// ---- names ---------------------------------------------------------------------

QString AnalogLegend::name_of(const AnalogMember& m) const {
    // One missing name recomputes them all, because legend_names() is given the labels as a set.
    // It has to return one name per label, in member order.
    if (!m.legend_name) {
        std::vector<std::string> labels;
        labels.reserve(members_.size());
        for (const AnalogMember& member : members_) labels.push_back(member.label.toStdString());
        const std::vector<std::string> names = settings_.legend_names(labels);
        std::size_t i = 0;
        for (const AnalogMember& member : members_) {
            member.legend_name = QString::fromStdString(names[i++]);
            if (member.curve) member.curve->set_name(*member.legend_name);
        }
    }
    return m.legend_name.value_or(m.label);
}

// Needed when the labels or the set of members change, or name_of() can go on returning the old
// names.
void AnalogLegend::forget_names() {
    for (const AnalogMember& m : members_) m.legend_name.reset();
}

// ---- rows ------------------------------------------------------------------------

void AnalogLegend::rebuild() {
    plot::LegendItem* box = plot_.legend();
    if (!box) return;
    box->clear();
    // The row numbers held here belong to the rows just cleared.
    overlay_rows_.clear();
    // The time row heads the legend in every configuration.
    box->add_item(std::make_unique<LegendMenuSample>(
                      [this] { return theme_color(theme_.legend_text).value_or(plot_.legend()->text_color()); }),
                  inputs_.time_text());
    for (const AnalogMember& m : members_) {
        if (!settings_.includes_hidden() && !m.curve->is_visible()) continue;
        box->add_item(box->make_sample(m.curve), name_of(m));
        add_overlay_rows(m);
    }
    // The rows so far carry bare names; these calls add values, notes, highlights and colours.
    write_time_row();
    write_member_rows();
    write_overlay_rows();
}

void AnalogLegend::write_time_row() {
    plot::LegendItem* box = plot_.legend();
    if (!box || box->row_count() == 0) return;
    box->set_row_label(0, inputs_.time_text(), false, false, theme_color(theme_.legend_text));
}

std::optional<std::size_t> AnalogLegend::row_of(const AnalogMember& m) const {
    const plot::LegendItem* box = plot_.legend();
    if (!box) return std::nullopt;
    // Row 0 is the time row. Members are found by their curve, not by their index, because hidden
    // members may have no row and overlay rows lie between the others.
    for (std::size_t i = 1; i < box->row_count(); ++i) {
        const auto& sample = box->row(i).sample;
        if (sample && sample->represents(m.curve)) return i;
    }
    return std::nullopt;
}

void AnalogLegend::write_member_row(const AnalogMember& m) {
    const auto row = row_of(m);
    if (!row) return;
    QString text = name_of(m);
    std::optional<QColor> color = theme_color(theme_.legend_text);
    const auto shown_note = note(m.id);
    // A note takes the place of the value and also sets the colour.
    if (shown_note) {
        text += QStringLiteral(" = ") + shown_note->first;
        color = shown_note->second;
    } else if (settings_.shows_values()) {
        const auto value = inputs_.value(m.id);
        if (value && !std::isnan(*value)) text += QStringLiteral(" = ") + qtext(format_number(*value));
    }
    plot_.legend()->set_row_label(*row, text, inputs_.highlighted() == m.id, shown_note.has_value(), color);
}

void AnalogLegend::write_member_rows() {
    for (const AnalogMember& m : members_) write_member_row(m);
}

// ---- overlay rows ------------------------------------------------------------------

void AnalogLegend::add_overlay_rows(const AnalogMember& m) {
    plot::LegendItem* box = plot_.legend();
    const std::string id = m.id.toStdString();
    for (const auto& item : overlays_.items()) {
        const OverlayKey key = key_of(item);
        if (key.first != id) continue;
        box->add_item(std::make_unique<OverlaySample>(overlays_.renderer().item_for(key), item), overlay_text(item));
        // The row just added is the last one: after the time row and one member, the first overlay
        // makes the count 3 and gets row 2.
        overlay_rows_.emplace_back(key, box->row_count() - 1);
    }
}

void AnalogLegend::write_overlay_rows() {
    plot::LegendItem* box = plot_.legend();
    if (!box) return;
    const std::optional<OverlayKey> highlight = overlays_.renderer().highlighted();
    const auto& items = overlays_.items();
    for (const auto& [key, row] : overlay_rows_) {
        const auto item =
            std::find_if(items.begin(), items.end(), [&key](const OverlayItem& i) { return key_of(i) == key; });
        // An overlay whose item has gone is skipped; its row stays until a rebuild.
        if (item == items.end() || row >= box->row_count()) continue;
        if (auto* sample = dynamic_cast<OverlaySample*>(box->row(row).sample.get())) sample->set_item(*item);
        box->set_row_label(row, overlay_text(*item), highlight == key, false, theme_color(theme_.legend_text));
    }
}

QString AnalogLegend::overlay_text(const OverlayItem& item) const {
    if (const auto* level = std::get_if<analysis::OverlayLevel>(&item)) {
        return qtext(std::string(analysis::kind_short_label(level->kind)) + " " + format_number(level->value));
    }
    if (const auto* band = std::get_if<analysis::OverlayBand>(&item)) {
        return qtext(std::string(analysis::kind_short_label(band->kind)) + " " + format_number(band->center) +
                     " \u00b1 " + format_number(band->spread));
    }
    const auto& curve = std::get<analysis::OverlayCurve>(item);
    const AnalogMember* m = members_.find(qtext(curve.signal_id));
    const QString name = m ? name_of(*m) : QString();
    const QString symbol = qtext(std::string(analysis::kind_symbol(curve.kind)));
    return name.isEmpty() ? symbol : symbol + QStringLiteral(" ") + name;
}

void AnalogLegend::sync_overlays() {
    std::vector<OverlayKey> expected;
    for (const auto& item : overlays_.items()) {
        const OverlayKey key = key_of(item);
        const AnalogMember* m = members_.find(qtext(key.first));
        // The same rule as in rebuild(), so the expected keys are those that would get a row.
        if (m && (settings_.includes_hidden() || m->curve->is_visible())) expected.push_back(key);
    }
    StatisticsOverlayRenderer& renderer = overlays_.renderer();
    const auto& highlight = renderer.highlighted();
    // A highlight without a row could not be switched off by a press on the legend, so it is
    // dropped here.
    if (highlight && std::find(expected.begin(), expected.end(), *highlight) == expected.end()) {
        renderer.set_highlighted(std::nullopt);
    }
    std::vector<OverlayKey> present;
    for (const auto& [key, row] : overlay_rows_) present.push_back(key);
    // Order counts: overlay_rows_ is grouped by member, then in item order. Equal lists keep their
    // rows and have only the contents rewritten.
    if (present != expected) {
        rebuild();
    } else {
        write_overlay_rows();
    }
}

std::optional<std::size_t> AnalogLegend::overlay_row(const OverlayKey& key) const {
    for (const auto& [k, row] : overlay_rows_) {
        if (k == key) return row;
    }
    return std::nullopt;
}

// ---- presses -----------------------------------------------------------------------

AnalogLegend::Press AnalogLegend::press_at(QPointF at, bool double_click, bool left_button) const {
    using Kind = Press::Kind;
    const plot::LegendItem* box = plot_.legend();
    if (!box || !box->is_visible() || box->row_count() == 0) return {};
    const QRectF view_rect(plot_.view_box()->rect());
    const QRectF frame = box->geometry(view_rect);
    // A double click anywhere in the frame means Configure, whichever row it hits; outside, the
    // empty Press leaves it to the canvas.
    if (double_click) return frame.contains(at) ? Press{Kind::Configure, {}, {}} : Press{};
    auto on_icon = [&](std::size_t row) {
        QRectF r = box->sample_rect(row, view_rect);
        if (r.isNull()) return false;
        // The hit area is stretched to the frame's left edge, so the margin beside the icon counts
        // too.
        r.setLeft(std::min(r.left(), frame.left()));
        return r.adjusted(0, -ICON_SLACK_PX, 0, ICON_SLACK_PX).contains(at);
    };
    auto on_name = [&](std::size_t row) {
        const QRectF label = box->label_rect(row, view_rect);
        if (label.isNull()) return false;
        // The name's area runs on to the frame's right edge, so the space behind a short label
        // counts too. A label from y 20 to 34 is hit from 16 to 38.
        return QRectF(QPointF(label.left(), label.top() - NAME_SLACK_PX),
                      QPointF(frame.right(), label.bottom() + NAME_SLACK_PX))
            .contains(at);
    };
    auto member_at = [&](const auto& hit) -> const AnalogMember* {
        for (const AnalogMember& m : members_) {
            // Members without a row are passed over. The first match wins, which matters where the
            // slack makes neighbouring rows overlap.
            const auto row = row_of(m);
            if (row && hit(*row)) return &m;
        }
        return nullptr;
    };
    auto overlay_at = [&](const auto& hit) -> const OverlayKey* {
        for (const auto& [key, row] : overlay_rows_) {
            // &key points into overlay_rows_, so the loop has to bind by reference; a copy would
            // leave it dangling.
            if (hit(row)) return &key;
        }
        return nullptr;
    };
    // Other buttons do not act on icons but still reach the names.
    if (left_button) {
        if (on_icon(0)) return {Kind::Menu, {}, {}};
        if (const AnalogMember* m = member_at(on_icon)) return {Kind::ToggleMember, m->id, {}};
        if (const OverlayKey* key = overlay_at(on_icon)) return {Kind::ToggleOverlay, {}, *key};
    }
    // For names the overlays are tried before the members, the other way round from the icons.
    if (const OverlayKey* key = overlay_at(on_name)) return {Kind::HighlightOverlay, {}, *key};
    if (const AnalogMember* m = member_at(on_name)) return {Kind::HighlightMember, m->id, {}};
    return {};
}

// ---- notes ---------------------------------------------------------------------------

void AnalogLegend::set_unavailable(const QStringList& channel_ids) {
    if (channel_ids == unavailable_) return;
    // The new list is stored first because write_member_row() reads the note from it; only rows
    // whose state changed are rewritten.
    const QStringList before = std::exchange(unavailable_, channel_ids);
    write_changed_rows(before, unavailable_);
}

void AnalogLegend::derive_offscale(bool log_axis) {
    // On a linear axis the list stays empty, which takes existing notes away.
    QStringList next;
    if (log_axis) {
        for (const AnalogMember& m : members_) {
            const auto ys = m.curve->y_data();
            // none_of() is true for an empty range, so a member without points would otherwise be
            // noted.
            if (ys.empty()) continue;
            if (std::none_of(ys.begin(), ys.end(), [](double v) { return std::isfinite(plot::to_view(v, true)); })) {
                next.append(m.id);
            }
        }
    }
    if (next == offscale_) return;
    const QStringList before = std::exchange(offscale_, next);
    write_changed_rows(before, offscale_);
}

void AnalogLegend::write_changed_rows(const QStringList& before, const QStringList& after) {
    for (const AnalogMember& m : members_) {
        if (before.contains(m.id) != after.contains(m.id)) write_member_row(m);
    }
}

std::optional<std::pair<QString, QColor>> AnalogLegend::note(const QString& channel_id) const {
    // Unavailable outranks off scale when a channel is in both lists.
    if (unavailable_.contains(channel_id)) {
        const QString faded =
            faded_color(QString::fromStdString(theme_.legend_text), QString::fromStdString(theme_.legend_bg));
        return std::pair(UNAVAILABLE_NOTE, QColor::fromString(faded));
    }
    if (offscale_.contains(channel_id)) return std::pair(qtext(OFFSCALE_NOTE), warning_color());
    return std::nullopt;
}

QColor AnalogLegend::warning_color() const {
    // The warning colour is changed only where it would come close to the plate: lightness 0.6 is
    // darkened on a plate of 0.9 and kept on one of 0.2. Without a legend background the plate
    // counts as black. darker(220) divides the brightness by 2.2, lighter(180) multiplies it by
    // 1.8.
    QColor warning = current_theme().color(u"warning");
    const QColor plate = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    if (plate.lightnessF() > 0.5 && warning.lightnessF() > 0.45)
        warning = warning.darker(220);
    else if (plate.lightnessF() <= 0.5 && warning.lightnessF() < 0.35)
        warning = warning.lighter(180);
    return warning;
}

}  // namespace kelvara::ui
