#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelmor {

class AppModel;

// The launching screen: a spinner with "Connecting to Zelmor…" on the canvas.
class LaunchingView : public QWidget {
    Q_OBJECT
public:
    explicit LaunchingView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The offline screen: the stored session could not be loaded. Try again
// bootstraps the model once more; Sign out ends the session.
class OfflineLaunchView : public QWidget {
    Q_OBJECT
public:
    explicit OfflineLaunchView(AppModel* model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The workspace phase. It holds one slot for the workspace container; until
// a container is registered it shows the signed-in organisation and nothing
// more.
class WorkspacePhaseView : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*(AppModel* model, QWidget* parent)>;

    explicit WorkspacePhaseView(AppModel* model, QWidget* parent = nullptr);

    // The container every new workspace phase shows (set once at start-up).
    static void setContentFactory(ContentFactory factory);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshPlaceholder();

    QPointer<AppModel> m_model;
    QWidget* m_content = nullptr;
};

} // namespace zelmor
