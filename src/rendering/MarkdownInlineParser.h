#pragma once

#include "rendering/GraphemeView.h"
#include "rendering/MarkdownDocument.h"

namespace zelmor {

class MarkdownTreeBuilder;

// The inline level of the Markdown parser, over a view of the text of one
// paragraph, heading or table cell. The runs go to the builder's tree; the
// view's text must outlive the call.
class MarkdownInlineParser {
public:
    // Pushes the runs of the text on the builder's current level.
    static void parse(MarkdownTreeBuilder& builder, const GraphemeView& text);
    // The target a link may have, as a part of `target`; see sanitizedHref.
    static std::optional<QStringView> sanitizedTarget(QStringView target);
    static bool isFileReference(QStringView text);
};

} // namespace zelmor
