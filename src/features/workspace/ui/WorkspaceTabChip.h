#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QString>

namespace zelmor {

class ZelmorAnimatedValue;
class ZelmorTabCloseButton;

// One chip of the workspace tab strip: the tab's title (with a provider
// logo or a symbol), a fill while it is in front or highlighted, a close
// button on hover, a running bar and an inline rename field. It reports
// what the user does and leaves every decision to the strip.
class WorkspaceTabChip : public QAbstractButton {
    Q_OBJECT
public:
    struct State {
        QString title; // used by the close button's label
        QString label; // what the chip reads ("Copied" after a copy)
        QString providerId; // chat chips: the provider logo
        QString symbol; // other chips: a symbol before the title
        bool inFront = false;
        bool primaryText = false;
        bool highlighted = false;
        bool closeVisible = false;
        bool unread = false;
        bool running = false;
        bool italic = false;
        QString toolTip;
        QString accessibleName;
        QString identifier;
        bool operator==(const State&) const = default;
    };

    static constexpr int minimumWidth = 140;
    static constexpr int maximumWidth = 240;
    static constexpr int chipHeight = 28;

    explicit WorkspaceTabChip(const QString& tabID, QWidget* parent = nullptr);

    QString tabID() const { return m_tabID; }
    const State& state() const { return m_state; }
    // How much of the highlight fill shows now, from 0 to 1.
    qreal fillAmount() const;
    void setState(const State& state);

    ZelmorTabCloseButton* closeButton() const { return m_close; }
    // The rename field while renaming; none otherwise.
    QLineEdit* renameField() const { return m_field; }
    // Shows the field with `text` and gives it the focus, or removes it.
    void beginRename(const QString& text);
    void endRename();

    QSize sizeHint() const override;

signals:
    void hoverChanged(bool hovering);
    void closeRequested();
    void contextMenuRequested(const QPoint& globalPos);
    void dragStarted();
    // A drag carrying `text` entered this chip.
    void dragEntered(const QString& text);
    void dropped();
    void renameTextEdited(const QString& text);
    void renameSubmitted();
    void renameCancelled();
    void renameFocusLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeChildren();

    QString m_tabID;
    State m_state;
    ZelmorTabCloseButton* m_close;
    // How much of the highlight fill shows (0 to 1).
    ZelmorAnimatedValue* m_fill;
    QPointer<QLineEdit> m_field;
    QPoint m_pressPos;
    bool m_pressed = false;
    // The label's measured width and what it was measured with: the strip
    // asks every chip's size on each layout pass, and shaping is costly.
    mutable QString m_measuredLabel;
    mutable QFont m_measuredFont;
    mutable int m_measuredAdvance = -1;
};

} // namespace zelmor
