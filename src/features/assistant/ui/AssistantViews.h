#pragma once

// The assistant panel's small pieces: its square symbol buttons, the pulsing
// dot of a running turn, a system notice shown as plain text, and the
// invitation with its suggested prompts.

#include "design_system/ZelmorSymbols.h"

#include <QAbstractButton>
#include <QBasicTimer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace zelmor {

class ZelmorText;

// A square button drawn as one symbol; its text is its tooltip and accessible name.
class AssistantSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    AssistantSymbolButton(const QString& symbol, const QString& text, const QString& identifier, int symbolSize = 11,
        ZelmorSymbols::Weight weight = ZelmorSymbols::Weight::semibold, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol, const QString& text);
    // A round button filled with one colour behind a symbol in another (the composer's send and stop).
    void setRound(bool round, bool inverse);
    // A turning progress indicator in place of the symbol (a prompt being sent).
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer m_spin;
    int m_spinPhase = 0;
    bool m_busy = false;
    QString m_symbol;
    int m_symbolSize;
    ZelmorSymbols::Weight m_weight;
    bool m_hovering = false;
    bool m_round = false;
    bool m_inverse = false;
    int m_side = 24;
};

// One symbol drawn in a square, hidden from accessibility.
class AssistantSymbolView : public QWidget {
    Q_OBJECT
public:
    AssistantSymbolView(const QString& symbol, int symbolSize, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_symbolSize;
};

// A 6-point accent dot that pulses while a turn runs (still with reduce motion on).
class AssistantRunningDot : public QWidget {
    Q_OBJECT
public:
    explicit AssistantRunningDot(QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 8, 8 }; }
    qreal opacityNow() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePulse();
    QVariantAnimation* m_pulse;
    qreal m_opacity = 1.0;
};

// A notice the service put in front of a message: a bell, the text (plain), a rule down the left.
class AssistantSystemNotice : public QWidget {
    Q_OBJECT
public:
    explicit AssistantSystemNotice(const QString& text, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZelmorText* m_text;
};

// What the panel shows before the first conversation: an invitation and four suggestions.
class AssistantEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit AssistantEmptyState(QWidget* parent = nullptr);
    static QStringList suggestions();

signals:
    void used(const QString& suggestion);
};

} // namespace zelmor
