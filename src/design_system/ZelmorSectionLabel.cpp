/*
 * Shows a heading in upper case with fixed font and colour, while title() returns the text as
 * given.
 */
#include "design_system/ZelmorSectionLabel.h"

#include "design_system/ZelmorFonts.h"

namespace zelmor {

ZelmorSectionLabel::ZelmorSectionLabel(const QString& title, QWidget* parent)
    : ZelmorText(QString(), parent)
{
    QFont font = ZelmorFonts::font(ZelmorFonts::TextStyle::subheadline, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    setTextFont(font);
    setColor(ZelmorPalette::textTertiary());
    setTitle(title);
}

void ZelmorSectionLabel::setTitle(const QString& title)
{
    // Kept separately because upper-casing cannot be undone: "Straße" is shown as "STRASSE".
    m_title = title;
    setText(title.toUpper());
}

} // namespace zelmor
