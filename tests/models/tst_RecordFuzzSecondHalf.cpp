// The second half of the fuzz run over every record reader (RecordFuzz.h).
#include "RecordFuzz.h"
#include "TestRegistry.h"

using namespace zelmor::test;

class TestRecordFuzzSecondHalf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every other registered reader, from the second, fed mutated and
    // truncated forms of its samples: reading either succeeds with a record
    // that survives writing and reading again, or throws DecodingError;
    // never anything else.
    void mutatedInput_data() { record_fuzz::addReaderRows(1); }
    void mutatedInput() { record_fuzz::runReaderRow(1); }
};

ZELMOR_REGISTER_GUILESS_TEST(TestRecordFuzzSecondHalf)
#include "tst_RecordFuzzSecondHalf.moc"
