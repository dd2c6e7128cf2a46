#pragma once
// The Distribution module of the Analysis panel: for an instrument that
// reports distribution statistics (the histogram), the count, mean, standard
// deviation, minimum and maximum of every variable over the whole selection
// the histogram measured, and one line on how its bars were built. Every
// figure is the instrument's; nothing is measured here.
#include <QPointer>
#include <QStackedWidget>
#include <QString>

class QLabel;
class QTreeWidget;

namespace kelvara::ui {

class DistributionListing;

class DistributionView : public QStackedWidget {
    Q_OBJECT
public:
    inline static const QString UNDEFINED = QStringLiteral("--");
    enum Column { NAME = 0, COUNT, MEAN, STDDEV, MINIMUM, MAXIMUM };

    explicit DistributionView(QWidget* parent = nullptr);

    // Whether the widget reports distribution rows.
    static bool supports(QWidget* widget);
    void set_target(QWidget* widget);
    QWidget* target() const { return target_.data(); }
    // Rebuilds the table and the details line; force_sync changes nothing here.
    void refresh(bool force_sync = false);
    void invalidate() { refresh(); }

    QTreeWidget* table() const { return table_; }
    QLabel* details() const { return details_; }

private:
    void on_distribution_changed();
    DistributionListing* listing() const;
    void show_nothing();

    QPointer<QWidget> target_;
    QMetaObject::Connection link_;
    QLabel* placeholder_ = nullptr;
    QWidget* page_ = nullptr;
    QTreeWidget* table_ = nullptr;
    QLabel* details_ = nullptr;
};

}  // namespace kelvara::ui
