/*
 * Gives the main window its object name, title and sizes, with a centred label as its content.
 */
#include "app/ui/MainWindow.h"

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
    // The window takes ownership of the label and deletes it.
    setCentralWidget(placeholder);
}

} // namespace zelmor
