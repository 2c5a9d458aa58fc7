#pragma once

#include "design_system/ZelmorSplitButton.h"

#include <QPointer>

namespace zelmor {

class ConversationSource;

// The header's pull-request control while the inspector is hidden: the
// selected task's pull request by number and state ("Create PR" when it has
// none), whose main part shows the inspector where pull requests are handled,
// and whose menu opens the pull request on its code host or copies its link.
class PrNavigationButton : public ZelmorSplitButton {
    Q_OBJECT
public:
    explicit PrNavigationButton(ConversationSource* source, qreal height = 24, QWidget* parent = nullptr);

    void refresh();

    // The title and the state word for a pull request in the given state.
    static QString stateText(const QString& state, bool draft);

private:
    QPointer<ConversationSource> m_source;
    qreal m_height;
};

} // namespace zelmor
