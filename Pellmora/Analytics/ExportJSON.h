#pragma once

#include "Analytics/ResourceExporter.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace pellmora::ExportJSON {

// Receives the document piece by piece; false stops the writing.
using Sink = std::function<bool(const QByteArray &chunk)>;
// Hands every application minute of the range to `page`, in order, a page at a time; false when
// `page` asked to stop.
using AppMinutePages = std::function<bool(const std::function<bool(const std::vector<AppMinute> &)> &page)>;

// Writes the export's JSON document: pretty-printed, every object's keys in ascending order,
// times in the context's ISO zone, numbers that are not finite as null. The application minutes
// come from `apps`, or from the snapshot when `apps` is empty. False when the sink stopped.
bool write(const ResourceExporter::Snapshot &snapshot, const ResourceExporter::Context &context,
    const AppMinutePages &apps, const Sink &sink);

// A JSON value as pretty text with sorted keys, indented `indent` levels after each line break;
// backticks are written as \u0060 so the text can sit inside a Markdown code fence.
QByteArray pretty(const nlohmann::json &value, int indent = 0);

} // namespace pellmora::ExportJSON
