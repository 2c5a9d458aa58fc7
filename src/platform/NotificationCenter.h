#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

namespace zelmor {

// An in-process bus that posts notifications by name. Posting is synchronous:
// every observer of the name runs, in the order it was added, before `post`
// returns. An observer is tied to a context object and goes away with it.
//
// The application has one default centre (`defaultCenter()`, which carries
// command notifications such as "zelmorapp.command.newChat") and one for the
// workspace (`workspaceCenter()`, which carries wake notifications).
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void(const QVariant& object)>;

    explicit NotificationCenter(QObject* parent = nullptr);
    ~NotificationCenter() override;

    static NotificationCenter& defaultCenter();
    static NotificationCenter& workspaceCenter();

    // Runs `observer` for each notification named `name` until `context` is
    // destroyed or `removeObserver` is called with the returned token.
    quint64 addObserver(const QString& name, const QObject* context, Observer observer);
    void removeObserver(quint64 token);

    // Delivers `object` (none when invalid) to every observer of `name`.
    void post(const QString& name, const QVariant& object = {});

Q_SIGNALS:
    // Emitted after the observers of a notification have run.
    void posted(const QString& name, const QVariant& object);

private:
    struct Entry {
        quint64 token = 0;
        QString name;
        QPointer<const QObject> context;
        bool hasContext = false;
        Observer observer;
    };
    QList<Entry> m_entries;
    quint64 m_nextToken = 1;
};

} // namespace zelmor
