#pragma once
// What the window tests share: a detached session with the test's own bus
// (so windows of other tests never hear it), seams that never ask to save,
// and a recorder that answers every modal dialog at once.
#include "processing/event_bus.h"
#include "ui/main_window/detached_session.h"
#include "ui/main_window/main_window.h"
#include "ui/modal_seams.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>

#include <vector>

namespace kelvara::ui::window_fixture {

class BusSession : public DetachedSession {
public:
    processing::EventBus& bus() override { return bus_; }
    processing::EventBus bus_;
};

inline MainWindowSeams quiet_seams() {
    MainWindowSeams seams;
    seams.ask_save = [](QWidget*, const QString&, const QString&) { return QDialogButtonBox::Discard; };
    return seams;
}

// Closes every modal dialog at once, recording its title and, for message
// boxes, its text.
struct DialogRecorder {
    std::vector<QString> titles;
    std::vector<QString> texts;
    ScopedModalHooks hooks{ModalHooks{[this](QDialog& dialog) {
                                          titles.push_back(dialog.windowTitle());
                                          auto* box = qobject_cast<QMessageBox*>(&dialog);
                                          texts.push_back(box ? box->text() : QString());
                                          return 0;
                                      },
                                      {}, {}, {}, {}}};
};

}  // namespace kelvara::ui::window_fixture
