#pragma once

#include "Analytics/ResourceExporter.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

namespace pellmora::ExportJSON {

// Receives the document piece by piece; false stops the writing.
using Sink = std::function<bool(const QByteArray &chunk)>;
// The export's JSON document written piece by piece: first the application minutes (the first
// member in key order) in as many parts as they come, then finish() writes the rest from the
// snapshot. Times in the context's ISO zone; numbers that are not finite as null.
class Document {
public:
    // `secondsFile`: the export writes the second rows beside this document, as seconds.csv.
    Document(const ResourceExporter::Context &context, Sink sink, bool secondsFile = true);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // False once the sink stopped.
    bool appMinutes(const std::vector<AppMinute> &rows);
    bool finish(const ResourceExporter::Snapshot &snapshot);

private:
    struct State;
    Sink m_sink;
    std::unique_ptr<State> m_state;
};

// The whole document of a snapshot, its own application minutes included, written on its own
// (no seconds.csv beside it).
bool write(const ResourceExporter::Snapshot &snapshot, const ResourceExporter::Context &context, const Sink &sink);

// A JSON value as pretty text with sorted keys, indented `indent` levels after each line break;
// backticks are written as \u0060 so the text can sit inside a Markdown code fence.
QByteArray pretty(const nlohmann::json &value, int indent = 0);

} // namespace pellmora::ExportJSON
