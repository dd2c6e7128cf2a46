/*
 * Builds a modal form around a flash plan it owns and turns the state of its controls into the
 * caller's choices. The constructor lays out the image, the planned ranges, the device box, the
 * options and the warning, then fits the window's height to the wrapped notes. Closing the window
 * stores no choices: target_type() and result_choices() read the widgets when called, so the
 * dialog must still exist then. They do not check whether it was accepted; the caller learns that
 * from the dialog's result code.
 */
#include "ui/dialogs/target/flash_target_dialog.h"

#include "core/elf/info.h"
#include "ui/chrome/window_chrome.h"
#include "ui/common/text_convert.h"
#include "ui/dialogs/common/report_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvara::ui {
namespace {

const QString PACK_NOTE = QStringLiteral(
    "The flash algorithm comes from the device's CMSIS pack. A part with no pack installed is named, with the "
    "command that installs it, rather than guessed at.");
const QString WARNING_NOTE = QStringLiteral(
    "Programming erases and rewrites the target's flash. The firmware currently running stops immediately, and "
    "whatever it is driving stops with it. Keep the board powered and the probe connected until it finishes.");
const QString RESET_TIP = QStringLiteral(
    "Without a reset the core is left wherever programming stopped it — inside the flash algorithm, not at the reset "
    "vector — so only a reset or a power cycle starts the new firmware.");

// A section heading with its rule kept close together.
void heading(const QString& title, QVBoxLayout* layout) {
    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    section_heading(title, block);
    layout->addLayout(block);
}

// Returns HTML, matching the rich-text format the constructor sets on the label, so the file name
// and the time are escaped. The "built" time is the file's modification time.
QString firmware_text(const flash::FlashPlan& plan) {
    const QFileInfo file(qtext(plan.path));
    QString text = QStringLiteral("<b>%1</b><br>%2 in %3 region(s)")
                       .arg(file.fileName().toHtmlEscaped(), qtext(elf::format_bytes(plan.total_bytes())))
                       .arg(plan.regions.size());
    // A file that has gone from disk gets an invalid time, and the summary then ends after the
    // region count.
    const QDateTime modified = file.exists() ? file.lastModified() : QDateTime();
    if (modified.isValid()) {
        text += QStringLiteral(" · built ") +
                qtext(elf::format_timestamp(static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0)).toHtmlEscaped();
    }
    return text;
}

}  // namespace

// Plain text keeps an angle bracket or ampersand in a note from being read as markup. The label
// has no parent until the caller adds it to a layout.
QLabel* dimmed_note(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The ignored width hint stops a long note from widening the dialog, and height-for-width lets
    // the layout ask how tall the wrapped text is at a given width. The height calculation at the
    // end of the constructor relies on this.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    set_role_color(label, "text_secondary");
    return label;
}

FlashTargetDialog::FlashTargetDialog(flash::FlashPlan plan, const std::vector<std::string>& targets,
                                     const QString& target_type, bool verify, bool reset_after, bool chip_erase,
                                     QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)) {
    setWindowTitle(QStringLiteral("Flash Target"));
    setObjectName(QStringLiteral("flash_target_dialog"));
    setModal(true);
    QWidget* content = install_dialog_chrome(this, windowTitle(), true);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);

    heading(QStringLiteral("Firmware"), layout);
    firmware_ = new QLabel(firmware_text(plan_));
    firmware_->setTextFormat(Qt::RichText);
    firmware_->setToolTip(qtext(plan_.path));
    layout->addWidget(firmware_);

    const std::vector<std::string> lines = plan_.describe();
    // With 9 lines, 6 are listed and a seventh label reads "… and 3 more"; with 6 or fewer there
    // is no such label. It goes into regions_ as well, so region_lines() returns it too.
    const int listed = std::min<int>(static_cast<int>(lines.size()), MAX_REGION_LINES);
    auto* region_block = new QVBoxLayout;
    region_block->setSpacing(0);
    for (int i = 0; i < listed; ++i) regions_.push_back(ReportWindow::mono(qtext(lines[static_cast<std::size_t>(i)])));
    if (static_cast<int>(lines.size()) > listed) {
        regions_.push_back(ReportWindow::mono(
            QStringLiteral("… and %1 more").arg(static_cast<int>(lines.size()) - listed)));
    }
    for (QLabel* line : regions_) region_block->addWidget(line);
    layout->addLayout(region_block);

    heading(QStringLiteral("Device"), layout);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(8);
    device_ = new QComboBox;
    device_->setObjectName(QStringLiteral("device_box"));
    // Has to come before setCompleter(), which works on the line edit that an editable box
    // creates.
    device_->setEditable(true);
    device_->setInsertPolicy(QComboBox::NoInsert);
    // The item data is the device name, empty for auto-detect. The preselection below searches
    // this data, while target_type() goes by the visible text.
    device_->addItem(AUTO_DETECT, QString());
    for (const std::string& name : targets) device_->addItem(qtext(name), qtext(name));
    auto* completer = new QCompleter(device_->model(), device_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches inside a name too, so the distinguishing part can be typed without the family
    // prefix.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    device_->setCompleter(completer);
    device_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    device_->setMinimumContentsLength(24);
    device_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    device_->setCurrentIndex(0);
    if (!target_type.isEmpty()) {
        // This match is case-sensitive. A name that differs only in case lands in the edit field
        // instead, and target_type() lower-cases the result either way.
        const int found = device_->findData(target_type, Qt::UserRole, Qt::MatchExactly);
        if (found >= 0) {
            device_->setCurrentIndex(found);
        } else {
            // A device typed on an earlier run that today's list lacks still shows.
            device_->setEditText(target_type);
        }
    }
    form->addRow(QStringLiteral("Part:"), device_);
    layout->addLayout(form);
    layout->addWidget(dimmed_note(PACK_NOTE));

    heading(QStringLiteral("Options"), layout);
    chip_erase_ = new QCheckBox(QStringLiteral("Erase the whole chip first (slower; use if a stale sector is suspected)"));
    chip_erase_->setChecked(chip_erase);
    verify_ = new QCheckBox(QStringLiteral("Verify after programming — read the flash back and compare it"));
    verify_->setChecked(verify);
    reset_ = new QCheckBox(QStringLiteral("Reset the target and run the new firmware"));
    reset_->setChecked(reset_after);
    reset_->setToolTip(RESET_TIP);
    layout->addWidget(chip_erase_);
    layout->addWidget(verify_);
    layout->addWidget(reset_);

    layout->addWidget(new SectionRule);
    layout->addWidget(dimmed_note(WARNING_NOTE));

    auto* buttons = new QDialogButtonBox;
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    flash_ = buttons->addButton(QStringLiteral("Flash"), QDialogButtonBox::AcceptRole);
    // Programming starts only from an explicit press of Flash.
    flash_->setAutoDefault(false);
    flash_->setDefault(false);
    // A button box without a default button promotes its first accept-role button when shown,
    // which here would be Flash. Making Cancel the default prevents that, so a stray Enter does
    // not start programming.
    cancel_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(MIN_WIDTH);
    // The content is 2 pixels narrower than the window, so the height is measured at that width: a
    // content hint of 500 gives a 520 window and a layout measured at 518. Measuring the wrapped
    // notes at the wrong width would misjudge their line count.
    const int width = std::max(MIN_WIDTH, content->sizeHint().width() + 2);
    const int body_height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width - 2)
                                                        : layout->totalSizeHint().height();
    resize(width, body_height + DIALOG_FRAME_HEIGHT);
}

QString FlashTargetDialog::target_type() const {
    const QString text = device_->currentText().trimmed();
    // Compared before lower-casing, because the caption contains capitals. A box the user has
    // emptied also means auto-detect.
    if (text.isEmpty() || text == AUTO_DETECT) return {};
    return text.toLower();
}

std::pair<QString, FlashTargetDialog::Options> FlashTargetDialog::result_choices() const {
    Options options;
    options.verify = verify_->isChecked();
    options.reset_after = reset_->isChecked();
    options.chip_erase = chip_erase_->isChecked() ? "chip" : "";
    return {target_type(), options};
}

QStringList FlashTargetDialog::region_lines() const {
    QStringList out;
    for (const QLabel* line : regions_) out << line->text();
    return out;
}

}  // namespace kelvara::ui
