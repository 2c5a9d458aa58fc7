#include "ConversationFixtures.h"

#include "features/conversation/TranscriptDerivation.h"

#include <QTest>

using namespace zelmor;
using namespace zelmor::test;

class TestConversationLogic : public QObject {
    Q_OBJECT

private slots:
    void emptyTranscript()
    {
        const TranscriptDerivation derivation = TranscriptDerivation::derive({}, 300);
        QVERIFY(derivation.rows.isEmpty());
        QCOMPARE(derivation.hiddenBlockCount, 0);
        QVERIFY(!derivation.activeRun);
        QCOMPARE(derivation.revision, (TranscriptRevision { 0, QString() }));
    }
};

QTEST_MAIN(TestConversationLogic)
#include "tst_ConversationLogic.moc"
