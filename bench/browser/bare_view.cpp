// The browser benchmark's reference: a bare web view in a window, loading the
// address given as the only argument. Once the window is up it starts the
// clock, makes the view, loads the page and reports when it is painted.

#include "BrowserBenchPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QUrl url(QCoreApplication::arguments().value(1));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1200, 800);
    window.show();
    QElapsedTimer clock;
    QTimer::singleShot(200, &window, [&] {
        clock.start();
        auto* view = new QWebEngineView(&window);
        layout->addWidget(view);
        QObject::connect(view, &QWebEngineView::titleChanged, view, [&clock](const QString& title) {
            if (title != zelmor::browserbench::paintedTitle)
                return;
            std::fputs(zelmor::browserbench::firstPaintLine(double(clock.nsecsElapsed()) / 1e6).constData(), stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        });
        view->load(url);
        view->show();
    });
    return QApplication::exec();
}
