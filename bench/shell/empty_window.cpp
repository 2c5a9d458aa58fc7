// The reference of the cold-start benchmark: an empty Qt Widgets window at
// the app's size that quits once it has painted its first frame.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {
class EmptyWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (!m_quitting) {
            m_quitting = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }

private:
    bool m_quitting = false;
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    EmptyWindow window;
    window.resize(1440, 900);
    window.show();
    return QApplication::exec();
}
