// A paste from an empty clipboard never reaches Qt's text edits, which crash
// on it; a paste with something to paste goes through.

#include "TestRegistry.h"
#include "design_system/EmptyPasteGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

using namespace zelmor;

namespace {

// Counts what reaches the editor's own paste.
template <typename Edit> class CountingEdit : public Edit {
public:
    // Public so that the test can point at it and read it without knowing which edit class it
    // belongs to.
    int pastes = 0;

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        ++pastes;
        // Passes the paste on, so a counted one also runs the real Qt code.
        Edit::insertFromMimeData(source);
    }
};

} // namespace

class TestEmptyPasteGuard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pasteKeys_data();
    void pasteKeys();

private:
    // Made anew for each row and installed on the application, so it sees key events for whichever
    // edit is shown.
    std::unique_ptr<EmptyPasteGuard> m_guard;
};

void TestEmptyPasteGuard::init()
{
    m_guard = std::make_unique<EmptyPasteGuard>();
    qApp->installEventFilter(m_guard.get());
}

void TestEmptyPasteGuard::cleanup()
{
    // Destroying the guard also removes it as an event filter. Clearing the clipboard afterwards
    // leaves nothing for the next row.
    m_guard.reset();
    QApplication::clipboard()->clear();
}

void TestEmptyPasteGuard::pasteKeys_data()
{
    QTest::addColumn<bool>("richEdit");
    QTest::addColumn<QKeyCombination>("keys");
    QTest::addColumn<QString>("clipboard"); // null: emptied, with no formats
    QTest::addColumn<int>("expectPastes");

    const QKeyCombination ctrlV(Qt::ControlModifier, Qt::Key_V);
    const QKeyCombination shiftInsert(Qt::ShiftModifier, Qt::Key_Insert);
    QTest::newRow("plain edit, Ctrl+V, nothing copied") << false << ctrlV << QString() << 0;
    QTest::newRow("plain edit, Shift+Insert, nothing copied") << false << shiftInsert << QString() << 0;
    QTest::newRow("rich edit, Ctrl+V, nothing copied") << true << ctrlV << QString() << 0;
    QTest::newRow("plain edit, Ctrl+V, text copied") << false << ctrlV << QStringLiteral("hello") << 1;
    QTest::newRow("rich edit, Shift+Insert, text copied") << true << shiftInsert << QStringLiteral("hello") << 1;
    QTest::newRow("empty text copied is still something") << false << ctrlV << QStringLiteral("") << 1;
}

void TestEmptyPasteGuard::pasteKeys()
{
    QFETCH(bool, richEdit);
    QFETCH(QKeyCombination, keys);
    QFETCH(QString, clipboard);
    QFETCH(int, expectPastes);

    // A null text puts data with no formats on the clipboard, which takes ownership of the object.
    if (clipboard.isNull())
        QApplication::clipboard()->setMimeData(new QMimeData);
    else
        QApplication::clipboard()->setText(clipboard);

    std::unique_ptr<QWidget> edit;
    // The edit is held as a plain QWidget, which has no counter, so its address is taken while the
    // concrete type is known. It stays valid as long as the edit lives.
    int* pastes = nullptr;
    if (richEdit) {
        auto* rich = new CountingEdit<QTextEdit>;
        pastes = &rich->pastes;
        edit.reset(rich);
    } else {
        auto* plain = new CountingEdit<QPlainTextEdit>;
        pastes = &plain->pastes;
        edit.reset(plain);
    }
    edit->show();
    edit->setFocus();
    // The key events are delivered before this returns, so the count can be read straight away.
    QTest::keyClick(edit.get(), keys.key(), keys.keyboardModifiers());
    QCOMPARE(*pastes, expectPastes);
}

ZELMOR_REGISTER_TEST(TestEmptyPasteGuard)
#include "tst_EmptyPasteGuard.moc"
