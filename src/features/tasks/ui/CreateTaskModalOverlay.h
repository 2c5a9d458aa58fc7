#pragma once

// The in-window modal of the create-task sheet: a dimmed backdrop over the
// whole window and the sheet's card in its middle. Bound to the presenter:
// every new presentation builds a fresh sheet.

#include <QPointer>
#include <QWidget>

namespace zelmor {

class AppModel;
class AttachmentImageStore;
class CreateTaskPresenter;
class CreateTaskSheet;
class TasksArea;

class CreateTaskModalOverlay final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumCardWidth = 620;
    static constexpr int maximumCardWidth = 780;
    static constexpr int sideMargin = 24;
    static constexpr int verticalMargin = 32;
    static constexpr qreal cornerRadius = 20;

    // Covers `host` (the window's root view) and follows its size.
    CreateTaskModalOverlay(AppModel* model, TasksArea* tasks, QWidget* host);

    // Handed to every sheet: the cache its uploaded pictures go to.
    void setAttachmentImages(AttachmentImageStore* images);

    CreateTaskSheet* sheet() const { return m_sheet; }
    QWidget* card() const { return m_card; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void presentationChanged();
    void layoutCard();
    // Brings the focus back into the sheet when it went behind the modal.
    void keepFocus(QWidget* now);

    QPointer<AppModel> m_model;
    QPointer<TasksArea> m_tasks;
    QPointer<CreateTaskPresenter> m_presenter;
    QPointer<AttachmentImageStore> m_attachmentImages;
    QWidget* m_card = nullptr;
    CreateTaskSheet* m_sheet = nullptr;
};

} // namespace zelmor
