/*
 * Collects tasks in a process-wide list and runs them from a Qt post routine, registered once per
 * application object.
 */
#include "ui/app/app_teardown.h"

#include <QCoreApplication>

#include <vector>

namespace kelvara::ui {
namespace {

std::vector<std::function<void()>>& tasks() {
    static std::vector<std::function<void()>> list;
    return list;
}

const QCoreApplication*& registered_for() {
    static const QCoreApplication* app = nullptr;
    return app;
}

void run_tasks() {
    // Moving the list out first lets a task add another without invalidating this loop.
    auto pending = std::move(tasks());
    tasks().clear();
    // Lets a later application register again, even at the same address.
    registered_for() = nullptr;
    for (auto& task : pending) task();
}

}  // namespace

void at_application_teardown(std::function<void()> task) {
    tasks().push_back(std::move(task));
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && registered_for() != app) {
        registered_for() = app;
        qAddPostRoutine(run_tasks);
    }
}

}  // namespace kelvara::ui
