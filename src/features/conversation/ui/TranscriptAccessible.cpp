/*
 * Exposes the transcript to screen readers as a list with its rows as items.
 * installTranscriptAccessibleFactory() registers transcriptFactory() with Qt; when Qt wants the
 * interface of a ChatTranscriptView, the factory returns a list object, which makes row objects by
 * index through makeRow(). Row objects store no text or geometry here but ask the view at each
 * call, so their answers follow its current content.
 */
#include "features/conversation/ui/TranscriptAccessible.h"

#include "design_system/ZelmorPaintedListAccessible.h"
#include "features/conversation/ui/ChatTranscriptView.h"

namespace zelmor {

namespace {

// One row of the transcript as a list item.
class TranscriptRowAccessible : public ZelmorPaintedRowAccessible {
public:
    using ZelmorPaintedRowAccessible::ZelmorPaintedRowAccessible;

    bool isValid() const override { return view() && row() < view()->itemCount(); }
    QString text(QAccessible::Text t) const override
    {
        if (!view() || t != QAccessible::Name)
            return {};
        return view()->accessibleTextOf(row());
    }
    QRect rect() const override { return view() ? view()->accessibleRectOf(row()) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectable = false;
        if (view()) {
            // Both rectangles have to be in screen coordinates, which Qt expects of rect(), so the
            // viewport's origin is mapped to global first. A row fully outside the viewport is
            // marked invisible and offscreen.
            const QRect viewRect(view()->viewport()->mapToGlobal(QPoint()), view()->viewport()->size());
            state.invisible = !viewRect.intersects(rect());
            state.offscreen = state.invisible;
        }
        return state;
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override { }

private:
    // The cast holds because makeRow() hands rows a ChatTranscriptView. A null widget stays null
    // through it, which the checks above rely on.
    ChatTranscriptView* view() const { return static_cast<ChatTranscriptView*>(listWidget()); }
};

// The transcript view as a list whose children are its rows.
class TranscriptViewAccessible : public ZelmorPaintedListAccessible {
public:
    explicit TranscriptViewAccessible(ChatTranscriptView* view)
        : ZelmorPaintedListAccessible(view, QAccessible::List)
    { }

    ChatTranscriptView* view() const { return static_cast<ChatTranscriptView*>(widget()); }

    int childCount() const override
    {
        // The last item is the trailing spacer, which has nothing to read.
        const qsizetype count = view()->itemCount();
        // Four rows and the spacer give 4; an empty view gives 0 rather than -1.
        return count > 0 ? int(count - 1) : 0;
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

protected:
    QAccessibleInterface* makeRow(int index) const override { return new TranscriptRowAccessible(view(), index); }
};

QAccessibleInterface* transcriptFactory(const QString& className, QObject* object)
{
    // Qt also calls factories with base class names and for objects of other types; null tells it
    // to look further.
    if (className == QLatin1String("zelmor::ChatTranscriptView") && object && object->isWidgetType())
        if (auto* view = qobject_cast<ChatTranscriptView*>(object))
            return new TranscriptViewAccessible(view);
    return nullptr;
}

} // namespace

void installTranscriptAccessibleFactory()
{
    // The initialiser of a local static runs once, so later calls skip the installation.
    static const bool installed = [] {
        QAccessible::installFactory(transcriptFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace zelmor
