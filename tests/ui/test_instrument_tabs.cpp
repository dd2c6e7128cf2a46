// Instrument tabs: only the active instrument's tab looks selected and the
// close buttons of the others are faded. A recording base style under the
// themed style sees what Fusion is finally asked to draw.
#include "ui/theme/control_style.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <map>

namespace kelvara::ui::tab_fixture {

// Stand-ins for the dashboard layer's classes: the style tests the exact class name.
class DashboardArea : public QWidget {
    Q_OBJECT
};
class InstrumentDock : public QWidget {
    Q_OBJECT
};
// Q_OBJECT gives this class its own name in the meta-object; without it className() would still
// answer with the base's. A test by inheritance would accept it, a test by exact name does not.
class DerivedDashboardArea : public DashboardArea {
    Q_OBJECT
};

// Sits at the end of the chain: the themed style changes the option or the painter and passes them
// on, and this class notes what arrives before Fusion draws it. The drawing functions are const,
// hence the mutable records.
class RecordingStyle : public QProxyStyle {
public:
    RecordingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_TabBarTab) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                // Kept by title, so titles within one bar must differ or the later tab overwrites
                // the earlier.
                selected[tab->text] = bool(tab->state & State_Selected);
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // One entry per painted button, in painting order, so in close_opacities() the index is
        // the tab's index.
        if (element == PE_IndicatorTabClose) close_opacity.push_back(painter->opacity());
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    mutable std::map<QString, bool> selected;
    mutable std::vector<double> close_opacity;
};

class InstrumentTabs : public ::testing::Test {
protected:
    InstrumentTabs() : recorder_(new RecordingStyle) { style_.setBaseStyle(recorder_); }
    // The active title is shared by the whole process; left set, it would leak into the next test.
    ~InstrumentTabs() override { set_active_instrument_title(std::nullopt); }

    QTabBar* make_bar(QWidget* parent, std::initializer_list<const char*> titles) {
        auto* bar = new QTabBar(parent);
        bar->setTabsClosable(true);
        for (const char* t : titles) bar->addTab(t);
        // Qt itself now regards the first tab as selected, so a false for that tab can come only
        // from the themed style.
        bar->setCurrentIndex(0);
        // A widget does not own the style it is given. The bars belong to parents local to each
        // test and so die before style_, a member of the fixture.
        bar->setStyle(&style_);
        // Nothing lays out or shows the bar, so it needs a size before it can be rendered.
        bar->resize(bar->sizeHint());
        return bar;
    }

    // Which tabs Fusion was asked to draw as selected.
    std::map<QString, bool> drawn_selected(QTabBar* bar) {
        recorder_->selected.clear();
        QImage image(bar->size(), QImage::Format_RGB32);
        bar->render(&image);
        return recorder_->selected;
    }

    // Opacity of each tab's close button as painted by the style.
    std::vector<double> close_opacities(QTabBar* bar) {
        recorder_->close_opacity.clear();
        QImage image(bar->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        for (int i = 0; i < bar->count(); ++i) {
            QWidget* button = bar->tabButton(i, QTabBar::RightSide);
            QStyleOption option;
            // The button is the one link from this call back to its bar and tab, so both the
            // option and the widget argument come from it.
            option.initFrom(button);
            option.rect = button->geometry();
            style_.drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, button);
        }
        return recorder_->close_opacity;
    }

    ThemedControlStyle style_;
    RecordingStyle* recorder_;  // owned by style_
};

using Selected = std::map<QString, bool>;
using Opacities = std::vector<double>;

TEST_F(InstrumentTabs, OnlyTheActiveInstrumentsTabLooksSelected) {
    DashboardArea area;
    QTabBar* first = make_bar(&area, {"Speed", "Torque"});
    QTabBar* second = make_bar(&area, {"Temp", "Volts"});

    set_active_instrument_title(QString("Speed"));
    EXPECT_EQ(drawn_selected(first), (Selected{{"Speed", true}, {"Torque", false}}));
    // "Temp" is the current tab of its bar and is still drawn unselected, since its title is not
    // the active one.
    EXPECT_EQ(drawn_selected(second), (Selected{{"Temp", false}, {"Volts", false}}));
    EXPECT_EQ(close_opacities(first), (Opacities{1.0, INACTIVE_CLOSE_OPACITY}));
    EXPECT_EQ(close_opacities(second), (Opacities{INACTIVE_CLOSE_OPACITY, INACTIVE_CLOSE_OPACITY}));

    set_active_instrument_title(std::nullopt);
    EXPECT_EQ(active_instrument_title(), std::nullopt);
    EXPECT_EQ(drawn_selected(first), (Selected{{"Speed", false}, {"Torque", false}}));
    EXPECT_EQ(close_opacities(first), (Opacities{INACTIVE_CLOSE_OPACITY, INACTIVE_CLOSE_OPACITY}));
}

TEST_F(InstrumentTabs, LoneInstrumentBarFollowsTheActiveTitle) {
    InstrumentDock dock;
    QTabBar* bar = make_bar(&dock, {"Speed"});
    set_active_instrument_title(QString("Speed"));
    EXPECT_EQ(drawn_selected(bar), (Selected{{"Speed", true}}));
    EXPECT_EQ(close_opacities(bar), (Opacities{1.0}));
    // A title that no tab of this bar carries leaves even a single current tab unselected.
    set_active_instrument_title(QString("Torque"));
    EXPECT_EQ(drawn_selected(bar), (Selected{{"Speed", false}}));
    EXPECT_EQ(close_opacities(bar), (Opacities{INACTIVE_CLOSE_OPACITY}));
}

TEST_F(InstrumentTabs, OtherTabBarsAreLeftAlone) {
    QWidget plain;
    DerivedDashboardArea derived;
    set_active_instrument_title(QString("Speed"));
    // The cast gives both list entries the type QWidget*, without which the list's type could not
    // be deduced.
    for (QWidget* parent : {&plain, static_cast<QWidget*>(&derived)}) {
        QTabBar* bar = make_bar(parent, {"Temp", "Volts"});
        EXPECT_FALSE(is_instrument_tab_bar(bar));
        // Qt's own selection stands: "Temp" is current and drawn so, although "Speed" is the
        // active title.
        EXPECT_EQ(drawn_selected(bar), (Selected{{"Temp", true}, {"Volts", false}}));
        EXPECT_EQ(close_opacities(bar), (Opacities{1.0, 1.0}));
    }
}

}  // namespace kelvara::ui::tab_fixture

#include "test_instrument_tabs.moc"
