#pragma once

#include "rendering/GraphemeView.h"
#include "rendering/MarkdownDocument.h"

namespace zelmor {

// The inline level of the Markdown parser, over a view of the text of one
// paragraph, heading or table cell. The view's text must outlive the call; the
// returned runs own copies of what they hold.
class MarkdownInlineParser {
public:
    static QList<MarkdownInline> parse(GraphemeView text);
};

} // namespace zelmor
