/*
 * Sets up the main window and holds back its closing until the quit flow agrees. A close is
 * refused and passed to the flow, and a decision to quit closes the window a second time, now for
 * real.
 */
#include "shell/MainWindow.h"

#include "shell/QuitFlow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>

namespace zelmor {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("zelmor-main"));
    setWindowTitle(QStringLiteral("Zelmor"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    auto* placeholder = new QLabel(QStringLiteral("Zelmor"), this);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

void MainWindow::setRootView(QWidget* root)
{
    // QMainWindow takes ownership of root and deletes the central widget it replaces, at first the
    // placeholder.
    setCentralWidget(root);
}

void MainWindow::setQuitFlow(QuitFlow* flow)
{
    m_quitFlow = flow;
    connect(flow, &QuitFlow::decided, this, [this](QuitFlow::Reply reply) {
        if (reply != QuitFlow::Reply::quit)
            return;
        // Set before close(), which runs closeEvent at once and would otherwise ask the flow
        // again.
        m_quitApproved = true;
        close();
    });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_quitFlow || m_quitApproved) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    m_quitFlow->requestQuit();
}

} // namespace zelmor
