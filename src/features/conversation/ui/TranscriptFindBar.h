#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace zelmor {

// The bar under the tab strip that searches the transcript: the field, the
// "2 of 7" counter, previous and next, and close. It holds no find state of
// its own: the pane owns the query and cursor and tells the bar what to show.
class TranscriptFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptFindBar(QWidget* parent = nullptr);

    // What to show: the query as typed, the cursor and the number of matching rows.
    void setState(const QString& query, qsizetype cursor, qsizetype matchCount);
    void focusField();
    QLineEdit* field() const { return m_field; }
    QLabel* counter() const { return m_counter; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void queryEdited(const QString& query);
    void stepRequested(int delta);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QLineEdit* m_field = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_icon = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_close = nullptr;
    bool m_noMatches = false;
};

} // namespace zelmor
