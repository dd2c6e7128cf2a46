/*
 * Shows one borrowed widget at a time in a page stack, with a blank page as the fallback. Setting
 * a target first returns the page on show, then asks the new instrument widget for its controls
 * and stacks them; clearing, forgetting and destruction go through the same return step. Page and
 * owner are held in guarded pointers, so a deletion elsewhere turns them null instead of leaving
 * them dangling.
 */
#include "ui/chrome/cursor_toolbar.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "ui/chrome/cursor_tools_provider.h"

#include <QStackedWidget>

#include <exception>

namespace kelvara::ui {
namespace {

const auto log = kelvara::log::get_logger("ui.cursor_toolbar");

}  // namespace

CursorToolbar::CursorToolbar(QWidget* parent) : QToolBar(QStringLiteral("Cursors"), parent) {
    setObjectName(QStringLiteral("cursors_toolbar"));
    stack_ = new QStackedWidget(this);
    empty_page_ = new QWidget(stack_);
    stack_->addWidget(empty_page_);
    addWidget(stack_);
}

CursorToolbar::~CursorToolbar() {
    // A borrowed page is the instrument's, never the bar's.
    hand_back();
}

void CursorToolbar::set_target(const QString& instrument_id, QWidget* instrument_widget) {
    // The page test matters: a target that gave no page last time is asked again, even with the
    // same id.
    if (target_id_ == instrument_id && page_) return;
    hand_back();
    target_id_ = instrument_id;
    QWidget* page = nullptr;
    if (auto* provider = dynamic_cast<CursorToolsProvider*>(instrument_widget)) {
        try {
            page = provider->cursor_tools();
        } catch (const std::exception& e) {
            log.log_exception(kelvara::log::Level::Debug, "cursor tools unavailable", describe_error_chain(e));
        } catch (...) {
            log.log_exception(kelvara::log::Level::Debug, "cursor tools unavailable", "unknown error");
        }
    }
    if (!page) {
        stack_->setCurrentWidget(empty_page_);
        return;
    }
    page_ = page;
    owner_ = instrument_widget;
    stack_->addWidget(page);
    page->show();
    stack_->setCurrentWidget(page);
}

void CursorToolbar::clear_target() {
    hand_back();
    target_id_.reset();
    stack_->setCurrentWidget(empty_page_);
}

void CursorToolbar::forget(const QString& instrument_id) {
    if (target_id_ == instrument_id) clear_target();
}

void CursorToolbar::hand_back() {
    QPointer<QWidget> page = page_;
    QPointer<QWidget> owner = owner_;
    page_.clear();
    owner_.clear();
    if (!page) return;
    // removeWidget() only takes the page out of the layout; it stays the stack's child until it is
    // reparented or deleted below.
    stack_->removeWidget(page);
    if (owner) {
        page->hide();
        page->setParent(owner);
        page->hide();
    } else {
        log.debug("cursor tools released after their instrument");
        delete page.data();
    }
    stack_->setCurrentWidget(empty_page_);
}

}  // namespace kelvara::ui
