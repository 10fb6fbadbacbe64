#pragma once

#include "Analytics/ResourceExporter.h"
#include "Storage/ResourceStore.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace pellmora::test {

// Every export test runs in Central European time (one hour east of UTC in March) with the
// American English locale; the fixture sets both before anything reads them.
QDateTime local(const char *isoWithoutOffset);

// The sample log: 40 minutes with optimization off from 09:00 and 35 minutes with it on from
// 14:00 on 1 March 2025, three applications per minute, 120 second rows and a dozen events.
ResourceRange sampleRange();
void fillSample(ResourceStore &store);
ActivitySessions sampleSessions();

// The computer, settings and clock of every expected file.
ResourceExporter::Context fixedContext();

// A fresh store in a temporary folder.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    QString storePath() const { return folder.file(QStringLiteral("resources.sqlite")); }
    QString outPath() const { return folder.file(QStringLiteral("out")); }

    TempFolder folder;
    std::unique_ptr<ResourceStore> store;
};

// The expected file `name` under data/golden; with PELLMORA_UPDATE_GOLDEN=1 the actual bytes are
// written there instead (and the check passes).
void expectGolden(const QString &name, const QByteArray &actual);

QByteArray readFile(const QString &path);

} // namespace pellmora::test
