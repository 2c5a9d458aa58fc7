/*
 * Covers the code between the app and the desktop: choosing and opening a code editor, filtering
 * links, asking the file manager to show a file, timing signposts, and push tokens, routes and
 * banners. Editor tests combine an in-memory preference store with a fake launcher that knows a
 * chosen list of programs and records requests, so no real program starts. Signposts,
 * PushNotifications and the default notification center are shared by the process, so tests detach
 * their local sinks, stores and observers before those locals disappear.
 */
#include "TestDoubles.h"
#include "TestRegistry.h"
#include "app/CodeEditor.h"
#include "platform/DesktopLauncher.h"
#include "platform/NotificationCenter.h"
#include "platform/PushNotifications.h"
#include "platform/Signposts.h"
#include "platform/ui/SystemDesktopLauncher.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// A desktop with a chosen set of programs on PATH; records what it is asked.
class FakeLauncher : public DesktopLauncher {
public:
    QString findProgram(const QString& name) const override
    {
        // An empty path means not found. Names must match a list entry exactly, case included.
        return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool startProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory) override
    {
        // Flattens the call into one list: the program, then its arguments, then the working
        // directory as the last entry, even when it is empty.
        started << (QStringList { program } + arguments + QStringList { workingDirectory });
        return true;
    }
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    void revealInFileManager(const QString& path) override { revealed << path; }

    QStringList installed;
    QList<QStringList> started;
    QList<QUrl> opened;
    QStringList revealed;
};

} // namespace

class tst_ShellPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preferredEditor_data()
    {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing installed") << QStringList {} << ""
                                           << "";
        // The stored editor has no program here, so the choice falls back. Sublime Text wins
        // although gnome-terminal is listed first, because the catalogue's order decides, not the
        // order of the programs.
        QTest::newRow("stored editor missing falls back in catalogue order")
            << QStringList { "gnome-terminal", "subl" } << "com.microsoft.VSCode"
            << "Sublime Text";
        QTest::newRow("no preference: first in catalogue order") << QStringList { "zed", "cursor" } << ""
                                                                 << "Cursor";
        QTest::newRow("stored preference installed") << QStringList { "zed", "cursor" } << "dev.zed.Zed"
                                                     << "Zed";
        QTest::newRow("case differs: no match") << QStringList { "zed", "code" } << "com.microsoft.vscode"
                                                << "Visual Studio Code";
        // One editor can be found under more than one program name; "zeditor" alone is enough for
        // Zed.
        QTest::newRow("alternative launcher name") << QStringList { "zeditor" } << ""
                                                   << "Zed";
    }

    void preferredEditor()
    {
        QFETCH(QStringList, programs);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        FakeLauncher launcher;
        launcher.installed = programs;
        MemoryDefaultsStore defaults;
        // An empty column leaves the key unset, which is the state of a user who never chose an
        // editor.
        if (!stored.isEmpty())
            defaults.setValue(CodeEditor::preferenceKey, stored);
        const auto editor = CodeEditor::preferred(defaults, launcher);
        // No editor becomes a null QString, which compares equal to the empty expected text.
        QCOMPARE(editor ? editor->name : QString(), expected);
    }

    void explicitEmptyListGivesNone()
    {
        MemoryDefaultsStore defaults;
        // This overload chooses from the given list instead of probing a launcher, so an empty
        // list yields no editor.
        QVERIFY(!CodeEditor::preferred(defaults, QList<CodeEditor> {}));
        // Pins the catalogue's length: adding or removing an entry means changing this number too.
        QCOMPARE(CodeEditor::catalogue().size(), 11);
    }

    void openingStartsTheProgramDirectly()
    {
        QTemporaryDir dir;
        FakeLauncher launcher;
        launcher.installed = { QStringLiteral("code") };
        const auto editor = CodeEditor::preferred(MemoryDefaultsStore(), launcher);
        QVERIFY(editor->open(dir.path(), launcher));
        QCOMPARE(launcher.started.size(), 1);
        // Compares the program and the entry after it, and leaves the rest of the record, such as
        // the working directory, unchecked.
        QCOMPARE(launcher.started.first().mid(0, 2), (QStringList { "/usr/bin/code", dir.path() }));
    }

    void terminalOpensInTheFolder()
    {
        QTemporaryDir dir;
        FakeLauncher launcher;
        launcher.installed = { QStringLiteral("xterm") };
        const auto editor = CodeEditor::preferred(MemoryDefaultsStore(), launcher);
        QCOMPARE(editor->name, QStringLiteral("Terminal"));
        editor->open(dir.path(), launcher);
        // The record has just two entries, so xterm got no arguments: the folder is its working
        // directory, the last entry, unlike an editor, which is given the path to open.
        QCOMPARE(launcher.started.first(), (QStringList { "/usr/bin/xterm", dir.path() }));
    }

    void missingEditorFallsBackOnlyForAFolder()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("run.sh")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FakeLauncher launcher; // the editor was removed after it was chosen
        // Taken straight from the catalogue, because preferred() returns nothing when no program
        // is installed.
        const CodeEditor editor = CodeEditor::catalogue().at(1);
        editor.open(dir.path(), launcher);
        QCOMPARE(launcher.opened, QList<QUrl> { QUrl::fromLocalFile(dir.path()) });
        editor.open(file.fileName(), launcher);
        // A file is never handed to the default handler: it is shown in its folder.
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(launcher.revealed, QStringList { QFileInfo(file).absoluteFilePath() });
    }

    void onlyWebAndMailLinksAreSafe_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("safe");
        QTest::newRow("https") << "https://example.com" << true;
        // QUrl lowercases the scheme while parsing, so "HTTP" is accepted like "http".
        QTest::newRow("http") << "HTTP://example.com" << true;
        QTest::newRow("mailto") << "mailto:a@b.c" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom scheme") << "vscode://open" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }

    void onlyWebAndMailLinksAreSafe()
    {
        QFETCH(QString, url);
        QFETCH(bool, safe);
        QCOMPARE(DesktopLauncher::isSafeExternalUrl(QUrl(url)), safe);
    }

    void showInFilesAsksTheFileManagerOverTheBus()
    {
        // A path with a space and a non-ASCII letter travels as one encoded file URI.
        const QDBusMessage message = SystemDesktopLauncher::showItemsMessage(QStringLiteral("/tmp/a b/\u00e9.txt"));
        // The built message is only inspected, not sent by the test, so every part of the D-Bus
        // address and call is compared by value.
        QCOMPARE(message.type(), QDBusMessage::MethodCallMessage);
        QCOMPARE(message.service(), QStringLiteral("org.freedesktop.FileManager1"));
        QCOMPARE(message.path(), QStringLiteral("/org/freedesktop/FileManager1"));
        QCOMPARE(message.interface(), QStringLiteral("org.freedesktop.FileManager1"));
        QCOMPARE(message.member(), QStringLiteral("ShowItems"));
        // ShowItems takes an array of URIs and a startup id string, so both arguments must be
        // present for the call to match its signature.
        QCOMPARE(message.arguments().size(), 2);
        QCOMPARE(
            message.arguments().at(0).toStringList(), QStringList { QStringLiteral("file:///tmp/a%20b/%C3%A9.txt") });
        QCOMPARE(message.arguments().at(1).toString(), QString());
    }

    void signpostsEndOnceAndOnlyWhenEnabled()
    {
        Signposts& signposts = Signposts::shared();
        QList<QPair<QString, qint64>> ended;
        signposts.setSink([&](Signposts::Kind kind, const QString& id, qint64 ms) {
            ended.append({ Signposts::kindName(kind) + QLatin1Char('|') + id, ms });
        });
        signposts.setEnabled(false);
        signposts.begin(Signposts::Kind::sendToBubble, QStringLiteral("r1"));
        // The begin made while disabled recorded nothing, so this end reports -1, the result for
        // an interval that is not open.
        QCOMPARE(signposts.end(Signposts::Kind::sendToBubble, QStringLiteral("r1")), -1);
        signposts.setEnabled(true);
        signposts.begin(Signposts::Kind::openChatToFirstRow, QStringLiteral("c1"));
        // Zero is a valid duration, since begin and end can fall within the same millisecond; only
        // -1 means no interval.
        QVERIFY(signposts.end(Signposts::Kind::openChatToFirstRow, QStringLiteral("c1")) >= 0);
        QCOMPARE(signposts.end(Signposts::Kind::openChatToFirstRow, QStringLiteral("c1")), -1);
        // Same id, another kind: a different interval.
        signposts.begin(Signposts::Kind::clickFileToContent, QStringLiteral("c1"));
        QCOMPARE(signposts.end(Signposts::Kind::openChatToFirstRow, QStringLiteral("c1")), -1);
        // Of the four end calls, only the one that found its interval reached the sink.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first, QStringLiteral("open chat \u2192 first row|c1"));
        // QString::size() counts UTF-16 units, so an arrow like the one in the chat kind's name
        // counts as one, not as its three UTF-8 bytes.
        QCOMPARE(Signposts::kindName(Signposts::Kind::coldStartToFirstUsefulPaint).size(), 31);
        signposts.setEnabled(false);
        // The sink refers to the local list above, so it must be removed before this function
        // returns.
        signposts.setSink({});
    }

    void pushRouteFromPayload_data()
    {
        QTest::addColumn<QVariant>("payload");
        QTest::addColumn<bool>("valid");
        // The extra "x" key is ignored: the row built from this map is expected to be valid.
        const QVariantMap full { { "orgId", "o" }, { "worktreeId", "w" }, { "chatId", "c" }, { "x", 1 } };
        QVariantMap numberChat = full;
        // QVariant could convert 5 to "5", but the row expects a rejection: an id has to be a
        // string already.
        numberChat.insert(QStringLiteral("chatId"), 5);
        QVariantMap missing = full;
        missing.remove(QStringLiteral("worktreeId"));
        QVariantMap empty { { "orgId", "" }, { "worktreeId", "" }, { "chatId", "" } };
        QTest::newRow("full") << QVariant(full) << true;
        // Ids must be present and be strings, but they may be empty.
        QTest::newRow("empty strings") << QVariant(empty) << true;
        QTest::newRow("chat id a number") << QVariant(numberChat) << false;
        QTest::newRow("worktree missing") << QVariant(missing) << false;
        QTest::newRow("not a map") << QVariant(QStringLiteral("x")) << false;
    }

    void pushRouteFromPayload()
    {
        QFETCH(QVariant, payload);
        QFETCH(bool, valid);
        QCOMPARE(PushRoute::fromPayload(payload).has_value(), valid);
    }

    void pushTokensAndPresentation()
    {
        MemoryDefaultsStore defaults;
        PushNotifications& push = PushNotifications::shared();
        // The shared object is given a pointer to a local store, so it is set back to null at the
        // end of the test.
        push.setDefaultsStore(&defaults);
        QStringList tokens;
        QObject context;
        NotificationCenter::defaultCenter().addObserver(QStringLiteral("zelmorapp.device-token"), &context,
            [&](const QVariant& object) { tokens << object.toString(); });
        // Each byte becomes two lowercase hex digits with leading zeros kept, so 00 ab 10 gives
        // "00ab10". The same text is both posted to observers and stored.
        push.receiveDeviceToken(QByteArray::fromHex("00ab10"));
        QCOMPARE(tokens, QStringList { QStringLiteral("00ab10") });
        QCOMPARE(
            defaults.stringValue(PushNotifications::deviceTokenKey), std::optional<QString>(QStringLiteral("00ab10")));

        const QVariantMap payload { { "orgId", "o" }, { "worktreeId", "w" }, { "chatId", "c1" } };
        // The enabled key has not been written yet, and an absent setting counts as off.
        QCOMPARE(push.presentationFor(payload), PushPresentation::none); // setting off
        defaults.setValue(PushNotifications::enabledKey, true);
        QCOMPARE(push.presentationFor(payload), PushPresentation::bannerAndSound);
        const QUuid view = QUuid::createUuid();
        // A chat already shown in some view gets no banner. Entries are keyed by view, so the
        // view's own key removes it again.
        push.visibleChatIDsByView.insert(view, QStringLiteral("c1"));
        QCOMPARE(push.presentationFor(payload), PushPresentation::none);
        push.visibleChatIDsByView.remove(view);

        push.handleTap(payload);
        // The tap leaves its route pending on the shared object, which gives disable() something
        // to clear.
        QVERIFY(push.pendingRoute);
        push.disable();
        // Disabling stores an explicit false rather than removing the key, while the token is
        // removed and the pending route dropped.
        QCOMPARE(defaults.boolValue(PushNotifications::enabledKey), std::optional<bool>(false));
        QVERIFY(!defaults.stringValue(PushNotifications::deviceTokenKey));
        QVERIFY(!push.pendingRoute);
        push.setDefaultsStore(nullptr);
    }

    void registrationReportsTheFailurePath()
    {
        QStringList failures;
        QObject context;
        // The observer must be in place before the request, because the failure is expected to
        // have been posted by the time the call returns false.
        NotificationCenter::defaultCenter().addObserver(QStringLiteral("zelmorapp.push-registration-failed"), &context,
            [&](const QVariant& object) { failures << object.toString(); });
        QVERIFY(!PushNotifications::shared().requestAuthorization());
        QCOMPARE(failures.size(), 1);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(tst_ShellPlatform)
#include "tst_ShellPlatform.moc"
