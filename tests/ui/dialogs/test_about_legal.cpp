#include "ui/dialogs/help/about.h"
#include "ui/dialogs/help/legal_dialogs.h"
#include "ui/dialogs/help/license_dialog.h"

#include "support/isolated_settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "shared/program/config.h"
#include "ui/app/app_settings.h"
#include "ui/app/kelvara_app.h"
#include "ui/main_window/acquisition/detached_session.h"
#include "ui/common/modal_seams.h"
#include "ui/chrome/window_chrome.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the text is on disk before the
// caller's next line reads it. An existing file is replaced, and binary mode keeps the newlines
// exactly as given.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Answers every modal dialog at once, recording its title and message text;
// `answer` may act on the dialog first and gives the result code.
struct ModalRecorder {
    // Grows in step with `texts`: each dialog adds one entry to both, so one index names the same
    // dialog in either list.
    std::vector<QString> titles;
    // Holds an empty string for a dialog that is not a QMessageBox, which keeps the indexes
    // aligned.
    std::vector<QString> texts;
    // Looked up at each dialog, so a test may replace it between steps. While it is empty, dialogs
    // end with 0, the value of QDialog::Rejected.
    std::function<int(QDialog&)> answer;
    // Declared last on purpose: the lists and `answer` exist before the hook can run, and they are
    // destroyed after it. The lambda holds `this`, so a recorder has to stay where it was built.
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& dialog) {
                                          titles.push_back(dialog.windowTitle());
                                          // The cast gives null for other kinds of dialog; only
                                          // message boxes have a text to record.
                                          auto* box = qobject_cast<QMessageBox*>(&dialog);
                                          texts.push_back(box ? box->text() : QString());
                                          return answer ? answer(dialog) : 0;
                                      },
                                      {}, {}, {}, {}}};
};

// ---- About ------------------------------------------------------------------------

TEST(About, BuildLineNamesTheBuild) {
    // One build description and the line expected for it. The strings are never null, since they
    // are assigned straight to the fields of BuildInfo.
    struct Case {
        const char* channel;
        const char* built_at;
        const char* commit_short;
        bool dirty;
        const char* line;
    };
    // The date is the day part of the timestamp: "2026-08-17T10:00:00Z" gives "2026-08-17". An
    // empty part disappears together with its separator, so the last row has one dot instead of
    // two. A release without date and commit falls back to "Release build", and an empty channel
    // counts as a development build.
    const Case cases[] = {
        {"release", "2026-08-17T10:00:00Z", "abc1234", false, "Build 2026-08-17 \u00b7 abc1234"},
        {"release", "2026-08-17T10:00:00Z", "abc1234", true, "Build 2026-08-17 \u00b7 abc1234-dirty"},
        {"release", "", "", false, "Release build"},
        {"dev", "", "", false, "Development build"},
        {"dev", "2026-08-17T10:00:00Z", "abc1234", false, "Development build \u00b7 2026-08-17 \u00b7 abc1234"},
        {"", "", "abc1234", false, "Development build \u00b7 abc1234"},
    };
    for (const Case& c : cases) {
        BuildInfo info;
        info.channel = c.channel;
        info.built_at = c.built_at;
        info.commit_short = c.commit_short;
        info.commit = c.commit_short;
        info.dirty = c.dirty;
        // The expected lines contain a middle dot outside ASCII, so they are decoded as UTF-8; the
        // plain literal is streamed to name the failing row.
        EXPECT_EQ(build_line(info), QString::fromUtf8(c.line)) << c.line;
    }
}

TEST(About, CopyrightLineIsTheOwnershipSentenceOfTheTerms) {
    EXPECT_EQ(copyright_line(QStringLiteral("MIT License\n\n  Copyright (c) 2026 Example Co. Ltd. All rights\n"
                                            "Copyright later")),
              QStringLiteral("Copyright (c) 2026 Example Co"));
    // With no full stop in the line, the whole line is returned.
    EXPECT_EQ(copyright_line(QStringLiteral("Terms\nCopyright 2026 The Authors")),
              QStringLiteral("Copyright 2026 The Authors"));
    EXPECT_EQ(copyright_line(QStringLiteral("Terms\nSee the copyright file.")), QString());
    EXPECT_EQ(copyright_line(QString()), QString());
}

TEST(OpenUrl, HandsWebAndMailAddressesToTheBrowserAndWarnsOnRefusal) {
    std::vector<QUrl> opened;
    // Captured by reference below, so setting it to false later makes the same launcher refuse.
    bool browser_works = true;
    ScopedUrlLauncher launcher([&](const QUrl& url) {
        opened.push_back(url);
        return browser_works;
    });
    // Without the recorder a warning box would wait for a click and the test would hang.
    ModalRecorder modal;
    testing::LogCapture logs;
    EXPECT_TRUE(open_url(QStringLiteral("https://example.com/a")));
    EXPECT_TRUE(open_url(QStringLiteral("https://example.com/a")));
    EXPECT_TRUE(open_url(QStringLiteral("mailto:someone@example.com")));
    EXPECT_EQ(opened.size(), 3u) << "nothing is remembered between calls";
    EXPECT_TRUE(modal.titles.empty());
    EXPECT_TRUE(logs.contains("ui.dialogs.about", log::Level::Info, "Opening external URL: https://example.com/a"));

    // Not a web or mail address: never handed to the desktop.
    for (const char* refused : {"http://example.com/", "file:///etc/passwd", "kelvara:license", "https://", ""}) {
        SCOPED_TRACE(refused);
        // The launcher adds to `opened` whenever it is called, so an unchanged size proves that
        // the address was stopped before it.
        const auto before = opened.size();
        // Emptied on each pass so that index 0 below is the box for this address and not for an
        // earlier one.
        modal.titles.clear();
        modal.texts.clear();
        EXPECT_FALSE(open_url(QString::fromLatin1(refused)));
        EXPECT_EQ(opened.size(), before);
        ASSERT_EQ(modal.titles.size(), 1u);
        EXPECT_EQ(modal.titles[0], QStringLiteral("Cannot open link"));
        EXPECT_EQ(modal.texts[0], QStringLiteral("The system's default web browser could not be opened for:\n") +
                                      QString::fromLatin1(refused));
    }
    // The other way to fail: the address has an accepted form and reaches the launcher, which
    // reports failure. The user sees the same box title, and the log gets a warning.
    browser_works = false;
    modal.titles.clear();
    EXPECT_FALSE(open_url(QStringLiteral("https://example.com/b")));
    EXPECT_EQ(modal.titles, (std::vector<QString>{QStringLiteral("Cannot open link")}));
    EXPECT_TRUE(logs.contains("ui.dialogs.about", log::Level::Warning,
                              "Could not open external URL: https://example.com/b"));
}

// Finds the link labels by their object name, which is "link:" followed by the target. Cutting the
// 5 characters of the prefix turns "link:kelvara:license" into "kelvara:license". The order is the
// one in which findChildren visits the labels, and the caller compares it too.
QStringList link_texts(const QDialog& dialog) {
    QStringList out;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->objectName().startsWith(QStringLiteral("link:"))) out << label->objectName().mid(5);
    }
    return out;
}

TEST(About, ShowsTheBuildAndOpensTheLegalWindowsOverItself) {
    AboutDialog about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Kelvara"));
    EXPECT_EQ(about.width(), 400);
    // The version may be empty in a test build, so the expected text is chosen the same way for
    // both cases.
    const QString version = QString::fromStdString(app_version());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("about_version"))->text(),
              version.isEmpty() ? QStringLiteral("Version unknown") : QStringLiteral("Version ") + version);
    auto* build = about.findChild<QLabel*>(QStringLiteral("about_build"));
    // Compared with the result of build_line(), whose format has its own test above, so this check
    // holds for whatever build runs it.
    EXPECT_EQ(build->text(), build_line(build_info()));
    EXPECT_EQ(build->toolTip(), QString::fromStdString(build_summary()));
    // The test build names no web site: the Legal group alone, in catalogue order.
    EXPECT_EQ(link_texts(about), (QStringList{"kelvara:license", "kelvara:legal/eula", "kelvara:legal/privacy_policy"}));
    const auto* eula = about.findChild<QLabel*>(QStringLiteral("link:kelvara:legal/eula"));
    EXPECT_TRUE(eula->text().contains(QStringLiteral(">End User License Agreement</a>")));
    EXPECT_EQ(eula->toolTip(), QStringLiteral("Read the End User License Agreement that ships with this version"));
    // With this property on, QLabel would open the address itself and not emit linkActivated, and
    // the dialog could not route its own "kelvara:" targets.
    EXPECT_FALSE(eula->openExternalLinks());

    ModalRecorder modal;
    for (const char* link : {"kelvara:license", "kelvara:legal/eula", "kelvara:legal/privacy_policy"}) {
        // Emitting the signal stands in for a mouse click, so the window need not be shown. Each
        // label is looked up by its object name and sends its own target.
        emit about.findChild<QLabel*>(QStringLiteral("link:") + link)->linkActivated(QString::fromLatin1(link));
    }
    EXPECT_EQ(modal.titles, (std::vector<QString>{"Copyright", "End User License Agreement", "Privacy Policy"}));

    // A web address goes the other way, to the browser. The launcher refuses here, so the warning
    // box shows that activate_link() got that far.
    ScopedUrlLauncher no_browser([](const QUrl&) { return false; });
    modal.titles.clear();
    about.activate_link(QStringLiteral("https://example.com/"));
    EXPECT_EQ(modal.titles, (std::vector<QString>{"Cannot open link"}));
}

// ---- Copyright --------------------------------------------------------------------

TEST(Copyright, TermsComeFromTheFirstReadableFileOfTheThree) {
    testing::TempDir dir;
    // A folder without any of the three files gives an empty text and no error.
    EXPECT_EQ(license_text(dir.path()), QString());
    // The blank lines and spaces around the terms are stripped before the text is returned.
    write(dir.path() / "LICENSE.md", "\n\n  Markdown terms \n\n");
    EXPECT_EQ(license_text(dir.path()), QStringLiteral("Markdown terms"));
    // LICENSE.md is still there, so the changed result shows that LICENSE.txt is tried before it.
    write(dir.path() / "LICENSE.txt", "Text terms");
    EXPECT_EQ(license_text(dir.path()), QStringLiteral("Text terms"));
    // A LICENSE that cannot be read (here: far too large to be terms) is passed over with a warning.
    fs::resize_file((write(dir.path() / "LICENSE", ""), dir.path() / "LICENSE"), 64ull * 1024 * 1024);
    // Capturing starts only now, so the single record counted below belongs to the read of the
    // oversized file.
    testing::LogCapture logs;
    EXPECT_EQ(license_text(dir.path()), QStringLiteral("Text terms"));
    const auto records = logs.records_of("ui.dialogs.license");
    ASSERT_EQ(records.size(), 1u);
    // rfind() with position 0 tests for a prefix. The reason after the colon is left open, as its
    // wording is not fixed by this test.
    EXPECT_EQ(records[0].message.rfind("Could not read " + (dir.path() / "LICENSE").string() + ": ", 0), 0u);
    // The file has to go first, because a folder of the same name cannot be created beside it.
    fs::remove(dir.path() / "LICENSE");
    fs::create_directory(dir.path() / "LICENSE");  // not a regular file
    EXPECT_EQ(license_text(dir.path()), QStringLiteral("Text terms"));
}

TEST(Copyright, NoticesAreTheTextFilesSortedWithoutRegardToCase) {
    testing::TempDir dir;
    // A folder that does not exist counts as one without notices and does not throw.
    EXPECT_TRUE(third_party_components(dir.path() / "missing").empty());
    EXPECT_TRUE(third_party_components(dir.path()).empty());
    write(dir.path() / "zlib.txt", "z notice");
    // Covers two rules at once: the extension matches in any case, and the blank space around the
    // notice is removed.
    write(dir.path() / "Qt.TXT", "\n\n Qt notice \n\n");
    write(dir.path() / "asio.txt", "a notice");
    write(dir.path() / "readme.md", "not a notice");
    // The name fits but it is a folder, so it must not be listed as a component.
    fs::create_directory(dir.path() / "folder.txt");
    const auto components = third_party_components(dir.path());
    // Three of the five entries remain. This is an ASSERT because the lines below index into the
    // list.
    ASSERT_EQ(components.size(), 3u);
    // A plain comparison of characters would put "Qt" first, since capitals come before small
    // letters; "asio" in front shows that case is ignored.
    EXPECT_EQ(components[0].name, QStringLiteral("asio"));
    EXPECT_EQ(components[1].name, QStringLiteral("Qt"));
    EXPECT_EQ(components[1].notice, QStringLiteral("Qt notice"));
    EXPECT_EQ(components[2].name, QStringLiteral("zlib"));
}

TEST(Copyright, TheShippedCatalogueHoldsTheNoticesOfWhatWeLink) {
    QStringList names;
    // Called without a folder, the function reads the catalogue that ships with the program.
    for (const auto& component : third_party_components()) {
        names << component.name;
        EXPECT_FALSE(component.notice.isEmpty()) << component.name.toStdString();
    }
    // Only a lower bound: further notices may be present, but a component from this list without a
    // notice fails the test.
    for (const char* name : {"Qt", "HDF5", "elfutils", "spdlog", "fmt", "RapidJSON", "Eigen", "libzip", "Boost",
                             "libusb"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name << " in " << names.join(", ").toStdString();
    }
}

// The spectrogram's CET-L16 map is licensed on condition of attribution: the
// notices window names its author, source and licence.
TEST(Copyright, TheShippedCatalogueAttributesTheColourMaps) {
    // Built without a list of components, the dialog fills itself from the shipped catalogue.
    ThirdPartyLicensesDialog dialog(nullptr);
    QStringList shown;
    for (int row = 0; row < dialog.findChild<QListWidget*>("third_party_list")->count(); ++row)
        shown << dialog.findChild<QListWidget*>("third_party_list")->item(row)->text();
    // The entry must be in the window's list before its text is examined; the loop below would
    // pass without checking anything if the name were absent.
    ASSERT_TRUE(shown.contains(QStringLiteral("Colour maps"))) << shown.join(", ").toStdString();
    for (const auto& component : third_party_components()) {
        if (component.name != QStringLiteral("Colour maps")) continue;
        // These parts are looked for in the catalogue entry itself, so the wording around them may
        // change as long as each one stays.
        for (const char* part : {"Peter Kovesi", "CET-L16", "linear_kbgyw_5_98_c62", "colorcet", "CC BY 4.0",
                                 "viridis", "CC0 1.0"}) {
            EXPECT_TRUE(component.notice.contains(QString::fromUtf8(part))) << part;
        }
    }
}

TEST(Copyright, WindowShowsTheTermsOrThePlaceholderAndOpensWideEnough) {
    // An empty text, as license_text() gives when it finds no file, leads to the placeholder.
    LicenseDialog empty(nullptr, QString());
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("Copyright"));
    EXPECT_EQ(empty.terms_pane()->toPlainText(), QStringLiteral("License information will be provided here."));
    // The argument is the width of the screen; 0 sets no limit. Without long lines the window
    // opens at 640.
    EXPECT_EQ(empty.opening_width(0), 640);
    EXPECT_EQ(empty.minimumSize(), QSize(380, 260));

    const QString wide(400, QLatin1Char('W'));
    // One line of 400 wide letters needs more than the usual 640, which forces the width to follow
    // the text. The newline at the end is dropped in the pane.
    LicenseDialog terms(nullptr, QStringLiteral("Short line\n") + wide + QStringLiteral("\n"));
    EXPECT_EQ(terms.terms_pane()->toPlainText(), QStringLiteral("Short line\n") + wide);
    const int wanted = terms.opening_width(0);
    // Pixel widths depend on the font, so only a lower bound is checked: the window must be wider
    // than its longest line.
    EXPECT_GT(wanted, QFontMetrics(terms.terms_pane()->font()).horizontalAdvance(wide));
    // 0.8 of 1000 is 800, less than the text wants, so the cap applies. On a screen of 100000 the
    // cap is 80000 and the wanted width stands.
    EXPECT_EQ(terms.opening_width(1000), 800) << "at most 0.8 of the screen";
    EXPECT_EQ(terms.opening_width(100000), wanted);

    ModalRecorder modal;
    terms.findChild<QPushButton*>(QStringLiteral("third_party_button"))->click();
    EXPECT_EQ(modal.titles, (std::vector<QString>{"Third-Party Licenses"}));
}

TEST(Copyright, NoticesWindowListsComponentsOrShowsThePlaceholder) {
    // An explicit empty list differs from leaving the argument out, which loads the shipped
    // catalogue.
    ThirdPartyLicensesDialog none(nullptr, std::vector<ThirdPartyComponent>{});
    EXPECT_EQ(none.size(), QSize(460, 230));
    // Without components no list widget is built, so callers have to expect a null pointer.
    EXPECT_EQ(none.component_list(), nullptr);
    EXPECT_EQ(none.findChild<QLabel*>(QStringLiteral("third_party_placeholder"))->text(),
              QStringLiteral("Third-party license information will be provided here."));

    ThirdPartyLicensesDialog two(nullptr, std::vector<ThirdPartyComponent>{{"alpha", "A terms"}, {"beta", "B terms"}});
    EXPECT_EQ(two.size(), QSize(640, 490));
    EXPECT_EQ(two.minimumSize(), QSize(380, 200));
    EXPECT_EQ(two.component_list()->count(), 2);
    // The first component is selected on opening; its notice shows before any row is chosen.
    EXPECT_EQ(two.notice_pane()->toPlainText(), QStringLiteral("A terms"));
    two.component_list()->setCurrentRow(1);
    EXPECT_EQ(two.notice_pane()->toPlainText(), QStringLiteral("B terms"));
}

// ---- the legal documents ----------------------------------------------------------

TEST(LegalGate, ContinueNeedsEveryRequiredBoxAndNeverTheStatisticsBox) {
    LegalAcceptanceDialog gate;
    EXPECT_EQ(gate.windowTitle(), QStringLiteral("Welcome to Kelvara"));
    EXPECT_EQ(gate.findChild<QLabel*>(QStringLiteral("legal_intro"))->text(),
              QStringLiteral("Before using Kelvara, please review the following documents."));
    EXPECT_EQ(gate.width(), 480);
    // The text wraps, so the height depends on the width. The body's layout is asked for its
    // height at 478, two less than the 480 of the dialog, and 32 is added to it.
    EXPECT_EQ(gate.height(), dialog_chrome(&gate)->body()->layout()->totalHeightForWidth(478) + 32);
    QCheckBox* eula = gate.consent_box(QStringLiteral("eula"));
    QCheckBox* privacy = gate.consent_box(QStringLiteral("privacy_policy"));
    EXPECT_EQ(eula->text(), QStringLiteral("I accept the End User License Agreement"));
    EXPECT_FALSE(eula->isChecked());
    EXPECT_FALSE(privacy->isChecked());
    // Consent to statistics starts switched off, so it needs a deliberate tick.
    EXPECT_FALSE(gate.telemetry_consent());
    EXPECT_FALSE(gate.continue_button()->isEnabled());
    EXPECT_TRUE(gate.continue_button()->isDefault());
    // Push buttons in a dialog are autoDefault unless told otherwise, and a focused one would take
    // the Return key from Continue.
    EXPECT_FALSE(gate.view_button(QStringLiteral("eula"))->autoDefault());

    // Two boxes are now ticked, but one of them is the optional one, so Continue stays disabled.
    gate.telemetry_box()->setChecked(true);
    eula->setChecked(true);
    EXPECT_FALSE(gate.continue_button()->isEnabled());
    // Calling accept() directly goes round the disabled button, so the dialog has to check the
    // boxes again itself. The result stays at its initial 0.
    gate.accept();
    EXPECT_EQ(gate.result(), 0) << "accept() with a box unticked does nothing";
    privacy->setChecked(true);
    EXPECT_TRUE(gate.continue_button()->isEnabled());
    // Withdrawing the optional consent must not take away the right to continue.
    gate.telemetry_box()->setChecked(false);
    EXPECT_TRUE(gate.continue_button()->isEnabled());
    EXPECT_EQ(gate.accepted_documents(), legal::DOCUMENTS);
    gate.accept();
    EXPECT_EQ(gate.result(), int(QDialog::Accepted));

    // With both arguments true, the gate shows the introduction for changed terms and starts with
    // the earlier statistics choice ticked.
    LegalAcceptanceDialog revised(true, true);
    EXPECT_EQ(revised.findChild<QLabel*>(QStringLiteral("legal_intro"))->text(),
              QStringLiteral("The Kelvara terms have changed since you last accepted them. Please review the following "
                             "documents."));
    EXPECT_TRUE(revised.telemetry_consent());

    ModalRecorder modal;
    revised.view_button(QStringLiteral("privacy_policy"))->click();
    EXPECT_EQ(modal.titles, (std::vector<QString>{"Privacy Policy"}));
}

// Ticks every required box and accepts a gate; declines anything else.
int accept_gate(QDialog& dialog, bool telemetry) {
    // Null for any other dialog, which is then rejected, so an unexpected window cannot pass for
    // an accepted gate.
    auto* gate = qobject_cast<LegalAcceptanceDialog*>(&dialog);
    if (!gate) return QDialog::Rejected;
    // All boxes come before accept(), which does nothing while a required one is unticked. Looping
    // over the documents keeps this helper right when one is added.
    for (const auto& doc : legal::DOCUMENTS) gate->consent_box(doc.key)->setChecked(true);
    gate->telemetry_box()->setChecked(telemetry);
    gate->accept();
    // Accepted if the gate closed, otherwise still 0. The hook hands this on as the result of the
    // modal run.
    return gate->result();
}

TEST(LegalGate, AsksUntilAcceptedAndAgainOnlyForARevision) {
    // Gives the test its own settings, so the first call finds no stored acceptance and has to
    // ask.
    testing::IsolatedSettings settings;
    ModalRecorder modal;
    testing::LogCapture logs;
    modal.answer = [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_FALSE(ensure_legal_acceptance());
    EXPECT_TRUE(logs.contains("ui.dialogs.legal", log::Level::Info, "Legal terms declined \u2014 exiting"));
    EXPECT_TRUE(logs.contains("ui.dialogs.legal", log::Level::Info,
                              "Legal acceptance required for: End User License Agreement v1.0, Privacy Policy v1.0"));
    EXPECT_TRUE(kelvara::settings()->allKeys().filter(QStringLiteral("legal/")).isEmpty())
        << "declining records nothing";

    modal.answer = [](QDialog& d) { return accept_gate(d, true); };
    EXPECT_TRUE(ensure_legal_acceptance());
    // Read back from the settings, so this checks what was stored and not merely what the gate
    // reported.
    const legal::Acceptance stored = app_settings::legal_acceptance();
    EXPECT_EQ(stored.eula_version(), QStringLiteral("1.0"));
    EXPECT_EQ(stored.privacy_policy_version(), QStringLiteral("1.0"));
    EXPECT_FALSE(stored.accepted_at.isEmpty());
    EXPECT_TRUE(stored.telemetry_consent);
    EXPECT_TRUE(logs.contains("ui.dialogs.legal", log::Level::Info,
                              "Legal terms accepted at " + stored.accepted_at.toStdString() +
                                  " (EULA v1.0, Privacy Policy v1.0); telemetry consent: on"));

    // Accepted: no window, whatever the statistics choice.
    modal.titles.clear();
    // The statistics choice is stored beside the acceptance but is no part of it: changing it must
    // not bring the gate back.
    app_settings::set_telemetry_consent(false);
    EXPECT_TRUE(ensure_legal_acceptance());
    EXPECT_TRUE(modal.titles.empty());

    // One document revised: the gate asks again with the revised introduction.
    kelvara::settings()->setValue(QStringLiteral("legal/eula_version"), QStringLiteral("0.9"));
    // The test reaches the gate only through the answer hook, so the introduction is copied out
    // there.
    QString intro;
    modal.answer = [&intro](QDialog& d) {
        intro = d.findChild<QLabel*>(QStringLiteral("legal_intro"))->text();
        return int(QDialog::Rejected);
    };
    // The stored "0.9" differs from the current 1.0, so one outdated document is enough to ask
    // again, although the other is still accepted.
    EXPECT_FALSE(ensure_legal_acceptance());
    EXPECT_TRUE(intro.startsWith(QStringLiteral("The Kelvara terms have changed")));
    EXPECT_TRUE(logs.contains("ui.dialogs.legal", log::Level::Info,
                              "Legal acceptance required for: End User License Agreement v1.0"));
}

TEST(LegalReader, RendersMarkdownAndSendsLinksToTheBrowser) {
    testing::TempDir dir;
    // A heading, a paragraph and a link: enough to tell rendered text from raw Markdown.
    write(dir.path() / "EULA.md", "# Terms\n\nVersion 1.0\n\nSee [the site](https://example.com/terms).\n");
    std::vector<QUrl> opened;
    ScopedUrlLauncher launcher([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // The last argument is the folder in which the reader looks for the document's file, here
    // EULA.md.
    LegalDocumentDialog reader(legal::EULA, nullptr, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(reader.windowTitle(), QStringLiteral("End User License Agreement"));
    EXPECT_EQ(reader.document(), legal::EULA);
    EXPECT_EQ(reader.size(), QSize(700, 650));
    EXPECT_EQ(reader.minimumSize(), QSize(420, 300));
    QTextBrowser* browser = reader.browser();
    // The "# " of the source is gone, which shows that the Markdown was rendered.
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("Terms\nVersion 1.0")));
    // With openLinks on, QTextBrowser would load a clicked address in place of the document.
    // Switched off, it only emits anchorClicked and the reader decides what to do.
    EXPECT_FALSE(browser->openLinks());
    EXPECT_FALSE(browser->openExternalLinks());
    EXPECT_TRUE(browser->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_TRUE(browser->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));
    // Taken before the click so that any change of the page shows in the comparison below.
    const QString before = browser->toHtml();
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.com/terms")));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://example.com/terms"))}));
    EXPECT_EQ(browser->toHtml(), before) << "the reader keeps showing the document";

    // The folder does not exist. The reader still opens and explains this in its pane.
    LegalDocumentDialog missing(legal::PRIVACY_POLICY, nullptr, QString::fromStdString((dir.path() / "gone").string()));
    EXPECT_EQ(missing.browser()->toPlainText(),
              QStringLiteral("This document could not be read from this installation of Kelvara."));
}

TEST(LegalReader, TheShippedDocumentsStateTheirTitleAndVersion) {
    for (const auto& doc : legal::DOCUMENTS) {
        const QString text = legal::document_text(doc);
        SCOPED_TRACE(doc.filename.toStdString());
        // Ties the shipped file to its entry in the code: when a title or version changes in one
        // place, this fails until the other follows.
        EXPECT_TRUE(text.startsWith(QStringLiteral("# ") + doc.title));
        EXPECT_TRUE(text.contains(QStringLiteral("Version ") + doc.version));
    }
}

// ---- the gate in a whole start ----------------------------------------------------

class NullSession : public DetachedSession {
public:
    // An empty probe list, no earlier capture and nothing to shut down let the application start
    // without a device.
    std::vector<ProbeInfo> list_probes() override { return {}; }
    std::optional<QString> last_capture_path() const override { return std::nullopt; }
    void shutdown() override {}
};

// A start with the real gate over the settings folder args[0]; the gate is
// answered by args[1] ("decline", "accept" or "unseen": fail if it shows).
KELVARA_TEST_CHILD(gated_start) {
    // The environment and the settings paths belong to the whole process, which is why this runs
    // in a child. They are set before the application object is built, because Qt reads its
    // platform at that point.
    const QString root = QString::fromStdString(args.at(0));
    ::setenv("XDG_CONFIG_HOME", args.at(0).c_str(), 1);
    ::setenv("XDG_DATA_HOME", (args.at(0) + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Both formats and both scopes are redirected. One path left out could let settings of the
    // machine leak into the result.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, root);
        QSettings::setPath(format, QSettings::SystemScope, root + QStringLiteral("/system"));
    }
    const std::string mode = args.at(1);
    bool shown = false;
    ModalHooks answers;
    answers.run_dialog = [&](QDialog& dialog) {
        // Set for every dialog, not just the gate, so "unseen" fails on any window that appears.
        shown = true;
        return mode == "accept" ? accept_gate(dialog, false) : int(QDialog::Rejected);
    };
    // In place before the application starts, since the gate shows during the start itself.
    ScopedModalHooks modal(answers);
    StartupHooks hooks;  // the default legal gate
    // Replaces the real session; both arguments are ignored.
    hooks.make_session = [](AppConfig&, std::shared_ptr<logging_setup::RotatingFileSink>) {
        return std::make_unique<NullSession>();
    };
    hooks.data_folder = fs::path(args.at(0)) / "data";
    hooks.show_window = false;
    // Qt keeps a reference to argc and uses argv for as long as the application lives, so all
    // three are locals of this function. The array is writable because argv is not const.
    int argc = 1;
    char name[] = "kelvara";
    char* argv[] = {name, nullptr};
    // Declining goes through run_application(), so the exit code of the child is the program's
    // own. The other modes build the application directly and ask ready(), without entering an
    // event loop here.
    if (mode == "decline") return run_application(argc, argv, std::move(hooks));
    KelvaraApp app(argc, argv, std::move(hooks));
    // The codes 3 and 4 tell the parent what went wrong: a window appeared, or the start was not
    // completed.
    if (mode == "unseen" && shown) return 3;
    return app.ready() ? 0 : 4;
}

int run_gated_start(const fs::path& root, const std::string& mode) {
    const auto child = testing::run_child("gated_start", {root.string(), mode});
    // Checked apart from the exit code, so a child that hangs or crashes is not mistaken for one
    // that returned a number.
    EXPECT_TRUE(child.finished);
    EXPECT_TRUE(child.normal_exit);
    return child.exit_code;
}

// Every settings file under a folder, with its text.
std::string settings_files(const fs::path& root) {
    std::string out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // On Unix the native format of QSettings writes files ending in .conf; other files below
        // the folder are passed over.
        if (entry.is_regular_file() && entry.path().extension() == ".conf") {
            std::ifstream in(entry.path());
            // The path goes in front of the text so that a failure message shows which file holds
            // what.
            out += entry.path().string() + ":\n" + std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

TEST(LegalGate, DecliningAtStartExitsZeroWritingNothingAndAcceptingIsStoredForTheNextStart) {
    // One folder serves all three runs, and their order matters: the last can pass only because
    // the second stored an acceptance.
    testing::TempDir root;
    EXPECT_EQ(run_gated_start(root.path(), "decline"), 0);
    // The keys lie under "legal/", which the file shows as a [legal] section, so the bare word
    // finds any trace of them.
    EXPECT_EQ(settings_files(root.path()).find("legal"), std::string::npos) << settings_files(root.path());

    EXPECT_EQ(run_gated_start(root.path(), "accept"), 0);
    const std::string stored = settings_files(root.path());
    // The key "legal/eula_version" appears as "eula_version=1.0" below its section heading.
    EXPECT_NE(stored.find("eula_version=1.0"), std::string::npos) << stored;
    EXPECT_NE(stored.find("privacy_policy_version=1.0"), std::string::npos) << stored;
    EXPECT_NE(stored.find("accepted_at="), std::string::npos) << stored;

    EXPECT_EQ(run_gated_start(root.path(), "unseen"), 0) << "an accepted start shows no gate";
}

}  // namespace
}  // namespace kelvara::ui
