#pragma once

// The accessible side of a list that paints its own rows: one child per row,
// made when first asked for and kept by position, so that each stays valid
// while the list rebuilds its rows and reads its row anew each time.

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace zelmor {

class ZelmorPaintedListAccessible : public QAccessibleWidget {
public:
    ZelmorPaintedListAccessible(QWidget* list, QAccessible::Role role);
    ~ZelmorPaintedListAccessible() override;

    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

protected:
    // The row's interface; called once for each position.
    virtual QAccessibleInterface* makeRow(int index) const = 0;

private:
    mutable QHash<int, QAccessible::Id> m_children;
};

// One row of such a list, by its position; a row has no children.
class ZelmorPaintedRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ZelmorPaintedRowAccessible(QWidget* list, int row);

    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override { }
    void* interface_cast(QAccessible::InterfaceType type) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    QWidget* listWidget() const { return m_list.data(); }
    int row() const { return m_row; }

private:
    QPointer<QWidget> m_list;
    int m_row;
};

} // namespace zelmor
