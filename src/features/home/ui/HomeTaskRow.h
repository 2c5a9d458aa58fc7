#pragma once

#include "design_system/SidebarRowText.h"
#include "design_system/ZelmorIdentityTile.h"
#include "features/home/HomeList.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QMenu;

namespace zelmor {

class AppModel;
class ZelmorAnimatedValue;
class ZelmorCompactButton;
class WorktreeRenameField;

// A small square icon button of a home row.
class HomeRowIconButton : public QAbstractButton {
    Q_OBJECT
public:
    HomeRowIconButton(const QString& symbol, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return { 24, 24 }; }
    // The button is drawn at this opacity while its row's hover fades.
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    bool m_hovering = false;
    qreal m_opacity = 1.0;
};

// One task of the home list: the repository's tile, the title, the state,
// line totals, chats and last activity columns, and the row's actions.
class HomeTaskRow : public QWidget {
    Q_OBJECT
public:
    struct Data {
        Worktree worktree;
        std::optional<Repo> repo;
        HomeTaskState state = HomeTaskState::ready;
        SnapshotDiffTotals totals;
        int chatCount = 0;
        qint64 timestamp = 0;
        bool canArchive = false;
        bool renaming = false;
        bool operator==(const Data&) const = default;
    };

    static constexpr int height = 44;
    static constexpr int columnBlockWidth = 244;
    static constexpr int actionsWidth = 72;
    static constexpr int sideInset = 8;

    explicit HomeTaskRow(QWidget* parent = nullptr);

    const Data& data() const { return m_data; }
    void setData(const Data& data);
    bool isArchived() const { return m_data.worktree.status == WorktreeStatus::archived; }

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // How far the hover look has faded in: the background fill and the
    // actions' opacity follow it together (0 to 1).
    qreal hoverProgress() const;

    // What the columns show.
    QString titleText() const;
    QString chatCountText() const;
    QString chatCountAccessibleLabel() const;
    QString lastActivityText() const;
    QString lastActivityAccessibleLabel() const;
    std::optional<QString> stateLabel() const;
    QString stateStatus() const;
    QString tileToolTip() const;
    QString tileAccessibleLabel() const;
    // Where the title is drawn, in row coordinates.
    QRect titleRect() const;
    QRect tileRect() const;

    HomeRowIconButton* openButton() const { return m_open; }
    HomeRowIconButton* archiveButton() const { return m_archive; }
    ZelmorCompactButton* restoreButton() const { return m_restore; }

    // The clock and zone of the age texts.
    void setClock(std::function<qint64()> now, QTimeZone zone);
    // Fills the row's context menu; none for an archived task.
    void setMenuFiller(std::function<void(QMenu*)> filler) { m_menuFiller = std::move(filler); }
    // The rename field while the task is renamed (the row takes it).
    void setRenameField(QWidget* field);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void openRequested();
    void archiveRequested();
    void restoreRequested();
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ShapedTexts;
    enum TextSlot { titleSlot, stateSlot, deletionsSlot, additionsSlot, chatsSlot, timeSlot, slotCount };

    // Draws `text` in one line in `cell`, centred vertically, as
    // QPainter::drawText does with the same alignment; returns the text's
    // advance in whole pixels.
    int drawShaped(QPainter& painter, TextSlot slot, const QRect& cell, Qt::Alignment alignment, const QString& text,
        const QFont& font);
    // A repository's tile, drawn once and kept.
    static QPixmap repoTile(const ZelmorIdentityTile::Fields& fields, qreal ratio);
    // The title as it fits `width` in `font`.
    QString elidedTitle(const QFont& font, int width);

    void refreshChildren();
    void placeChildren();
    bool actionsShown() const;
    void applyHoverOpacity();
    qint64 now() const;
    QRect mainArea() const;

    Data m_data;
    bool m_hovered = false;
    ZelmorAnimatedValue* m_hover;
    bool m_keyboardFocus = false;
    HomeRowIconButton* m_open;
    HomeRowIconButton* m_archive;
    ZelmorCompactButton* m_restore;
    QGraphicsOpacityEffect* m_restoreOpacity = nullptr;
    QPointer<QWidget> m_renameField;
    std::function<qint64()> m_now;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::function<void(QMenu*)> m_menuFiller;
    // The texts last drawn, kept shaped while they stay the same.
    std::array<QStaticText, slotCount> m_texts;
    std::array<qreal, slotCount> m_textWidths {};
    std::array<int, slotCount> m_wholeTextWidths {};
    std::array<QFont, slotCount> m_textFonts;
};

} // namespace zelmor
