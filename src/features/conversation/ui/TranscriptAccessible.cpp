#include "features/conversation/ui/TranscriptAccessible.h"

#include "features/conversation/ui/ChatTranscriptView.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace zelmor {

namespace {

// One row of the transcript as a list item.
class TranscriptRowAccessible : public QAccessibleInterface {
public:
    TranscriptRowAccessible(ChatTranscriptView* view, qsizetype index)
        : m_view(view)
        , m_index(index)
    { }

    bool isValid() const override { return m_view && m_index < m_view->itemCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_view || t != QAccessible::Name)
            return {};
        return m_view->accessibleTextOf(m_index);
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override { return m_view ? m_view->accessibleRectOf(m_index) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectable = false;
        if (m_view) {
            const QRect viewRect(m_view->viewport()->mapToGlobal(QPoint()), m_view->viewport()->size());
            state.invisible = !viewRect.intersects(rect());
            state.offscreen = state.invisible;
        }
        return state;
    }

private:
    QPointer<ChatTranscriptView> m_view;
    qsizetype m_index;
};

// The transcript view as a list whose children are its rows.
class TranscriptViewAccessible : public QAccessibleWidget {
public:
    explicit TranscriptViewAccessible(ChatTranscriptView* view)
        : QAccessibleWidget(view, QAccessible::List)
    { }
    ~TranscriptViewAccessible() override { clearRows(); }

    ChatTranscriptView* view() const { return static_cast<ChatTranscriptView*>(widget()); }

    int childCount() const override { return int(rowCount()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= rowCount())
            return nullptr;
        auto found = m_rows.constFind(index);
        if (found != m_rows.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* row = new TranscriptRowAccessible(view(), index);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(row);
        m_rows.insert(index, id);
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (QAccessible::accessibleInterface(*it) == child)
                return it.key();
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // While a row's control has the keyboard focus, the transcript
            // reads as that control.
            const QString control = view()->focusedControlLabel();
            return control.isEmpty() ? QObject::tr("Transcript") : control;
        }
        return QAccessibleWidget::text(t);
    }

private:
    qsizetype rowCount() const
    {
        // The last item is the trailing spacer, which has nothing to read.
        const qsizetype count = view()->itemCount();
        return count > 0 ? count - 1 : 0;
    }
    void clearRows()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface* transcriptFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("zelmor::ChatTranscriptView") && object && object->isWidgetType())
        if (auto* view = qobject_cast<ChatTranscriptView*>(object))
            return new TranscriptViewAccessible(view);
    return nullptr;
}

} // namespace

void installTranscriptAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(transcriptFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace zelmor
