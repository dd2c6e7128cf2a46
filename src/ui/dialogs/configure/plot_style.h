#pragma once
// The Plot Style dialog: edits a copy of a plot theme, picks and saves named
// presets, offers the colour scheme's own look (which the plot then follows),
// and asks whether the result applies to every plot and becomes the default
// for new plots. The caller applies the results after OK.
#include "shared/records/plot_style.h"

#include <QDialog>
#include <QPushButton>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kelvara::ui {

inline const QString PRESET_SCHEME_LABEL = QStringLiteral("Color scheme (follows the app)");
inline const QString PRESET_CUSTOM_LABEL = QStringLiteral("Custom (edited by hand)");

inline constexpr int PLOT_STYLE_SWATCH_WIDTH = 90;

class PlotStyleDialog : public QDialog {
    Q_OBJECT
public:
    // A colour swatch: the colour text on a background of that colour, in
    // black on light colours and white on dark ones. A click opens the colour
    // picker; a picked colour becomes "#rrggbb", a cancelled picker changes
    // nothing. It announces no change of its own: the dialog reads it.
    class ColorButton : public QPushButton {
    public:
        explicit ColorButton(const QString& color, QWidget* parent = nullptr);
        QString color() const { return color_; }
        // Takes the text as given, even an empty one.
        void set_color(const QString& color);

    private:
        void pick();
        QString color_;
    };

    // What a preset combo entry stands for (its item data).
    enum class Entry { SCHEME, CUSTOM, PRESET };

    // Asks for a preset name; absent when cancelled. Tests replace it.
    using NamePrompt = std::function<std::optional<QString>(QWidget* parent)>;

    PlotStyleDialog(const PlotTheme& theme, const PlotThemeStore& store, QWidget* parent = nullptr,
                    const QString& title = QStringLiteral("Plot Style"), bool default_apply_all = false,
                    bool default_set_default = false, std::optional<PlotTheme> scheme_theme = std::nullopt,
                    bool follows_scheme = false);

    // The theme the controls show.
    PlotTheme theme() const;
    // True while the result is the colour scheme's look, unedited.
    bool follows_scheme() const { return follows_; }
    bool apply_to_all() const;
    bool set_as_default() const;

    QComboBox* preset_combo() const { return presets_; }
    QPushButton* save_button() const { return save_; }
    // Saves the edited theme under a name the prompt gives (trimmed; an empty
    // name or a cancelled prompt saves nothing) and shows it in the combo.
    void save_as_preset();
    void set_name_prompt(NamePrompt prompt) { prompt_ = std::move(prompt); }

    // The swatches in theme order: background, axes, grid, legend
    // background, legend text.
    ColorButton* color_button(std::size_t i) const { return colors_.at(i); }
    QCheckBox* grid_box() const { return grid_; }
    QSpinBox* grid_opacity_box() const { return grid_opacity_; }
    QSpinBox* legend_opacity_box() const { return legend_opacity_; }
    QComboBox* time_format_box() const { return time_format_; }
    QComboBox* y_scale_box() const { return y_scale_; }
    QCheckBox* apply_all_box() const { return apply_all_; }
    QCheckBox* set_default_box() const { return set_default_; }

private:
    void fill_presets();
    void show_entry(int index);
    int entry_index(Entry entry, const QString& name = {}) const;
    void show_starting_entry();
    void load(const PlotTheme& theme);
    void on_preset_chosen(int index);
    void mark_custom();

    const PlotThemeStore& store_;
    std::optional<PlotTheme> scheme_;
    bool follows_ = false;
    bool loading_ = false;
    NamePrompt prompt_;
    QComboBox* presets_;
    QPushButton* save_;
    std::array<ColorButton*, 5> colors_{};
    QCheckBox* grid_;
    QSpinBox* grid_opacity_;
    QSpinBox* legend_opacity_;
    QComboBox* time_format_;
    QComboBox* y_scale_;
    QCheckBox* apply_all_;
    QCheckBox* set_default_;
};

}  // namespace kelvara::ui
