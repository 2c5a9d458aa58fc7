#pragma once

#include "design_system/ZelmorText.h"

namespace zelmor {

// The uppercase section heading: subheadline, semibold, tracking 0.35,
// textTertiary.
class ZelmorSectionLabel : public ZelmorText {
    Q_OBJECT
public:
    explicit ZelmorSectionLabel(const QString& title = QString(), QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

private:
    QString m_title;
};

} // namespace zelmor
