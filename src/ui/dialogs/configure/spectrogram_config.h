#pragma once
// The Configure dialog of the spectrogram and FFT instruments: their
// variables, to reorder and remove, over the instrument's own settings
// panel, which the dialog borrows while it is open and always gives back.
#include "ui/dashboard/view.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <utility>

class QListWidget;
class QPushButton;

namespace kelvara::ui {

class SettingsPanelLender;

class SpectrogramConfigDialog : public QDialog {
    Q_OBJECT
public:
    // (display label, qualified name) of a channel id; only the label is shown.
    using InfoFn = std::function<std::pair<QString, QString>(const QString&)>;

    SpectrogramConfigDialog(const View& view, InfoFn info_fn, QWidget* parent = nullptr);
    ~SpectrogramConfigDialog() override;

    QStringList removed_ids() const { return QStringList(removed_.begin(), removed_.end()); }
    QStringList ordered_ids() const;

    QListWidget* list() const { return list_; }
    QPushButton* up_button() const { return up_; }
    QPushButton* down_button() const { return down_; }
    QPushButton* remove_button() const { return remove_; }
    // Moves the selected rows by one (-1 up, +1 down) as one block.
    void move_selected(int step);
    void remove_selected();

public slots:
    void done(int result) override;

private:
    void give_back();

    QPointer<QWidget> instrument_;
    SettingsPanelLender* lender_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* remove_ = nullptr;
    QSet<QString> removed_;
};

}  // namespace kelvara::ui
