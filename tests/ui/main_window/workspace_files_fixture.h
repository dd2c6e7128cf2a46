/*
 * Builds a MainWindow whose file choosers and save question are lambdas that capture the fixture,
 * so a test queues the answers beforehand and reads the recorded calls afterwards. Paths in
 * chosen_ are taken from the front, one per open or save dialog, and save_answer_ is returned to
 * each question. Choosers and questions also write to the shared sequence_, which keeps their
 * relative order. Settings, configuration, temporary directory and session outlive a window, so
 * one window can save a workspace and the next can open it.
 */
#pragma once
// A window over its own settings store whose file dialogs and Save question
// are answered by the test, with every modal box recorded (title, text,
// informative and detailed text).
#include "shared/program/config.h"
#include "support/isolated_settings.h"
#include "support/temp_dir.h"
#include "ui/common/modal_seams.h"
#include "ui/main_window/workspace/workspace_document.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace kelvara::ui::workspace_files {

struct FileDialogCall {
    QString title;
    QString start;
    QString filters;
};

// For a dialog that is not a QMessageBox just the title is filled, and icon stays 0, the value of
// QMessageBox::NoIcon.
struct Box {
    QString title;
    QString text;
    QString informative;
    QString details;
    int icon = 0;
};

class WindowTest : public ::testing::Test {
protected:
    // googletest calls this after the fixture is fully constructed, so the modal hooks are
    // installed and the containers the seams write to exist before the window is built.
    void SetUp() override { window_ = std::make_unique<MainWindow>(session_, &config_, seams()); }

    MainWindowSeams seams() {
        MainWindowSeams s;
        s.ask_save = [this](QWidget*, const QString& title, const QString& text) {
            questions_.push_back(title + "|" + text);
            sequence_.push_back(QStringLiteral("question"));
            return save_answer_;
        };
        auto chooser = [this](QWidget*, const QString& title, const QString& start, const QString& filters) {
            file_dialogs_.push_back({title, start, filters});
            sequence_.push_back(title);
            // An empty queue gives a null string, which is what QFileDialog returns on cancel, so
            // a test that queues nothing plays a user who cancels.
            if (chosen_.empty()) return QString();
            const QString next = chosen_.front();
            chosen_.pop_front();
            return next;
        };
        s.open_file_name = chooser;
        s.save_file_name = chooser;
        return s;
    }

    QString path(const std::string& name) const { return QString::fromStdString((dir_.path() / name).string()); }
    MainWindow& w() { return *window_; }

    // Saves the workspace as `name`, closes the window and opens the file in
    // a new one built with `reopen_with` (the fixture's own seams when absent).
    void save_close_reopen(const std::string& name, std::optional<MainWindowSeams> reopen_with = std::nullopt) {
        // The assignment drops paths still queued from earlier steps, so the next file dialog gets
        // this one.
        chosen_ = {path(name)};
        ASSERT_TRUE(w().document().on_save_workspace_as());
        // The old window is destroyed first; assigning the new one directly would construct it
        // while the old one still used the same session and config.
        window_.reset();
        window_ = std::make_unique<MainWindow>(session_, &config_, reopen_with ? std::move(*reopen_with) : seams());
        ASSERT_TRUE(w().open_workspace_path(path(name)));
    }

    testing::IsolatedSettings settings_;
    AppConfig config_;
    testing::TempDir dir_{"kelvara-workspace-files"};
    window_fixture::BusSession session_;

    // Read at the moment of each question, so a test can change the answer between two questions.
    QDialogButtonBox::StandardButton save_answer_ = QDialogButtonBox::Cancel;
    std::vector<QString> questions_;
    std::deque<QString> chosen_;
    std::vector<FileDialogCall> file_dialogs_;
    // File dialog titles and "question", in the order they were shown.
    std::vector<QString> sequence_;
    std::vector<Box> boxes_;
    ScopedModalHooks hooks_{ModalHooks{[this](QDialog& dialog) {
                                           Box box{dialog.windowTitle(), {}, {}, {}, 0};
                                           if (auto* message = qobject_cast<QMessageBox*>(&dialog)) {
                                               box.text = message->text();
                                               box.informative = message->informativeText();
                                               box.details = message->detailedText();
                                               box.icon = message->icon();
                                           }
                                           boxes_.push_back(box);
                                           return 0;
                                       },
                                       {}, {}, {}, {}}};
    // Declared last and so destroyed first, while the config, session, hooks and containers it
    // refers to are still alive.
    std::unique_ptr<MainWindow> window_;
};

}  // namespace kelvara::ui::workspace_files
