#pragma once

#include "design_system/ZelmorPalette.h"
#include "rendering/MarkdownDocument.h"
#include "rendering/ui/AttributedText.h"

#include <QFont>
#include <QUrl>

namespace zelmor {

// How Markdown is drawn: fonts, text colour, spacing, heading fonts and
// whether links to worktree files are clickable.
struct MarkdownStyle {
    QFont font;
    QFont codeFont;
    ZelmorColor color;
    qreal lineSpacing = 0;
    qreal blockSpacing = 0;
    QList<QFont> headingFonts; // level 1 first; at least one
    bool linksFiles = false;

    // Agent messages in the transcript.
    static const MarkdownStyle& transcript();
    // The pull-request description.
    static const MarkdownStyle& pullRequest();
    // Reasoning text of an agent run.
    static const MarkdownStyle& reasoning();
    // Messages of the assistant panel.
    static const MarkdownStyle& assistant();

    // The heading font of a level: the last one above the count, the first below 1.
    QFont headingFont(qint64 level) const;
};

// Turns inline runs into attributed text.
class MarkdownAttributes {
public:
    struct InlineState {
        bool emphasised = false;
        bool strong = false;
        bool strikethrough = false;
        bool isCode = false;
        std::optional<QUrl> link;
    };

    // The attributed text of inlines from a state, in a style, with colours of
    // the given appearance. A line break is "\n".
    static AttributedText attributedString(const MarkdownInlineList& children, const InlineState& state,
        const MarkdownStyle& style, Appearance appearance);
};

} // namespace zelmor
