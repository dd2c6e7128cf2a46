/*
 * Holds the process-wide functions through which dialogs, pickers and window moves are started,
 * with defaults that call Qt or the themed file dialogs. The accessors use whatever a slot holds
 * at that moment, while the scoped classes save its content, overwrite it and put it back when
 * they end. Nested scopes of one kind must therefore end in reverse order.
 */
#include "ui/common/modal_seams.h"

#include "ui/dialogs/common/themed_file_dialog.h"

#include <QColorDialog>
#include <QDialog>
#include <QWindow>

namespace kelvara::ui {
namespace {

ModalHooks default_hooks() {
    ModalHooks hooks;
    hooks.run_dialog = [](QDialog& dialog) { return dialog.exec(); };
    hooks.pick_color = [](const QColor& initial, QWidget* parent, const QString& title) {
        return QColorDialog::getColor(initial, parent, title);
    };
    hooks.choose_folder = [](QWidget* parent, const QString& title, const QString& start) {
        return themed_existing_directory(parent, title, start);
    };
    // startSystemMove() returns false where the platform cannot do it; that result is dropped, so
    // the caller is not told.
    hooks.start_system_move = [](QWindow& window) { window.startSystemMove(); };
    hooks.start_system_resize = [](QWindow& window, Qt::Edges edges) { window.startSystemResize(edges); };
    return hooks;
}

// Built on first use, so it does not depend on the order in which static objects elsewhere are
// initialised.
ModalHooks& hooks_slot() {
    static ModalHooks hooks = default_hooks();
    return hooks;
}

SaveFileChooser& save_chooser_slot() {
    static SaveFileChooser chooser = [](QWidget* parent, const QString& title, const QString& start,
                                        const QString& filter) {
        return themed_save_file_name(parent, title, start, filter);
    };
    return chooser;
}

}  // namespace

QString choose_save_file(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
    return save_chooser_slot()(parent, title, start, filter);
}

// The replacement is installed as it is, unlike the hooks below: an empty function would make
// choose_save_file throw std::bad_function_call.
ScopedSaveFileChooser::ScopedSaveFileChooser(SaveFileChooser replacement) : saved_(save_chooser_slot()) {
    save_chooser_slot() = std::move(replacement);
}

ScopedSaveFileChooser::~ScopedSaveFileChooser() {
    save_chooser_slot() = std::move(saved_);
}

const ModalHooks& modal_hooks() {
    return hooks_slot();
}

ScopedModalHooks::ScopedModalHooks(const ModalHooks& replacement) : saved_(hooks_slot()) {
    ModalHooks& hooks = hooks_slot();
    if (replacement.run_dialog) hooks.run_dialog = replacement.run_dialog;
    if (replacement.pick_color) hooks.pick_color = replacement.pick_color;
    if (replacement.choose_folder) hooks.choose_folder = replacement.choose_folder;
    if (replacement.start_system_move) hooks.start_system_move = replacement.start_system_move;
    if (replacement.start_system_resize) hooks.start_system_resize = replacement.start_system_resize;
}

ScopedModalHooks::~ScopedModalHooks() {
    // The whole set goes back, including members this scope left alone.
    hooks_slot() = saved_;
}

}  // namespace kelvara::ui
