// Reading a worktree on this computer straight from disk: which paths are
// refused, which files read as text, images or binary, and folder listings.

#include "LocalMachineFixture.h"
#include "SolidPng.h"
#include "TestRegistry.h"
#include "app/LocalWorktreeFiles.h"
#include "rendering/FilePreviewImage.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelmor;
using namespace zelmor::test;

namespace {

// How a read came out, in a form a table row can name.
QString describe(const std::optional<FileViewState>& state)
{
    // An empty optional gets its own word, so a table row can expect a refusal with the same
    // string comparison as a successful read.
    if (!state)
        return QStringLiteral("none");
    // Content carries its text along, so one comparison checks kind and text together. No row
    // expects "other", so a kind without a case here fails its row.
    switch (state->kind) {
    case FileViewState::Kind::content:
        return QStringLiteral("content:") + state->text;
    case FileViewState::Kind::binary:
        return QStringLiteral("binary");
    case FileViewState::Kind::image:
        return QStringLiteral("image:%1x%2").arg(state->image->image().width()).arg(state->image->image().height());
    default:
        return QStringLiteral("other");
    }
}

// A refused listing becomes the one-item list "none", which differs from the empty list that a
// readable but empty folder gives. Folder names get a trailing slash, and the order is kept, so
// one comparison covers names, kinds and sorting.
QStringList describe(const std::optional<QList<DirectoryEntry>>& entries)
{
    if (!entries)
        return { QStringLiteral("none") };
    QStringList names;
    for (const DirectoryEntry& entry : *entries)
        names << entry.name + (entry.directory ? QStringLiteral("/") : QString());
    return names;
}

// A worktree "wt" under the fixture's root with a few files, and a secret outside it.
struct DiskWorktree {
    DiskWorktree()
    {
        machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("src/main.c"), "int main;\n");
        machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral(".env"), "hidden\n");
        LocalMachineFixture::write(outside.path() + QStringLiteral("/secret.txt"), "secret\n");
        // Kept without a trailing slash, because link() and the tests append "/name" to it
        // themselves; the slash is added just for the URL.
        folder = machine.worktreeFolder(QStringLiteral("wt"));
        url = QUrl::fromLocalFile(folder + QLatin1Char('/'));
    }
    // QVERIFY returns from this helper alone. A link that cannot be made marks the test as failed,
    // but the calling test runs on to its next line.
    void link(const QString& target, const QString& name) const
    {
        QVERIFY(QFile::link(target, folder + QLatin1Char('/') + name));
    }

    // Both temporary places live as long as the struct, so links to either stay valid for the
    // whole test. "outside" is a separate folder, which makes it a real target beyond the
    // worktree.
    LocalMachineFixture machine;
    QTemporaryDir outside;
    QString folder;
    QUrl url;
};

} // namespace

class LocalWorktreeFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Expected values are written in the form describe() gives. The link names in the last rows
    // exist because the test function creates them anew for each row.
    void pathsThatAreRefusedOrRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a file") << "src/main.c"
                                << "content:int main;\n";
        // The C++ literal holds a single backslash. On Unix that may be part of a file name, yet
        // here it must split the path into "src" and "main.c".
        QTest::newRow("backslash separates names") << "src\\main.c"
                                                   << "content:int main;\n";
        // Splitting gives "src", "", "main.c" and ""; without the empty ones the path is
        // src/main.c again.
        QTest::newRow("empty names are dropped") << "src//main.c/"
                                                 << "content:int main;\n";
        QTest::newRow("a hidden file") << ".env"
                                       << "content:hidden\n";
        QTest::newRow("empty path") << ""
                                    << "none";
        QTest::newRow("only separators") << "//\\"
                                         << "none";
        QTest::newRow("absolute path") << "/etc/hosts"
                                       << "none";
        // This path would lead back to a file that exists inside the worktree, so "none" shows
        // that the ".." itself is refused, not the place it ends up.
        QTest::newRow("parent name") << "src/../src/main.c"
                                     << "none";
        QTest::newRow("parent name with backslash") << "src\\..\\..\\outside"
                                                    << "none";
        QTest::newRow("dot name") << "./src/main.c"
                                  << "none";
        QTest::newRow("a folder") << "src"
                                  << "none";
        QTest::newRow("a missing file") << "src/missing.c"
                                        << "none";
        // Links are judged by where they lead: this one ends at src/main.c inside the worktree and
        // is read, while the next one ends in the other folder and is not.
        QTest::newRow("a link to a file inside") << "inner-link"
                                                 << "content:int main;\n";
        QTest::newRow("a link to a file outside") << "outer-link"
                                                  << "none";
        QTest::newRow("a link to the worktree folder itself") << "self-link"
                                                              << "none";
        // The last name is an ordinary file here; the link sits in the middle of the path.
        // Checking just the final name for being a link would let this read through.
        QTest::newRow("a path through a link leading out") << "outer-folder/secret.txt"
                                                           << "none";
    }

    void pathsThatAreRefusedOrRead()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        DiskWorktree wt;
        wt.link(wt.folder + QStringLiteral("/src/main.c"), QStringLiteral("inner-link"));
        wt.link(wt.outside.path() + QStringLiteral("/secret.txt"), QStringLiteral("outer-link"));
        wt.link(wt.folder, QStringLiteral("self-link"));
        wt.link(wt.outside.path(), QStringLiteral("outer-folder"));
        QCOMPARE(describe(readLocalWorktreeFile(wt.url, path, quickLocalReadLimit)), expected);
    }

    void aPipeIsNotARegularFile()
    {
        DiskWorktree wt;
        // Opening a pipe for reading normally blocks until something opens it for writing, so a
        // read that did not rule out pipes first could hang the test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(wt.folder + QStringLiteral("/pipe")).constData(), 0600), 0);
        // Refused without waiting for a writer.
        QCOMPARE(describe(readLocalWorktreeFile(wt.url, QStringLiteral("pipe"), quickLocalReadLimit)),
            QStringLiteral("none"));
    }

    void sizesAndKinds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("expected"); // "text": the bytes as text
        // The limit is inclusive: 65,536 bytes are read, 65,537 give none.
        QTest::newRow("text of exactly the limit") << QByteArray(65'536, 'a') << quickLocalReadLimit << "text";
        QTest::newRow("text one byte over the limit") << QByteArray(65'537, 'a') << quickLocalReadLimit << "none";
        // Text has a ceiling of its own, 1,000,000 bytes, below what fullLocalReadLimit lets
        // through: the 3,000,000-byte image further down is read with that same limit.
        QTest::newRow("text over a million bytes") << QByteArray(1'000'001, 'a') << fullLocalReadLimit << "none";
        QTest::newRow("text of a million bytes") << QByteArray(1'000'000, 'a') << fullLocalReadLimit << "text";
        // Bytes after the image's end do not stop it decoding: a 3,000,000-byte PNG.
        const QByteArray png = solidPng(QSize(3, 2), Qt::red);
        QTest::newRow("a large image") << png + QByteArray(3'000'000 - png.size(), '\0') << fullLocalReadLimit
                                       << "image:3x2";
        QTest::newRow("a large image over the limit")
            << png + QByteArray(3'000'000 - png.size(), '\0') << quickLocalReadLimit << "none";
        // The first 16 bytes keep the PNG signature, so the file starts like an image, but the
        // rest is filler. The outcome is none, not binary.
        QTest::newRow("image bytes that do not decode")
            << png.left(16) + QByteArray(100, 'x') << quickLocalReadLimit << "none";
        // The 8191 letters fill indexes 0 to 8190, so the NUL lands on 8191, the last of the first
        // 8192 bytes. One byte later, in the next row, it no longer makes the file binary.
        QTest::newRow("NUL at byte 8191") << QByteArray(8191, 'a') + '\0' + "tail" << quickLocalReadLimit << "binary";
        QByteArray lateNul = QByteArray(8192, 'a') + '\0' + "tail";
        QTest::newRow("NUL only at byte 8192 stays in the text") << lateNul << quickLocalReadLimit << "text";
        // Three ways to break UTF-8: 0xE9 opens a three-byte sequence that a newline cuts short,
        // ED A0 80 would encode the surrogate U+D800, and C0 AF spells "/" in two bytes where one
        // is required.
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9\n") << quickLocalReadLimit << "binary";
        QTest::newRow("a surrogate encoded in UTF-8") << QByteArray("\xed\xa0\x80") << quickLocalReadLimit << "binary";
        QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << quickLocalReadLimit << "binary";
        QTest::newRow("UTF-8 text") << QByteArray("caf\xc3\xa9 \xf0\x9f\x99\x82\n") << quickLocalReadLimit << "text";
        QTest::newRow("an empty file") << QByteArray() << quickLocalReadLimit << "text";
    }

    void sizesAndKinds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        QFETCH(QString, expected);
        DiskWorktree wt;
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("file"), bytes);
        const std::optional<FileViewState> state = readLocalWorktreeFile(wt.url, QStringLiteral("file"), limit);
        // Text rows are compared with the bytes they were written from, which saves repeating up
        // to a million characters in the table.
        if (expected == QLatin1String("text")) {
            QVERIFY(state);
            QCOMPARE(state->kind, FileViewState::Kind::content);
            QCOMPARE(state->text, QString::fromUtf8(bytes));
            // Guards the part after a NUL: the late-NUL row must come back with all 8192 + 1 + 4 =
            // 8197 characters.
            QCOMPARE(state->text.size(), QString::fromUtf8(bytes).size());
            return;
        }
        QCOMPARE(describe(state), expected);
        // The count covers the whole file, padding included: 3,000,000 for the large image, not
        // the length of the PNG alone.
        if (state && state->kind == FileViewState::Kind::image)
            QCOMPARE(state->image->byteCount(), qint64(bytes.size()));
    }

    // The expected lists also fix the order: folders first, then the other items, ignoring case
    // and comparing numbers by value, so File2.txt comes before file10.txt.
    void listingFolders()
    {
        DiskWorktree wt;
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral(".git/HEAD"), "ref\n");
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral(".gitignore"), "build\n");
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("file10.txt"), "");
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("File2.txt"), "");
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("docs/.git"), "gitdir: elsewhere\n");
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("docs/guide.md"), "");
        wt.link(wt.folder + QStringLiteral("/docs"), QStringLiteral("docs-link"));
        wt.link(wt.outside.path(), QStringLiteral("outer-folder"));

        // The top folder hides its .git but no other hidden item; a link to a folder is not a folder.
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QString())),
            (QStringList {
                "docs/", "src/", ".env", ".gitignore", "docs-link", "File2.txt", "file10.txt", "outer-folder" }));
        // Deeper folders list their .git; both separators work.
        QCOMPARE(
            describe(listLocalWorktreeDirectory(wt.url, QStringLiteral("docs"))), (QStringList { ".git", "guide.md" }));
        // The link is not marked as a folder in its parent's listing, yet it can be listed by path
        // because it leads to a folder inside the worktree.
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QStringLiteral("docs-link"))),
            (QStringList { ".git", "guide.md" }));
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QStringLiteral("outer-folder"))), QStringList { "none" });
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QStringLiteral("src/main.c"))), QStringList { "none" });
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QStringLiteral("missing"))), QStringList { "none" });
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QStringLiteral(".."))), QStringList { "none" });
        // An empty path means the top folder, but a path made of separators alone is refused, as
        // it is for reading.
        QCOMPARE(describe(listLocalWorktreeDirectory(wt.url, QStringLiteral("/"))), QStringList { "none" });
        QCOMPARE(describe(listLocalWorktreeDirectory(QUrl::fromLocalFile(wt.folder + QStringLiteral("-gone/")), {})),
            QStringList { "none" });
    }

    void aFolderThatCannotBeReadListsNothing()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not hold back the superuser");
        DiskWorktree wt;
        wt.machine.writeWorktreeFile(QStringLiteral("wt"), QStringLiteral("locked/file"), "");
        const QString locked = wt.folder + QStringLiteral("/locked");
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        // The result is kept and compared after the permissions are restored. A failing QCOMPARE
        // returns at once and would leave a locked folder that the fixture cannot clean up.
        const std::optional<QList<DirectoryEntry>> entries
            = listLocalWorktreeDirectory(wt.url, QStringLiteral("locked"));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(describe(entries), QStringList { "none" });
    }
};

ZELMOR_REGISTER_GUILESS_TEST(LocalWorktreeFilesTest)
#include "tst_LocalWorktreeFiles.moc"
