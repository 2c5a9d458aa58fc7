/*
 * Turns the selected task's pull request into the texts, symbol and menu of a split button. One
 * refresh reads the source afresh and replaces all of them together, so nothing of the previous
 * selection remains. Nothing in this class listens to the source, so the holder of the button has
 * to call the refresh when the selection or the pull request changes.
 */
#include "features/conversation/ui/PrNavigationButton.h"

#include "features/conversation/ui/ConversationSource.h"
#include "platform/DesktopLauncher.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zelmor {

PrNavigationButton::PrNavigationButton(ConversationSource* source, qreal height, QWidget* parent)
    : ZelmorSplitButton(Fields {}, {}, {}, parent)
    , m_source(source)
    , m_height(height)
{
    setObjectName(QStringLiteral("prNavigation"));
    setPrimary([this] {
        if (m_source)
            m_source->setInspectorCollapsed(false);
    });
    refresh();
}

// Merged and closed win over the draft flag: "closed" with draft set gives Closed. An unknown or
// empty state counts as open.
QString PrNavigationButton::stateText(const QString& state, bool draft)
{
    const QString word = state.trimmed().toLower();
    if (word == QLatin1String("merged"))
        return tr("Merged");
    if (word == QLatin1String("closed"))
        return tr("Closed");
    if (draft || word == QLatin1String("draft"))
        return tr("Draft");
    return tr("Open");
}

void PrNavigationButton::refresh()
{
    Fields fields;
    fields.height = m_height;
    fields.primaryIdentifier = QStringLiteral("openPrInspector");
    fields.menuLabel = tr("More PR actions");
    fields.menuIdentifier = QStringLiteral("prActionsMenu");
    // A null result covers a source that is gone, no selected worktree and no pull request. Past
    // the check below, m_source is therefore known to be set.
    const std::optional<PullRequestInfo> pullRequest
        = m_source && m_source->selectedWorktree() ? m_source->selectedPullRequest() : std::nullopt;
    QList<ZelmorMenuEntry> menu;
    if (!pullRequest) {
        fields.title = tr("Create PR");
        fields.symbol = QStringLiteral("arrow.triangle.pull");
        fields.primaryLabel = tr("Create PR");
    } else {
        // The separately held status, when there is one, takes precedence over the state and link
        // stored with the pull request.
        const std::optional<PullRequestStatus> status = m_source->selectedPullRequestStatus();
        const QString state = stateText(status ? status->state : pullRequest->state, status && status->draft);
        fields.title = QStringLiteral("#%1 · %2").arg(pullRequest->number).arg(state);
        const QString word = (status ? status->state : pullRequest->state).toLower();
        fields.symbol = word == QLatin1String("merged") ? QStringLiteral("arrow.triangle.merge")
            : word == QLatin1String("closed")           ? QStringLiteral("xmark.circle")
                                                        : QStringLiteral("arrow.triangle.pull");
        fields.dimmed = word == QLatin1String("closed");
        fields.primaryLabel = tr("Pull request %1, %2").arg(pullRequest->number).arg(state);
        const QUrl url(status && !status->url.isEmpty() ? status->url : pullRequest->url);
        // Only a web address from the service is handed to the desktop.
        if (DesktopLauncher::isSafeExternalUrl(url) && url.scheme().toLower() != QLatin1String("mailto")) {
            // The link is captured by value, so the entry keeps the one it was built with; the
            // source is checked at click time because it may be gone by then.
            menu.append({ tr("Open pull request"), QStringLiteral("arrow.up.forward.square"), true, [this, url] {
                             if (m_source)
                                 m_source->openURL(url);
                         } });
            menu.append({ tr("Copy link"), QStringLiteral("doc.on.doc"), true,
                [url] { QGuiApplication::clipboard()->setText(url.toString()); } });
        }
    }
    setToolTip(
        pullRequest ? tr("Show the pull request in the inspector") : tr("Create a pull request in the inspector"));
    setFields(fields);
    // Set in both cases: with no pull request the empty list removes the entries of the one shown
    // before.
    setMenu(menu);
}

} // namespace zelmor
