#include "design_system/ZelmorSettingsLayout.h"

#include "design_system/ZelmorFonts.h"
#include "design_system/ZelmorText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zelmor {

ZelmorSettingsRow::ZelmorSettingsRow(const QString& label, Qt::Alignment alignment, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_label(new ZelmorText(label, this))
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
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
        row->addWidget(m_content, 0, Qt::AlignLeft | vertical);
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
        stack->addWidget(m_content);
    }
    stack->addStretch(1);
}

} // namespace zelmor
