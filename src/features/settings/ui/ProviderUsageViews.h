#pragma once

#include "features/settings/ProviderUsage.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace zelmor {

class SettingsArea;
class ZelmorText;

// One labelled usage window: label, a thin bar filled to the share, the
// percent and the reset time.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    UsageBar(
        QString label, std::optional<ProviderUsageWindow> window, qint64 nowMilliseconds, QWidget* parent = nullptr);

    QString percentText() const { return usageBarPercentText(m_window); }
    QString resetText() const { return m_reset; }
    QSize sizeHint() const override { return QSize(320, 18); }
    QSize minimumSizeHint() const override { return QSize(76 + 48 + 128 + 40, 18); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    std::optional<ProviderUsageWindow> m_window;
    QString m_reset;
};

// Asks a worker to re-check its usage and spins until a newer report arrives,
// the request fails, or the wait times out.
class UsageRefreshButton : public QAbstractButton {
    Q_OBJECT
public:
    // `refresh` sends the request and throws on failure.
    UsageRefreshButton(QString workerId, qint64 observedAt, bool demo, std::function<QCoro::Task<>(QString)> refresh,
        QWidget* parent = nullptr);

    const UsageRefreshState& state() const { return m_state; }
    // A new report was shown for the worker.
    void setObservedAt(qint64 observedAt);
    // How long the wait lasts (shortened in tests).
    void setTimeout(int milliseconds) { m_timeout.setInterval(milliseconds); }
    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void start();
    void refreshLook();

    QString m_workerId;
    qint64 m_observedAt;
    bool m_demo;
    std::function<QCoro::Task<>(QString)> m_refresh;
    UsageRefreshState m_state;
    QTimer m_timeout;
    QTimer m_spin;
    int m_angle = 0;
};

// One agent account of one worker: logo, name, plan, age and its usage bars.
class ProviderUsageCard : public QWidget {
    Q_OBJECT
public:
    ProviderUsageCard(const ProviderUsageEntry& entry, qint64 nowMilliseconds, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Cards in one column, or two from 520 points on, rows as high as their tallest card.
class ProviderUsageCardGrid : public QWidget {
    Q_OBJECT
public:
    explicit ProviderUsageCardGrid(double spacing = 8, QWidget* parent = nullptr);
    void addCard(QWidget* card);
    UsageCardGridLayout layoutFor(double width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double m_spacing;
    QList<QWidget*> m_cards;
};

// One worker: its name and refresh button above its cards.
class ProviderUsageWorkerSection : public QWidget {
    Q_OBJECT
public:
    ProviderUsageWorkerSection(const ProviderUsageWorkerGroup& group, bool showsWorkerName, qint64 nowMilliseconds,
        bool demo, std::function<QCoro::Task<>(QString)> refresh, QWidget* parent = nullptr);
    UsageRefreshButton* refreshButton() const { return m_refresh; }
    const ProviderUsageWorkerGroup& group() const { return m_group; }

    // Whether `group` can be shown here in place: the same worker, with a
    // refresh button exactly when this section has one.
    bool canShowInPlace(const ProviderUsageWorkerGroup& group) const;
    // Shows `group` in place (canShowInPlace): new cards, the same header
    // and refresh button, which learns of the newest report and keeps its
    // wait and its focus otherwise.
    void showInPlace(const ProviderUsageWorkerGroup& group, qint64 nowMilliseconds);

    // The texts of a section that follow the clock: each card's age and each
    // bar's reset time and spoken text.
    static QStringList clockTexts(const ProviderUsageWorkerGroup& group, qint64 nowMilliseconds);

private:
    ProviderUsageWorkerGroup m_group;
    ZelmorText* m_name = nullptr;
    QWidget* m_grid = nullptr;
    UsageRefreshButton* m_refresh = nullptr;
};

// Every worker's section; from two workers on, collapsed to the first with a toggle.
class ProviderUsageStrip : public QWidget {
    Q_OBJECT
public:
    ProviderUsageStrip(QList<ProviderUsageWorkerGroup> groups, qint64 nowMilliseconds, bool demo,
        std::function<QCoro::Task<>(QString)> refresh, QWidget* parent = nullptr);
    // Shows `groups` in the sections made already, when each can show its
    // worker's group in place, so that their refresh buttons keep their
    // state; says whether it could.
    bool showInPlace(const QList<ProviderUsageWorkerGroup>& groups, qint64 nowMilliseconds);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QAbstractButton* toggle() const { return m_toggle; }

private:
    void refreshToggle();
    QList<ProviderUsageWorkerGroup> m_groups;
    QList<ProviderUsageWorkerSection*> m_sections;
    QAbstractButton* m_toggle = nullptr;
    bool m_expanded = false;
};

// The usage strip of the organisation's workers, padded for the home list;
// hidden while no worker reports usage. It follows the workers as they
// report and keeps whether the user expanded it.
class ProviderUsageStripHost : public QWidget {
    Q_OBJECT
public:
    explicit ProviderUsageStripHost(SettingsArea* area, QWidget* parent = nullptr);
    ProviderUsageStrip* strip() const { return m_strip; }

private:
    void rebuild();

    QPointer<SettingsArea> m_area;
    QList<ProviderUsageWorkerGroup> m_groups;
    ProviderUsageStrip* m_strip = nullptr;
    bool m_expanded = false;
};

} // namespace zelmor
