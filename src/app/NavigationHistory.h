#pragma once

#include "app/ZelmorLocation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

namespace zelmor {

// Restores a place of the main window; the model answers it.
class NavigationHistoryNavigator {
public:
    virtual ~NavigationHistoryNavigator() = default;
    // Returns once the place has been restored.
    virtual QCoro::Task<> navigateToLocation(ZelmorLocation location) = 0;
};

// The one back-and-forward history of the window: at most `capacity` places,
// oldest first, with a cursor on the current one. While a move is restoring
// a place, records are ignored, so the selection changes the restore itself
// causes neither add entries nor cut off the forward ones.
class NavigationHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int capacity = 50;

    explicit NavigationHistory(QObject* parent = nullptr);

    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    int cursor() const { return m_cursor; }
    const QList<ZelmorLocation>& entries() const { return m_entries; }
    int restoring() const { return m_restoring; }
    // The entry at the cursor, if any.
    std::optional<ZelmorLocation> current() const
    {
        if (m_cursor < 0 || m_cursor >= m_entries.size())
            return std::nullopt;
        return m_entries.at(m_cursor);
    }

    // The navigator is held weakly: it is a QObject that also implements
    // NavigationHistoryNavigator, or none.
    void setNavigator(QObject* navigator);

    void record(const ZelmorLocation& location);
    void move(int index);
    void clear();

Q_SIGNALS:
    void canGoBackChanged();
    void canGoForwardChanged();
    // Any change of the entries or the cursor.
    void changed();

private:
    void updateCanGo();
    static QCoro::Task<> restore(
        QPointer<QObject> navigatorObject, QPointer<NavigationHistory> history, ZelmorLocation location);

    bool m_canGoBack = false;
    bool m_canGoForward = false;
    QPointer<QObject> m_navigator;
    QList<ZelmorLocation> m_entries;
    int m_cursor = -1;
    int m_restoring = 0;
};

} // namespace zelmor
