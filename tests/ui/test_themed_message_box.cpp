// The application's message box, text prompt and progress dialog: the
// toolkit's dialogs with their texts, buttons and answers, inside the
// application's frame (no window manager's frame, which stays light in a dark
// scheme), showing their whole title, with the content below the title bar.
#include "ui/dialogs/common/themed_file_dialog.h"
#include "ui/dialogs/common/themed_message_box.h"
#include "ui/dialogs/common/themed_progress_dialog.h"

#include "ui/chrome/window_chrome.h"
#include "ui/common/modal_seams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

namespace kelvara::ui {
namespace {

// What a shown box looks like: its frame, its title as shown, and whether
// every child of its own sits below the title bar.
struct Look {
    bool frameless = false;
    bool chrome = false;
    QString shown_title;
    bool title_whole = false;
    bool content_below_title = true;
};

Look look_of_shown(const QDialog& dialog) {
    Look look;
    look.frameless = dialog.windowFlags().testFlag(Qt::FramelessWindowHint);
    DialogChrome* chrome = dialog_chrome(&dialog);
    look.chrome = chrome != nullptr;
    if (!chrome) return look;
    QLabel* title = chrome->title_bar()->title_label();
    look.shown_title = title->text();
    look.title_whole = title->width() >= title->sizeHint().width();
    for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == chrome || !child->isVisible()) continue;
        if (child->geometry().top() < DIALOG_FRAME_HEIGHT - 1) look.content_below_title = false;
    }
    return look;
}

Look look_of(QDialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const Look look = look_of_shown(dialog);
    dialog.hide();
    return look;
}

TEST(ThemedMessageBox, WearsTheApplicationsFrameAndKeepsItsAnswers) {
    ThemedMessageBox box(QMessageBox::Question, QStringLiteral("Reset target"),
                         QStringLiteral("Reset the target now?"), QMessageBox::NoButton);
    QPushButton* reset = box.addButton(QStringLiteral("Reset"), QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    const Look look = look_of(box);
    EXPECT_TRUE(look.frameless);
    EXPECT_TRUE(look.chrome);
    EXPECT_EQ(look.shown_title, QStringLiteral("Reset target"));
    EXPECT_TRUE(look.title_whole);
    EXPECT_TRUE(look.content_below_title);

    int seen = -1;
    ScopedModalHooks hooks(ModalHooks{[&](QDialog& dialog) {
                                          auto& asked = static_cast<QMessageBox&>(dialog);
                                          seen = asked.text() == QStringLiteral("Reset the target now?");
                                          reset->click();
                                          return 0;
                                      },
                                      {}, {}, {}, {}});
    modal_hooks().run_dialog(box);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(box.clickedButton(), reset);
}

// The dashboard's Rename box showed "Renam...board" in a frame sized for its
// short prompt: the title is shown whole.
TEST(ThemedInputDialog, ShowsItsWholeTitleInTheApplicationsFrame) {
    for (const QString& title : {QStringLiteral("Rename Dashboard"), QStringLiteral("Rename Instrument"),
                                QStringLiteral("A much longer title than the prompt beneath it needs")}) {
        SCOPED_TRACE(title.toStdString());
        ThemedInputDialog prompt;
        prompt.setWindowTitle(title);
        prompt.setLabelText(QStringLiteral("Name:"));
        prompt.setTextValue(QStringLiteral("Dashboard 1"));
        const Look look = look_of(prompt);
        EXPECT_TRUE(look.frameless);
        EXPECT_TRUE(look.chrome);
        EXPECT_EQ(look.shown_title, title);
        EXPECT_TRUE(look.title_whole);
        EXPECT_TRUE(look.content_below_title);
    }
}

// The children a progress dialog places itself (label, bar, Cancel) that do
// not lie wholly below the title bar and inside the 1 px border, or a label
// squeezed below the height its text needs; empty when all is well.
std::string misplaced_progress_parts(const QProgressDialog& dialog) {
    const QRect inside = dialog.rect().adjusted(1, DIALOG_FRAME_HEIGHT - 1, -1, -1);
    QStringList wrong;
    const auto check = [&](const QWidget* part, const QString& name) {
        if (!part || !part->isVisible()) return;
        if (!inside.contains(part->geometry())) {
            const QRect g = part->geometry();
            wrong << QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                         .arg(name)
                         .arg(g.x())
                         .arg(g.y())
                         .arg(g.width())
                         .arg(g.height())
                         .arg(dialog.width())
                         .arg(dialog.height());
        }
    };
    for (const QLabel* label : dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        check(label, QStringLiteral("label"));
        if (label->isVisible() && label->height() < label->sizeHint().height())
            wrong << QStringLiteral("label squeezed");
    }
    for (const QProgressBar* bar : dialog.findChildren<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly))
        check(bar, QStringLiteral("bar"));
    for (const QPushButton* button : dialog.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        check(button, QStringLiteral("Cancel"));
    return wrong.join(QStringLiteral("; ")).toStdString();
}

// The toolkit lays a progress dialog's label, bar and Cancel out over the
// whole dialog with the label from the very top, under the title bar: they
// stay below it and inside the frame when the label grows and the dialog is
// resized, and the title bar's close cancels the work as the window
// manager's did.
TEST(ThemedProgressDialog, KeepsItsPartsBelowTheTitleBarAndItsCancel) {
    ThemedProgressDialog dialog(QStringLiteral("Reading capture…"), QStringLiteral("Cancel"), 0, 10);
    dialog.setWindowTitle(QStringLiteral("Loading capture"));
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    DialogChrome* chrome = dialog_chrome(&dialog);
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(chrome->title_bar()->title_label()->text(), QStringLiteral("Loading capture"));
    EXPECT_EQ(chrome->geometry(), dialog.rect());
    EXPECT_EQ(misplaced_progress_parts(dialog), "") << "when shown";

    dialog.setLabelText(
        QStringLiteral("Downloading the pack index…\n\nThis is the list of every vendor's packs and "
                       "takes about half a minute. It is downloaded once."));
    dialog.setValue(4);
    EXPECT_EQ(misplaced_progress_parts(dialog), "") << "after a longer label";

    dialog.resize(dialog.width() + 180, dialog.height() + 90);
    EXPECT_EQ(chrome->geometry(), dialog.rect());
    EXPECT_EQ(misplaced_progress_parts(dialog), "") << "after a resize";

    dialog.setLabelText(QStringLiteral("Stopping…"));
    EXPECT_EQ(misplaced_progress_parts(dialog), "") << "after a shorter label";

    EXPECT_FALSE(dialog.wasCanceled());
    chrome->title_bar()->close_button()->click();
    EXPECT_TRUE(dialog.wasCanceled());
}

// Answers the modal window of type T the toolkit runs itself once it is up.
// A timer's handler is not re-entered while it runs, so a window opened by an
// answer (a box the chooser raises) needs an answerer of its own.
template <typename T>
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(T&)> answer) {
        QObject::connect(&timer_, &QTimer::timeout, [answer = std::move(answer)] {
            auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
            if (modal && modal->isVisible()) answer(*modal);
        });
        timer_.start(10);
    }

private:
    QTimer timer_;
};

// The file choosers: where the toolkit's widget chooser is used (there is no
// native one here) it wears the application's frame with its whole title and
// its content below the title bar, and still answers what was chosen in the
// mode asked for (a save keeps the proposed name).
TEST(ThemedFileDialog, WearsTheApplicationsFrameAndAnswersTheChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString elf = dir.filePath(QStringLiteral("firmware.elf"));
    const QString capture = dir.filePath(QStringLiteral("run.h5"));
    for (const QString& path : {elf, capture}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("captures")));
    const QString folder = dir.filePath(QStringLiteral("captures"));
    const QString proposed = dir.filePath(QStringLiteral("plot.png"));

    struct Case {
        QString title;
        std::function<QString()> ask;
        QString pick;  // selected in the chooser, or empty to keep what it starts with
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
        QString answer;
    };
    const Case cases[] = {
        {QStringLiteral("Load ELF"),
         [&] {
             return themed_open_file_name(nullptr, QStringLiteral("Load ELF"), dir.path(),
                                          QStringLiteral("ELF files (*.elf)"));
         },
         elf, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, elf},
        {QStringLiteral("Open Capture"),
         [&] {
             return themed_open_file_names(nullptr, QStringLiteral("Open Capture"), dir.path(), QString())
                 .join(QLatin1Char('|'));
         },
         capture, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, capture},
        {QStringLiteral("Export Plot Image"),
         [&] {
             return themed_save_file_name(nullptr, QStringLiteral("Export Plot Image"), proposed,
                                          QStringLiteral("PNG image (*.png)"));
         },
         QString(), QFileDialog::AnyFile, QFileDialog::AcceptSave, proposed},
        {QStringLiteral("Choose Capture Folder"),
         [&] { return themed_existing_directory(nullptr, QStringLiteral("Choose Capture Folder"), dir.path()); },
         folder, QFileDialog::Directory, QFileDialog::AcceptOpen, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Look look;
        std::optional<QFileDialog::FileMode> mode;
        std::optional<QFileDialog::AcceptMode> accept;
        // The chooser runs itself.
        ModalAnswerer<QFileDialog> answerer([&](QFileDialog& chooser) {
            look = look_of_shown(chooser);
            mode = chooser.fileMode();
            accept = chooser.acceptMode();
            if (!c.pick.isEmpty()) chooser.selectFile(c.pick);
            static_cast<QDialog&>(chooser).accept();
        });
        EXPECT_EQ(c.ask().toStdString(), c.answer.toStdString());
        EXPECT_TRUE(look.frameless);
        EXPECT_TRUE(look.chrome);
        EXPECT_EQ(look.shown_title.toStdString(), c.title.toStdString());
        EXPECT_TRUE(look.title_whole);
        EXPECT_TRUE(look.content_below_title);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(accept, c.accept);
    }
}

// Saving over a file: the widget chooser's own question would be a stock box
// in the window manager's frame; the question asked wears the application's
// frame, No goes back to the chooser and Yes answers the file.
TEST(ThemedFileDialog, AsksBeforeReplacingInTheApplicationsFrame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("export.csv"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList seen;
    int questions = 0;
    // Answers a question No the first time and Yes the second.
    const auto reply = [&](QDialog& question) {
        const Look look = look_of_shown(question);
        seen << QStringLiteral("question %1%2")
                    .arg(look.chrome && look.frameless ? "framed" : "stock")
                    .arg(look.content_below_title ? "" : " overlapped");
        const auto button = ++questions == 1 ? QDialogButtonBox::No : QDialogButtonBox::Yes;
        if (auto* box = question.findChild<QDialogButtonBox*>()) box->button(button)->click();
    };
    // The application's questions come through the modal hooks.
    ScopedModalHooks hooks(ModalHooks{[&](QDialog& dialog) {
                                          dialog.show();
                                          EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                                          reply(dialog);
                                          return 0;
                                      },
                                      {}, {}, {}, {}});
    // The chooser, and any box it raises itself, run on their own.
    ModalAnswerer<QFileDialog> chooser_answerer([&](QFileDialog& chooser) {
        seen << QStringLiteral("chooser");
        chooser.selectFile(existing);
        static_cast<QDialog&>(chooser).accept();
    });
    ModalAnswerer<QMessageBox> box_answerer([&](QMessageBox& box) { reply(box); });
    EXPECT_EQ(themed_save_file_name(nullptr, QStringLiteral("Export to CSV"), dir.path(),
                                    QStringLiteral("CSV files (*.csv)"))
                  .toStdString(),
              existing.toStdString());
    EXPECT_EQ(seen.join(QStringLiteral(", ")).toStdString(),
              "chooser, question framed, chooser, question framed");
}

}  // namespace
}  // namespace kelvara::ui
