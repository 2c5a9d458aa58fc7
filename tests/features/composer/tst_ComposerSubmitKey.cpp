/*
 * Checks who gets a key press or a drag over the composer's text editor. ComposerSubmitKey is
 * tried first as a plain decision over a table of modifiers and settings, then through
 * ComposerSubmitKeyFilter on a real QTextEdit, where a handled press must not reach the text. The
 * last case builds a small window to see which widget ComposerFileDropCatcher names as the target
 * at a given point.
 */
#include "TestRegistry.h"
#include "features/composer/ui/ComposerFileDropCatcher.h"
#include "features/composer/ui/ComposerSubmitKey.h"

#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace zelmor;

class ComposerSubmitKeyTest : public QObject {
    Q_OBJECT

private slots:
    void decides_data()
    {
        QTest::addColumn<bool>("submitsOnReturn");
        QTest::addColumn<bool>("handlesCommandReturn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("submits");

        const int none = Qt::NoModifier;
        // On macOS Qt reports the Command key as ControlModifier and the Control key as
        // MetaModifier, which is why the control-return row below uses MetaModifier.
        const int command = Qt::ControlModifier;
        QTest::newRow("return submits") << true << false << true << none << false << true;
        QTest::newRow("shift-return is a new line") << true << true << true << int(Qt::ShiftModifier) << false << false;
        QTest::newRow("option-return is a new line") << true << true << true << int(Qt::AltModifier) << false << false;
        QTest::newRow("control-return is a new line")
            << true << true << true << int(Qt::MetaModifier) << false << false;
        // Both settings are on, so plain Return and Command-Return would each submit; adding Shift
        // still turns the press into a new line.
        QTest::newRow("command-shift-return never submits")
            << true << true << true << int(Qt::ControlModifier | Qt::ShiftModifier) << false << false;
        QTest::newRow("return is a new line under modEnter") << false << true << true << none << false << false;
        QTest::newRow("command-return submits when handled") << false << true << true << command << false << true;
        // With handlesCommandReturn off the key reports the press as unhandled, so that a shortcut
        // elsewhere can act on it without a second send.
        QTest::newRow("command-return left to the send button") << true << false << true << command << false << false;
        QTest::newRow("disabled: return passes on") << true << true << false << none << false << false;
        QTest::newRow("disabled: command-return passes on") << true << true << false << command << false << false;
        // Auto-repeat is refused even where a first Return submits, so holding the key down cannot
        // send again and again.
        QTest::newRow("held return repeats into the editor") << true << false << true << none << true << false;
    }

    void decides()
    {
        QFETCH(bool, submitsOnReturn);
        QFETCH(bool, handlesCommandReturn);
        QFETCH(bool, enabled);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, submits);
        int submitted = 0;
        const ComposerSubmitKey key { submitsOnReturn, handlesCommandReturn, enabled, [&] { ++submitted; } };
        // The return value tells the caller whether the press was used up. It must agree with the
        // callback, which runs once for a handled press and not at all otherwise.
        QCOMPARE(key.handleKeyPress(Qt::Key_Return, Qt::KeyboardModifiers(modifiers), autoRepeat), submits);
        QCOMPARE(submitted, submits ? 1 : 0);
    }

    void editorSeesOnlyUnhandledPresses()
    {
        QTextEdit editor;
        int submitted = 0;
        // The editor is the filter's parent and deletes it.
        auto* filter = new ComposerSubmitKeyFilter(&editor);
        filter->setKey({ true, false, true, [&] { ++submitted; } });
        editor.installEventFilter(filter);
        editor.show();
        editor.setFocus();
        QTest::keyClicks(&editor, "hi");
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(submitted, 1);
        // No line break after "hi": the filter swallowed the Return that submitted.
        QCOMPARE(editor.toPlainText(), QStringLiteral("hi"));
        QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(submitted, 1);
        // Shift-Return may show up as a newline or as the line separator U+2028, so both are
        // counted and together must give exactly one.
        QCOMPARE(editor.toPlainText().count(QLatin1Char('\n')) + editor.toPlainText().count(QChar(0x2028)), 1);
    }

    void dragsOverTextGoToTheViewBeneath()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* card = new QWidget(&window);
        card->setAcceptDrops(true);
        auto* cardLayout = new QVBoxLayout(card);
        auto* editor = new QTextEdit(card);
        cardLayout->addWidget(editor);
        auto* label = new QLabel(QStringLiteral("no drops"), &window);
        layout->addWidget(card);
        layout->addWidget(label);
        window.resize(300, 300);
        window.show();
        // The positions below depend on the layout, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A QTextEdit takes drops itself by default. With the catcher in place the card beneath it
        // is the destination instead.
        new ComposerFileDropCatcher(editor);

        const QPoint overEditor = editor->mapTo(&window, editor->rect().center());
        QCOMPARE(ComposerFileDropCatcher::dropDestination(&window, overEditor), card);
        // Neither the label nor the window accepts drops, so the search ends with no destination.
        const QPoint overLabel = label->mapTo(&window, label->rect().center());
        QCOMPARE(ComposerFileDropCatcher::dropDestination(&window, overLabel), nullptr);
        // The point is the same as before, but a hidden card no longer counts.
        card->hide();
        QCOMPARE(ComposerFileDropCatcher::dropDestination(&window, overEditor), nullptr);
    }
};

ZELMOR_REGISTER_TEST(ComposerSubmitKeyTest)
#include "tst_ComposerSubmitKey.moc"
