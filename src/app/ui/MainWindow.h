#pragma once

#include <QMainWindow>

namespace zelmor {

// The single main window, "zelmor-main". It stays plain until the app shell
// and its root view are built.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 900;
    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 680;
};

} // namespace zelmor
