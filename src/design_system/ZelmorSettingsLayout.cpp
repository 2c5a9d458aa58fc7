/*
 * Assembles three small widgets around a text label, each building its whole layout once in its
 * constructor. The row and the sheet field also take a control: they become its parent, accept a
 * null one by leaving its place out, and pass it with the label's text to a shared helper that
 * sets its accessible name. A final stretch in each layout soaks up spare room, so the parts stay
 * together at the leading edge or the top.
 */
#include "design_system/ZelmorSettingsLayout.h"

#include "design_system/ZelmorFieldChrome.h"
#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zelmor {

namespace {

// A control placed under or beside a label is named by it for assistive
// technologies, unless the caller named it already. A field chrome passes the
// name on to its text field, which is what takes focus.
void nameByLabel(QWidget* content, const QString& label)
{
    if (!content)
        return;
    QWidget* target = content;
    if (auto* chrome = qobject_cast<ZelmorFieldChrome*>(content))
        target = chrome->content();
    auto* field = qobject_cast<QLineEdit*>(target);
    // A line edit whose name merely equals its placeholder counts as unnamed, so the label
    // replaces it; another non-empty name is kept.
    const bool namedByPlaceholder = field && target->accessibleName() == field->placeholderText();
    if (target->accessibleName().isEmpty() || namedByPlaceholder)
        target->setAccessibleName(label);
}

} // namespace

ZelmorSettingsRow::ZelmorSettingsRow(const QString& label, Qt::Alignment alignment, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_label(new ZelmorText(label, this))
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Only the vertical bits are used. AlignLeft | AlignTop gives AlignTop, and AlignLeft alone
    // has no vertical bits and falls back to AlignVCenter.
    const Qt::Alignment vertical
        = alignment & Qt::AlignVertical_Mask ? alignment & Qt::AlignVertical_Mask : Qt::AlignVCenter;
    m_label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    m_label->setColor(ZelmorPalette::textSecondary());
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setFixedWidth(labelWidth);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(m_label, 0, Qt::AlignLeft | vertical);
    if (m_content) {
        m_content->setParent(this);
        // The alignment keeps the control at its size hint; without one, the layout would stretch
        // it to fill its cell.
        row->addWidget(m_content, 0, Qt::AlignLeft | vertical);
        nameByLabel(m_content, label);
    }
    row->addStretch(1);
}

ZelmorSettingsNote::ZelmorSettingsNote(const QString& text, const ZelmorColor& tone, QWidget* parent)
    : QWidget(parent)
    , m_label(new ZelmorText(text, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::callout));
    m_label->setColor(tone);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addStretch(1);
}

ZelmorSheetField::ZelmorSheetField(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_label(new ZelmorText(label, this))
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setTextFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body, QFont::Medium));
    m_label->setColor(ZelmorPalette::foreground());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    stack->addWidget(m_label, 0, Qt::AlignLeft);
    if (m_content) {
        m_content->setParent(this);
        // No alignment is passed here, unlike for the label above, which is what lets the control
        // fill the width.
        stack->addWidget(m_content);
        nameByLabel(m_content, label);
    }
    stack->addStretch(1);
}

} // namespace zelmor
