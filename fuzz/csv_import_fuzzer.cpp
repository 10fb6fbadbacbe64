// The session CSV importer on arbitrary bytes: the text reader and the record splitter. Every
// session it gives must be one the history can store.

#include "Analytics/CSVImporter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void checkImportedSessions(const std::vector<pellmora::ActivitySession> &sessions)
{
    for (const pellmora::ActivitySession &s : sessions) {
        if (!(s.end > s.start) || s.end - s.start > pellmora::CSVImporter::longestSession || s.bundleID.isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    (void)pellmora::CSVImporter::records(text);
    try {
        checkImportedSessions(pellmora::CSVImporter::parse(text).sessions);
    } catch (const pellmora::CSVImporter::ImportError &) {
    }
    return 0;
}
