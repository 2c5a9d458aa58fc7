#pragma once

#include "features/conversation/ui/ContextUsageSummary.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zelmor {

class ConversationSource;

// The ring: a track with an arc for the used share of the context window,
// starting at twelve o'clock, coloured by how full the window is.
class ZelmorContextRing : public QWidget {
    Q_OBJECT
public:
    ZelmorContextRing(qreal diameter, qreal lineWidth, QWidget* parent = nullptr);
    void setSummary(const ContextUsageSummary& summary);
    const ContextUsageSummary& summary() const { return m_summary; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContextUsageSummary m_summary;
    qreal m_diameter;
    qreal m_lineWidth;
};

// The card with the figures: header, bar, the window's rows and the details.
class ContextUsageCard : public QWidget {
    Q_OBJECT
public:
    explicit ContextUsageCard(QWidget* parent = nullptr);
    void setSummary(const ContextUsageSummary& summary);
    // The rows shown, as "label=value", for tests.
    QStringList shownRows() const;
    QString headerValue() const;
    bool showsEmptyText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContextUsageSummary m_summary;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_headerValue = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_bar = nullptr;
    QList<QWidget*> m_rows;
    QWidget* m_rule = nullptr;
};

// The ring with its card, which opens after the pointer rests on the ring
// for a quarter of a second and closes as soon as it leaves.
class ContextMeterControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int hoverDelayMs = 250;

    explicit ContextMeterControl(QWidget* parent = nullptr);
    void setSummary(const ContextUsageSummary& summary);
    bool isCardPresented() const;
    ContextUsageCard* card() const { return m_card; }
    ZelmorContextRing* ring() const { return m_ring; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void present();

    ZelmorContextRing* m_ring = nullptr;
    ContextUsageCard* m_card = nullptr;
    QTimer m_hover;
};

// The meter of one chat, fed from the latest usage the chat's replies report.
class ChatContextMeter : public ContextMeterControl {
    Q_OBJECT
public:
    ChatContextMeter(ConversationSource* source, QString chatId, QString modelName, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<ConversationSource> m_source;
    QString m_chatId;
    QString m_modelName;
};

} // namespace zelmor
