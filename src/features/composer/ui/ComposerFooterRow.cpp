/*
 * Lays out the footer as one horizontal row of nested layouts. The constructor builds the slots
 * empty, and callers fill them through the getters.
 */
#include "features/composer/ui/ComposerFooterRow.h"

#include "design_system/ZelmorDividers.h"

#include <QHBoxLayout>

namespace zelmor {

ComposerFooterRow::ComposerFooterRow(Fields fields, QWidget* parent)
    : QWidget(parent)
    , m_fields(fields)
{
    setMinimumHeight(fields.minHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    m_menus = new QHBoxLayout();
    m_menus->setSpacing(4);
    row->addLayout(m_menus);

    // The separator and its spacing share this widget with the toggles, so hiding it removes them
    // from the row together.
    m_toggleGroup = new QWidget(this);
    auto* group = new QHBoxLayout(m_toggleGroup);
    group->setContentsMargins(4, 0, 0, 0);
    group->setSpacing(4);
    group->addWidget(new ZelmorControlSeparator(m_toggleGroup), 0, Qt::AlignVCenter);
    group->addSpacing(4);
    m_toggles = new QHBoxLayout();
    m_toggles->setSpacing(2);
    group->addLayout(m_toggles);
    row->addWidget(m_toggleGroup);

    row->addStretch(1);
    row->addSpacing(fields.trailingGap);
    m_actions = new QHBoxLayout();
    m_actions->setSpacing(4);
    row->addLayout(m_actions);
    // Comes after the group is built, because it dereferences m_toggleGroup.
    setShowsToggles(fields.showsToggles);
}

void ComposerFooterRow::setShowsToggles(bool shows)
{
    m_fields.showsToggles = shows;
    m_toggleGroup->setVisible(shows);
}

} // namespace zelmor
