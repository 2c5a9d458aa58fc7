/*
 * Supplies the fixed looks for rendered Markdown and turns parsed inline runs into formatted text.
 * Each preset is built on its first call and shared by reference from then on. The conversion
 * walks the inline tree recursively, carrying the formatting of the enclosing runs down in a state
 * value, and the leaves turn that state into character formats. Of the style it reads only the
 * code font and the file-link switch; base font, text colour and spacing are left to the caller.
 */
#include "rendering/ui/MarkdownStyle.h"

#include "design_system/ZelmorFonts.h"
#include "rendering/FileLink.h"

namespace zelmor {

namespace {

using Style = ZelmorFonts::TextStyle;

QFont semibold(Style style)
{
    return ZelmorFonts::font(style, QFont::DemiBold);
}

} // namespace

const MarkdownStyle& MarkdownStyle::transcript()
{
    // The values are positional and must follow the field order of the struct: here 4 is the line
    // spacing, 8 the block spacing and the final true makes file links clickable.
    static const MarkdownStyle style { ZelmorFonts::font(Style::body), ZelmorFonts::monospace(Style::callout),
        ZelmorPalette::textPrimary(), 4, 8,
        { semibold(Style::title), semibold(Style::title2), semibold(Style::body), semibold(Style::body),
            semibold(Style::body), semibold(Style::body) },
        true };
    return style;
}

const MarkdownStyle& MarkdownStyle::pullRequest()
{
    static const MarkdownStyle style { ZelmorFonts::font(Style::body), ZelmorFonts::monospace(Style::callout),
        ZelmorPalette::textSecondary(), 3, 6, { semibold(Style::title2), semibold(Style::body), semibold(Style::body) },
        false };
    return style;
}

const MarkdownStyle& MarkdownStyle::reasoning()
{
    // With a single heading font, every heading level gets the same one.
    static const MarkdownStyle style { ZelmorFonts::font(Style::callout), ZelmorFonts::monospace(Style::subheadline),
        ZelmorPalette::textSecondary(), 3, 5, { semibold(Style::callout) }, true };
    return style;
}

const MarkdownStyle& MarkdownStyle::assistant()
{
    static const MarkdownStyle style { ZelmorFonts::font(Style::body), ZelmorFonts::monospace(Style::callout),
        ZelmorPalette::textPrimary(), 3, 6, { semibold(Style::body) }, false };
    return style;
}

QFont MarkdownStyle::headingFont(qint64 level) const
{
    // Without this the index below would come out as 0 and the lookup would read at -1.
    if (headingFonts.isEmpty())
        return font;
    // With three fonts, level 5 becomes 3 and reads entry 2, while level 0 becomes 1 and reads
    // entry 0.
    const qint64 index = std::min<qint64>(headingFonts.size(), std::max<qint64>(level, 1));
    return headingFonts.at(index - 1);
}

AttributedText MarkdownAttributes::attributedString(
    const MarkdownInlineList& children, const InlineState& state, const MarkdownStyle& style, Appearance appearance)
{
    const auto formatFor = [&](const InlineState& s) {
        QTextCharFormat format;
        // The code font goes first because it sets all font properties; set later, it would wipe
        // out the italic, weight and strike-out of enclosing runs.
        if (s.isCode)
            format.setFont(style.codeFont, QTextCharFormat::FontPropertiesAll);
        if (s.emphasised)
            format.setFontItalic(true);
        if (s.strong)
            format.setFontWeight(QFont::Bold);
        if (s.strikethrough)
            format.setFontStrikeOut(true);
        if (s.link) {
            format.setAnchor(true);
            format.setAnchorHref(s.link->toString(QUrl::FullyEncoded));
            format.setForeground(ZelmorPalette::accent().resolve(appearance));
        }
        return format;
    };
    AttributedText text;
    for (const MarkdownInline& run : children) {
        // A fresh copy for each run, so that bold or a link set for one does not leak into its
        // siblings.
        InlineState inner = state;
        switch (run.kind()) {
        case MarkdownInline::Kind::text:
            text.append(run.text(), formatFor(state));
            break;
        case MarkdownInline::Kind::code:
            inner.isCode = true;
            text.append(run.text(), formatFor(inner));
            break;
        case MarkdownInline::Kind::strong:
            inner.strong = true;
            text.append(attributedString(run.children(), inner, style, appearance));
            break;
        case MarkdownInline::Kind::emphasis:
            inner.emphasised = true;
            text.append(attributedString(run.children(), inner, style, appearance));
            break;
        case MarkdownInline::Kind::strike:
            inner.strikethrough = true;
            text.append(attributedString(run.children(), inner, style, appearance));
            break;
        case MarkdownInline::Kind::link:
            // When file links are off, such a link keeps the state it came with, so its label
            // still appears but gains no anchor. An address that fails strict parsing also leaves
            // its label without one.
            if (style.linksFiles || !parseFileLink(run.href())) {
                const QUrl url(run.href(), QUrl::StrictMode);
                inner.link = url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
            }
            text.append(attributedString(run.children(), inner, style, appearance));
            break;
        case MarkdownInline::Kind::lineBreak:
            text.append(QStringLiteral("\n"), formatFor(state));
            break;
        }
    }
    return text;
}

} // namespace zelmor
