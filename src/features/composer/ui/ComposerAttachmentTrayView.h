#pragma once

// The attachments of a prompt not sent yet: one horizontal strip of square
// chips when any item is an image, of capsules otherwise, with the tray's
// error line under it. Every item shows its upload state; its remove and
// retry controls call the tray. All state lives in the tray.

#include "app/ModelValueTypes.h"
#include "features/composer/ui/ComposerAttachmentTray.h"

#include <QBasicTimer>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace zelmor {

class ComposerSymbolButton;
class ZelmorText;

// The part of the name after its last ".", lower-cased, when that dot is
// neither the first nor the last character; otherwise "file".
QString attachmentExtensionLabel(const std::optional<QString>& name);
// The item's tooltip and accessibility label.
QString attachmentAccessibilitySummary(const ComposerAttachment& item);

using AttachmentOpenAction = std::function<void(const AttachmentDocument&)>;

// A square 68-point tile of one item.
class ComposerAttachmentChip : public QWidget {
    Q_OBJECT
public:
    ComposerAttachmentChip(
        const ComposerAttachment& item, ComposerAttachmentTray* tray, AttachmentOpenAction onOpen, QWidget* parent);

    const ComposerAttachment& item() const { return m_item; }
    ComposerSymbolButton* removeButton() const { return m_remove; }
    ComposerSymbolButton* retryButton() const { return m_retry; }

    static constexpr int tileSize = 68;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void open();

    ComposerAttachment m_item;
    QPointer<ComposerAttachmentTray> m_tray;
    AttachmentOpenAction m_onOpen;
    ComposerSymbolButton* m_remove;
    ComposerSymbolButton* m_retry = nullptr;
    QBasicTimer m_spin;
    int m_phase = 0;
};

// A 30-point capsule of one item: its extension and name, its state and a
// remove button.
class ComposerFileAttachmentPill : public QWidget {
    Q_OBJECT
public:
    ComposerFileAttachmentPill(
        const ComposerAttachment& item, ComposerAttachmentTray* tray, AttachmentOpenAction onOpen, QWidget* parent);

    const ComposerAttachment& item() const { return m_item; }
    QWidget* labelGroup() const { return m_labelGroup; }
    ComposerSymbolButton* removeButton() const { return m_remove; }
    ComposerSymbolButton* retryButton() const { return m_retry; }
    // "Attached file" when the payload has no name.
    QString displayName() const;

    static constexpr int pillHeight = 30;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ComposerAttachment m_item;
    QPointer<ComposerAttachmentTray> m_tray;
    AttachmentOpenAction m_onOpen;
    QWidget* m_labelGroup;
    ComposerSymbolButton* m_remove;
    ComposerSymbolButton* m_retry = nullptr;
};

class ComposerAttachmentTrayView : public QWidget {
    Q_OBJECT
public:
    explicit ComposerAttachmentTrayView(
        ComposerAttachmentTray* tray, AttachmentOpenAction onOpen = {}, QWidget* parent = nullptr);

    bool isImageMode() const { return m_imageMode; }
    int stripHeight() const;
    QList<QWidget*> itemViews() const { return m_itemViews; }
    ZelmorText* errorLabel() const { return m_errorText; }
    QWidget* errorLine() const { return m_errorLine; }

private:
    void rebuild();
    void refreshError();

    QPointer<ComposerAttachmentTray> m_tray;
    AttachmentOpenAction m_onOpen;
    QScrollArea* m_strip;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QWidget* m_errorLine;
    ZelmorText* m_errorText;
    QList<QWidget*> m_itemViews;
    QList<QUuid> m_itemIds; // of m_itemViews, in order
    bool m_imageMode = false;
};

} // namespace zelmor
