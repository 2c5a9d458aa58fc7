/*
 * Checks how a mutation becomes a stable key. mutationFingerprint writes the endpoint and its
 * fields as JSON text, and pendingMutationKey hashes that text together with a scope. The tests
 * pin one exact text and its key, then show which differences in the input must change the result
 * and which must not. Request identifiers, tested last, are the opposite: they differ from call to
 * call.
 */
#include "TestRegistry.h"
#include "app/MutationFingerprint.h"

#include <QRegularExpression>
#include <QTest>

using namespace zelmor;

class MutationFingerprintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fingerprintTextIsFixed()
    {
        // This exact text is hashed into keys persisted across launches: a
        // change here orphans every pending mutation a user has.
        QMap<QString, JSONValue> fields;
        // The keys go in unsorted and are expected in the order githubRepoId, plan, repoId. The
        // double 42.0 has to be written as 42, since a decimal point would change the text and
        // with it the key.
        fields.insert(QStringLiteral("repoId"), QStringLiteral("r/1"));
        fields.insert(QStringLiteral("githubRepoId"), 42.0);
        fields.insert(QStringLiteral("plan"), false);
        const QString expected = QStringLiteral("{\n"
                                                "    \"endpoint\": \"repo\",\n"
                                                "    \"fields\": {\n"
                                                "        \"githubRepoId\": 42,\n"
                                                "        \"plan\": false,\n"
                                                "        \"repoId\": \"r/1\"\n"
                                                "    }\n"
                                                "}");
        QCOMPARE(mutationFingerprint(QStringLiteral("repo"), fields), expected);
        // Pins the hash as well, including the way scope and text are combined before hashing.
        QCOMPARE(pendingMutationKey(QStringLiteral("https://zelmor.app|u1"), expected),
            QStringLiteral("e94377f74ea31e811c8a9845f0a365b0abc0d698ca45c54b4fd07ae94d6c8e23"));
    }

    void emptyFieldsStillWriteBothMembers()
    {
        const QString text = mutationFingerprint(QStringLiteral("discard"), {});
        // The two checks look only for the members themselves and leave open how the empty object
        // is closed.
        QVERIFY(text.contains(QStringLiteral("\"endpoint\": \"discard\"")));
        QVERIFY(text.contains(QStringLiteral("\"fields\": {")));
    }

    void insertionOrderDoesNotMatter()
    {
        QMap<QString, JSONValue> nested;
        nested.insert(QStringLiteral("z"), 1.0);
        nested.insert(QStringLiteral("a"), 2.0);
        QMap<QString, JSONValue> first;
        first.insert(QStringLiteral("paths"), QList<JSONValue> { QStringLiteral("b"), QStringLiteral("a") });
        first.insert(QStringLiteral("obj"), nested);
        first.insert(QStringLiteral("worktreeId"), QStringLiteral("w"));
        QMap<QString, JSONValue> second;
        // Same contents as first, inserted in reverse. QMap keeps its keys sorted, so the
        // insertion order is already lost before the text is written.
        second.insert(QStringLiteral("worktreeId"), QStringLiteral("w"));
        second.insert(QStringLiteral("obj"), nested);
        second.insert(QStringLiteral("paths"), QList<JSONValue> { QStringLiteral("b"), QStringLiteral("a") });
        QCOMPARE(mutationFingerprint(QStringLiteral("discard"), first),
            mutationFingerprint(QStringLiteral("discard"), second));
        // The order of an array is part of the request.
        second.insert(QStringLiteral("paths"), QList<JSONValue> { QStringLiteral("a"), QStringLiteral("b") });
        // insert replaces the value of an existing key, so second now differs from first only in
        // the order of its paths.
        QVERIFY(mutationFingerprint(QStringLiteral("discard"), first)
            != mutationFingerprint(QStringLiteral("discard"), second));
    }

    void slashesAreNotEscaped()
    {
        QMap<QString, JSONValue> fields;
        fields.insert(QStringLiteral("text"), QStringLiteral("src/app/main.c"));
        const QString text = mutationFingerprint(QStringLiteral("message"), fields);
        QVERIFY(text.contains(QStringLiteral("\"src/app/main.c\"")));
        // The C++ literal stands for a backslash and a slash, a form that JSON also allows.
        // Switching to it would keep the meaning but change the hashed text.
        QVERIFY(!text.contains(QStringLiteral("\\/")));
    }

    void keysDifferPerScope()
    {
        // One text serves both keys, so the difference can come only from the scope.
        const QString seed = mutationFingerprint(QStringLiteral("worker"), {});
        const QString a = pendingMutationKey(QStringLiteral("https://zelmor.app|alice"), seed);
        const QString b = pendingMutationKey(QStringLiteral("https://zelmor.app|bob"), seed);
        QVERIFY(a != b);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch());
    }

    void newIdentifiersAreLowerCaseUuids()
    {
        const QString id = newClientRequestIdentifier();
        // The anchors also rule out braces around the identifier, which Qt adds to UUID text by
        // default.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                     .match(id)
                     .hasMatch(),
            qPrintable(id));
        QVERIFY(id != newClientRequestIdentifier());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(MutationFingerprintTest)
#include "tst_MutationFingerprint.moc"
