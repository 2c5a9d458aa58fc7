#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelmor {

// A page of the window that builds its content the first time it is shown:
// a page that starts hidden behind another costs nothing until it is opened,
// and the window's first frame is built sooner. The content fills the page
// and takes the focus given to it.
class DeferredPage : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    explicit DeferredPage(Builder build, QWidget* parent = nullptr);

    // The content, once built.
    QWidget* content() const { return m_content.data(); }
    // Builds the content now if it is not built yet.
    QWidget* ensureBuilt();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Builder m_build;
    QPointer<QWidget> m_content;
};

} // namespace zelmor
