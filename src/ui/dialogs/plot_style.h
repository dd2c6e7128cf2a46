#pragma once
// The Plot Style dialog: edits a copy of a plot theme, picks and saves named
// presets, and asks whether the result applies to every plot and becomes the
// default for new plots.
#include "shared/plot_style.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvara::ui {

inline const QString PRESET_SCHEME_LABEL = QStringLiteral("Color scheme (follows the app)");
inline const QString PRESET_CUSTOM_LABEL = QStringLiteral("Custom (edited by hand)");

class PlotStyleDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for a preset name; absent when cancelled. Tests replace it.
    using NamePrompt = std::function<std::optional<QString>(QWidget* parent)>;

    PlotStyleDialog(const PlotTheme& theme, const PlotThemeStore& store, QWidget* parent = nullptr,
                    const QString& title = QStringLiteral("Plot Style"), bool default_apply_all = false,
                    bool default_set_default = false, std::optional<PlotTheme> scheme_theme = std::nullopt,
                    bool follows_scheme = false);

    PlotTheme theme() const;
    bool follows_scheme() const { return follows_; }
    bool apply_to_all() const;
    bool set_as_default() const;

    QComboBox* preset_combo() const { return presets_; }
    // Saves the edited theme under a name the prompt gives (trimmed; an empty
    // name is ignored) and selects it.
    void save_as_preset();
    void set_name_prompt(NamePrompt prompt) { prompt_ = std::move(prompt); }

    // Controls, in field order of the colour texts.
    QLineEdit* color_field(std::size_t i) const { return colors_.at(i); }
    QCheckBox* grid_box() const { return grid_; }
    QSpinBox* grid_opacity_box() const { return grid_opacity_; }
    QComboBox* time_format_box() const { return time_format_; }
    QComboBox* y_scale_box() const { return y_scale_; }

private:
    void fill_presets(const QString& select);
    void load(const PlotTheme& theme);
    void on_preset_chosen(int index);
    void on_edited();
    int index_matching(const PlotTheme& theme) const;

    const PlotThemeStore& store_;
    std::optional<PlotTheme> scheme_;
    bool follows_ = false;
    bool loading_ = false;
    NamePrompt prompt_;
    QComboBox* presets_;
    QPushButton* save_;
    std::array<QLineEdit*, 5> colors_{};
    QCheckBox* grid_;
    QSpinBox* grid_opacity_;
    QSpinBox* legend_opacity_;
    QComboBox* time_format_;
    QComboBox* y_scale_;
    QCheckBox* apply_all_;
    QCheckBox* set_default_;
};

}  // namespace kelvara::ui
