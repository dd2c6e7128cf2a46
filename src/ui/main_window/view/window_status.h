#pragma once
// The window's title and its status bar: the title names the workspace file
// and the capture on screen; the bar shows the workspace path, the live
// rate, period and elapsed labels the fan-out writes.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QMainWindow;

namespace kelvara::ui {

class LiveFanout;

// Where the title's texts come from; each is asked at every update.
struct WindowStatusSources {
    // The saved workspace's file; absent while it was never saved.
    std::function<std::optional<QString>()> workspace_path;
    // The files under review, empty while live.
    std::function<QStringList()> reviewed_paths;
    // The capture this session recorded, or absent.
    std::function<std::optional<QString>()> session_capture;
};

class WindowStatus : public QObject {
public:
    WindowStatus(QMainWindow& window, WindowStatusSources sources);

    // Adds the path and rate labels to the window's status bar.
    void build();
    // The live fan-out writes its rate, period and elapsed texts into the labels.
    void show_rates_of(LiveFanout& fanout) const;
    // Rebuilds the title and, once built, the path label.
    void update_title();

private:
    QMainWindow& window_;
    WindowStatusSources sources_;
    QLabel* path_label_ = nullptr;
    QLabel* rate_label_ = nullptr;
    QLabel* period_label_ = nullptr;
    QLabel* elapsed_label_ = nullptr;
};

}  // namespace kelvara::ui
