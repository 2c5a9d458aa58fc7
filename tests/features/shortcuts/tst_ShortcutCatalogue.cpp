/*
 * Pins down the command catalogue and the key bindings attached to it. A command is found by id
 * and yields a default binding, which is then turned into keycap labels, event modifiers or a
 * QKeySequence; the tests enter that chain at several points. Bindings can also be read from JSON,
 * where an incomplete or unknown value must throw. Expected values are written out literally, so a
 * change to a title, a default or the number of commands has to be repeated here.
 */
#include "TestRegistry.h"
#include "features/shortcuts/ui/ZelmorAppCommand.h"
#include "features/shortcuts/ui/ZelmorShortcutKeys.h"
#include "platform/NotificationCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;
using Modifier = ZelmorShortcutBinding::Modifier;
using Kind = ZelmorAppCommand::Kind;

class ShortcutCatalogueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueOrder()
    {
        // Positions are part of the contract. Index 17 is the last entry before the task commands,
        // so task n sits at 17 + n: task 1 at 18 and task 9 at 26, the end of the 27 entries.
        const QList<ZelmorAppCommand>& all = ZelmorAppCommand::allCommands();
        QCOMPARE(all.size(), 27);
        QCOMPARE(all.first(), ZelmorAppCommand(Kind::commandPalette));
        QCOMPARE(all.at(17), ZelmorAppCommand(Kind::openInEditor));
        QCOMPARE(all.last(), ZelmorAppCommand::selectTask(9));
        QCOMPARE(all.at(18).id(), u"selectTask1"_s);
    }

    void commandFacts_data()
    {
        // Only the id is fed in; the other columns are what the command found by that id must
        // report. The caps list is compared in order, modifiers first and the key last.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("caps");
        QTest::newRow("palette") << u"commandPalette"_s << u"Search and commands"_s << u"General"_s
                                 << QStringList { u"Ctrl"_s, u"K"_s };
        QTest::newRow("sidebar keeps command then option")
            << u"toggleSidebar"_s << u"Toggle navigation"_s << u"General"_s
            << QStringList { u"Ctrl"_s, u"Alt"_s, u"S"_s };
        // Back and the previous chat tab share the bracket key and differ only in Alt, so a lost
        // modifier would make the two collide.
        QTest::newRow("back") << u"goBack"_s << u"Back"_s << u"General"_s
                              << QStringList { u"Ctrl"_s, u"Alt"_s, QStringLiteral("[") };
        QTest::newRow("previous chat") << u"previousChat"_s << u"Previous chat tab"_s << u"Chats"_s
                                       << QStringList { u"Ctrl"_s, QStringLiteral("[") };
        QTest::newRow("new task") << u"newTask"_s << u"Create new task"_s << u"Create"_s
                                  << QStringList { u"Ctrl"_s, u"N"_s };
        QTest::newRow("editor") << u"openInEditor"_s << u"Open in editor"_s << u"Tasks"_s
                                << QStringList { u"Ctrl"_s, u"Shift"_s, u"O"_s };
        QTest::newRow("settings") << u"openSettings"_s << u"Settings"_s << u"General"_s
                                  << QStringList { u"Ctrl"_s, u","_s };
        QTest::newRow("task 3") << u"selectTask3"_s << u"Switch to task 3"_s << u"Tasks"_s
                                << QStringList { u"Ctrl"_s, u"3"_s };
    }
    void commandFacts()
    {
        QFETCH(QString, id);
        const std::optional<ZelmorAppCommand> command = ZelmorAppCommand::fromID(id);
        // Ends the test on an empty optional, before the dereferences below.
        QVERIFY(command);
        QCOMPARE(command->id(), id);
        QTEST(command->commandTitle(), "title");
        QTEST(shortcutSectionTitle(command->section()), "section");
        QTEST(shortcut_keys::keycapLabels(command->defaultBinding()), "caps");
        // The notification name is the fixed prefix plus the id, so renaming an id also changes
        // the name observers must listen for.
        QCOMPARE(command->commandNotificationName(), u"zelmorapp.command."_s + id);
    }

    void unknownIdentifiers_data()
    {
        QTest::addColumn<QString>("id");
        // Task numbers run from 1 to 9. Zero lies just below, and 12 would slip through if only
        // its first digit were read.
        QTest::newRow("task 0") << u"selectTask0"_s;
        QTest::newRow("task 12") << u"selectTask12"_s;
        QTest::newRow("case differs") << u"NewTask"_s;
        QTest::newRow("empty") << QString();
    }
    void unknownIdentifiers()
    {
        QFETCH(QString, id);
        QVERIFY(!ZelmorAppCommand::fromID(id));
    }

    void defaultsArePairwiseDistinct()
    {
        QSet<ZelmorShortcutBinding> seen;
        // The set drops equal bindings, so it reaches 27 only if no two commands share a default.
        for (const ZelmorAppCommand& command : ZelmorAppCommand::allCommands())
            seen.insert(command.defaultBinding());
        QCOMPARE(seen.size(), 27);
    }

    void postingCarriesTheTaskNumberOnly()
    {
        QObject context;
        QList<QPair<QString, QVariant>> received;
        for (const QString& name : { u"zelmorapp.command.selectTask7"_s, u"zelmorapp.command.newChat"_s }) {
            // The name is captured by value because the loop variable refers into a temporary list
            // that is gone by the time the commands are posted. The list of results is captured by
            // reference, so both observers append to the same one.
            NotificationCenter::defaultCenter().addObserver(name, &context, [&received, name](const QVariant& object) {
                received.append({ name, object });
            });
        }
        ZelmorAppCommand::selectTask(7).post();
        ZelmorAppCommand(Kind::newChat).post();
        QCOMPARE(received.size(), 2); // posting is synchronous
        QCOMPARE(received.at(0).first, u"zelmorapp.command.selectTask7"_s);
        QCOMPARE(received.at(0).second.toInt(), 7);
        QCOMPARE(received.at(1).first, u"zelmorapp.command.newChat"_s);
        // A command without a number posts an invalid QVariant, which an observer can tell apart
        // from a real value such as 0.
        QVERIFY(!received.at(1).second.isValid());
    }

    void modifierOrderMattersForEqualityNotForEvents()
    {
        // The same two modifiers in opposite order. The bindings compare unequal because the
        // stored order counts, yet combining flags ignores order, so both give Ctrl+Alt for event
        // matching.
        const ZelmorShortcutBinding a { u"k"_s, { Modifier::command, Modifier::option } };
        const ZelmorShortcutBinding b { u"k"_s, { Modifier::option, Modifier::command } };
        QVERIFY(a != b);
        QCOMPARE(shortcut_keys::eventModifiers(a), shortcut_keys::eventModifiers(b));
        QCOMPARE(shortcut_keys::eventModifiers(a), Qt::ControlModifier | Qt::AltModifier);
        // The names do not map one to one onto Qt's: command becomes Ctrl, which leaves Meta for
        // control.
        const ZelmorShortcutBinding control { u"k"_s, { Modifier::control } };
        QCOMPARE(shortcut_keys::eventModifiers(control), Qt::MetaModifier);
    }

    void keycaps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<QStringList>("caps");
        // Labels follow the order in the JSON array without sorting, and control is shown as
        // Super, in line with its mapping to Meta.
        QTest::newRow("stored order, not canonical")
            << u"k"_s << QStringList { u"control"_s, u"shift"_s } << QStringList { u"Super"_s, u"Shift"_s, u"K"_s };
        // Upper-casing applies to one-character keys; a longer name such as "tab" is shown as
        // stored.
        QTest::newRow("long key unchanged")
            << u"tab"_s << QStringList { u"command"_s } << QStringList { u"Ctrl"_s, u"tab"_s };
        QTest::newRow("accented letter upper-cased")
            << u"é"_s << QStringList { u"option"_s } << QStringList { u"Alt"_s, u"É"_s };
    }
    void keycaps()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, modifiers);
        // The binding is built through fromJson, so each row also checks that the modifier names
        // decode. An unknown name would throw here and fail the row.
        QJsonArray names;
        for (const QString& name : modifiers)
            names.append(name);
        const ZelmorShortcutBinding binding
            = ZelmorShortcutBinding::fromJson(QJsonObject { { u"key"_s, key }, { u"modifiers"_s, names } });
        QTEST(shortcut_keys::keycapLabels(binding), "caps");
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("valid") << QByteArray("{\"key\":\"[\",\"modifiers\":[\"command\",\"option\"]}") << true;
        // The failing rows are all well-formed JSON objects, so the rejection has to come from the
        // binding's own checks and not from the JSON parser.
        QTest::newRow("unknown modifier") << QByteArray(R"({"key":"k","modifiers":["cmd"]})") << false;
        QTest::newRow("no modifiers member") << QByteArray(R"({"key":"k"})") << false;
        QTest::newRow("no key member") << QByteArray(R"({"modifiers":["command"]})") << false;
    }
    void decodingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        // Stays true unless fromJson throws, so a row passes only if the exception appears exactly
        // where the table expects it.
        bool decoded = true;
        try {
            const ZelmorShortcutBinding binding
                = ZelmorShortcutBinding::fromJson(QJsonDocument::fromJson(json).object());
            // This literal matches the one valid row; another decodable row would need an expected
            // value of its own. The extra parentheses keep the commas inside the braces from
            // splitting the macro's arguments.
            QCOMPARE(binding, (ZelmorShortcutBinding { QStringLiteral("["), { Modifier::command, Modifier::option } }));
        } catch (const std::exception&) {
            decoded = false;
        }
        QCOMPARE(decoded, decodes);
    }

    void keySequences()
    {
        QCOMPARE(shortcut_keys::keySequence(ZelmorAppCommand(Kind::openInEditor).defaultBinding()),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
        // Control and option must come out as Meta and Alt, the same mapping that eventModifiers
        // uses, so a registered shortcut and a matched key event agree.
        const ZelmorShortcutBinding superAltK { u"k"_s, { Modifier::control, Modifier::option } };
        QCOMPARE(shortcut_keys::keySequence(superAltK), QKeySequence(Qt::META | Qt::ALT | Qt::Key_K));
        // A key name longer than one character gives an empty sequence, even though the same
        // binding still has keycap labels. Callers therefore have to expect a binding that can be
        // shown but yields no QKeySequence.
        QVERIFY(shortcut_keys::keySequence({ u"tab"_s, { Modifier::command } }).isEmpty());
    }
};

ZELMOR_REGISTER_TEST(ShortcutCatalogueTest)

} // namespace zelmor::test

#include "tst_ShortcutCatalogue.moc"
