#pragma once

#include <QMainWindow>
#include <QPointer>

namespace zelmor {

class QuitFlow;

// The single main window, "zelmor-main", at 1440 × 900 and never smaller
// than 1040 × 680. Its content is the root view; closing it asks the quit
// flow first when one is set.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 900;
    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 680;

    void setRootView(QWidget* root);
    // Closing waits for the flow's decision; the window closes when it says quit.
    void setQuitFlow(QuitFlow* flow);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QuitFlow> m_quitFlow;
    bool m_quitApproved = false;
};

} // namespace zelmor
