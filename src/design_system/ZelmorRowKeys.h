#pragma once

class QKeyEvent;
class QWidget;

namespace zelmor {

// Lists whose rows are their own Tab stops: Up and Down move the focus to the
// row above or below, Home and End to the first or last row. The rows are the
// shown, enabled widgets of the same class as `row` inside the same list (the
// nearest scroll area, else the row's parent), taken in the order they are
// drawn. The row that has the focus afterwards is scrolled into view. Returns whether
// the key was one of these (then the event is accepted).
bool moveAmongRows(QWidget* row, QKeyEvent* event);

} // namespace zelmor
