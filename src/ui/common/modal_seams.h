#pragma once
// The few places where the user interface hands control to something that
// blocks or talks to the window system: running a modal dialog, the standard
// colour, folder and save-file pickers, and the platform's interactive move and resize of
// a frameless window. Each goes through a replaceable function so that tests
// can answer instead of a user (and never block).
#include <QColor>
#include <QString>
#include <Qt>

#include <functional>

class QDialog;
class QWidget;
class QWindow;

namespace kelvara::ui {

struct ModalHooks {
    // Runs a dialog modally and returns its result code (default: exec()).
    std::function<int(QDialog&)> run_dialog;
    // The standard colour picker; an invalid colour means cancelled.
    std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)> pick_color;
    // The system folder chooser; empty text means cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& start)> choose_folder;
    // The platform's interactive move and resize of a window.
    std::function<void(QWindow& window)> start_system_move;
    std::function<void(QWindow& window, Qt::Edges edges)> start_system_resize;
};

// The hooks in use; every member is always set.
const ModalHooks& modal_hooks();

// Replaces some hooks while it lives (members left empty keep the current
// ones) and restores the previous set on destruction.
class ScopedModalHooks {
public:
    explicit ScopedModalHooks(const ModalHooks& replacement);
    ~ScopedModalHooks();
    ScopedModalHooks(const ScopedModalHooks&) = delete;
    ScopedModalHooks& operator=(const ScopedModalHooks&) = delete;

private:
    ModalHooks saved_;
};

// The system save-file chooser; empty text means cancelled.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)>;
QString choose_save_file(QWidget* parent, const QString& title, const QString& start, const QString& filter);

// Replaces the save-file chooser while it lives.
class ScopedSaveFileChooser {
public:
    explicit ScopedSaveFileChooser(SaveFileChooser replacement);
    ~ScopedSaveFileChooser();
    ScopedSaveFileChooser(const ScopedSaveFileChooser&) = delete;
    ScopedSaveFileChooser& operator=(const ScopedSaveFileChooser&) = delete;

private:
    SaveFileChooser saved_;
};

}  // namespace kelvara::ui
