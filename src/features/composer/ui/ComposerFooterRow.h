#pragma once

// The composer's footer: the runtime menus, optionally a separator and the
// toggles, a flexible gap and the trailing actions, centred vertically.

#include <QWidget>

class QHBoxLayout;

namespace zelmor {

class ComposerFooterRow : public QWidget {
    Q_OBJECT
public:
    struct Fields {
        bool showsToggles = true;
        int minHeight = 26;
        int trailingGap = 8;
    };

    ComposerFooterRow(Fields fields, QWidget* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    // The slots; each takes ownership of what is added.
    QHBoxLayout* menus() const { return m_menus; }
    QHBoxLayout* toggles() const { return m_toggles; }
    QHBoxLayout* actions() const { return m_actions; }
    void setShowsToggles(bool shows);

private:
    Fields m_fields;
    QHBoxLayout* m_menus;
    QWidget* m_toggleGroup;
    QHBoxLayout* m_toggles;
    QHBoxLayout* m_actions;
};

} // namespace zelmor
