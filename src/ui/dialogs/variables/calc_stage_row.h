#pragma once
// One transform stage of a calculated variable as a row of its dialog: the
// type selector, one parameter page per type (each keeps its value while
// the type is switched back and forth), and move up, move down and remove.
#include "shared/records/channel.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <string_view>

class QComboBox;
class QDoubleSpinBox;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kelvara::ui {

struct StageType {
    std::string_view type;
    const char* label;
};
// The order of the type selector and of the Add stage menu.
inline constexpr std::array<StageType, 6> STAGE_TYPES{{
    {"scale", "Scale (gain)"},
    {"offset", "Offset (bias)"},
    {"lowpass", "Low-pass filter"},
    {"integrate", "Integrate (\u222b dt)"},
    {"abs", "Absolute value"},
    {"convert", "Type conversion"},
}};
inline constexpr std::array<std::string_view, 11> CONVERT_TYPES{
    "FLOAT32", "FLOAT64", "INT8", "UINT8", "INT16", "UINT16", "INT32", "UINT32", "INT64", "UINT64", "BOOL"};

class CalcStageRow : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(CalcStageRow*)> remove;
        std::function<void(CalcStageRow*, int step)> move;
        std::function<void()> changed;
    };
    CalcStageRow(Callbacks callbacks, QWidget* parent = nullptr);

    // The row's stage for its current type.
    ProcessorConfig config() const;
    // Selects the stored type when it is one of the six (else the row keeps
    // its type), then that type's parameter, falling back to its default.
    void set_config(const ProcessorConfig& config);

    // ---- for the tests
    QComboBox* type_box() const { return type_; }
    QDoubleSpinBox* gain() const { return gain_; }
    QDoubleSpinBox* offset() const { return offset_; }
    QDoubleSpinBox* cutoff() const { return cutoff_; }
    QComboBox* convert_box() const { return convert_; }
    QToolButton* up_button() const { return up_; }
    QToolButton* down_button() const { return down_; }
    QToolButton* remove_button() const { return remove_; }

private:
    Callbacks callbacks_;
    QComboBox* type_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QDoubleSpinBox* gain_ = nullptr;
    QDoubleSpinBox* offset_ = nullptr;
    QDoubleSpinBox* cutoff_ = nullptr;
    QComboBox* convert_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* remove_ = nullptr;
};

// The Add stage menu on `button`: one entry per stage type, in order.
QMenu* make_stage_menu(QPushButton* button, const std::function<void(std::string_view type)>& on_add);

}  // namespace kelvara::ui
