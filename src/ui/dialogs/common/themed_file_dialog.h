#pragma once
// The application's file choosers: open one file, open several, save, pick a
// folder. They behave as the toolkit's own (the platform's native chooser
// where there is one); the toolkit's widget chooser, used where there is no
// native one, wears the application's frame instead of the window
// manager's, so its title bar follows the colour scheme. Empty text (or an
// empty list) means cancelled.
#include <QString>
#include <QStringList>

class QWidget;

namespace kelvara::ui {

QString themed_open_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QStringList themed_open_file_names(QWidget* parent, const QString& title, const QString& start, const QString& filter);
// `start` may name the proposed file (its folder is shown, its name typed in).
QString themed_save_file_name(QWidget* parent, const QString& title, const QString& start, const QString& filter);
QString themed_existing_directory(QWidget* parent, const QString& title, const QString& start);

}  // namespace kelvara::ui
