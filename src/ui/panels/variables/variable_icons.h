#pragma once
// The Variables dock's painted marks: each drawer paints one mark in a single
// colour into a 64 x 64 transparent pixmap.
#include <QColor>
#include <QIcon>
#include <QString>

namespace kelvara::ui {

enum class VariableIcon {
    Case, All, Acquired, Calculated, Constant, Eye, EyeSlash, Signal, Tree,
    NewCalc, NewConstant, NewMemory, Minus, Trash, Broom,
};

QIcon make_variable_icon(VariableIcon which, const QColor& color);

}  // namespace kelvara::ui
