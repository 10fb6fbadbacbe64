#pragma once

#include "Core/Models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace pellmora::CSVImporter {

// The longest span one imported session may have. A longer line (a clipped day of music left
// playing, say) is cut into consecutive sessions of at most this length, so that every stored
// row stays within what a range read of the activity database looks back over.
inline constexpr double longestSession = 43200;
// Lines spanning more than this are unreadable: no exported range (a month at most) holds one.
inline constexpr double longestLine = 32 * 86400.0;
// A row with a field of more than TitleCleaner::maxRawUnits code units or more line breaks than
// this is unreadable.
inline constexpr qsizetype maxLineBreaks = 8;

// The end of a text that was not read. A row whose quote never closes is unreadable and the lines
// after its first are read again as rows; only when the text holds so many such rows that reading
// them again would cost more than reading the text a few times over, the lines from `fromLine`
// (1-based, the line after such a row's first) on are left unread.
struct UnreadRest {
    qint64 fromLine = 0;
    qint64 lines = 0; // from fromLine to the last line, both counted
    bool operator==(const UnreadRest &) const = default;
};

// How many of the lines of unreadable rows a reading keeps, first ones first: enough for the
// user to find them.
inline constexpr size_t unreadableLinesKept = 5;

struct Result {
    std::vector<ActivitySession> sessions; // in file order, row identifiers 0
    qint64 unreadable = 0;                 // data lines that could not be read
    std::optional<UnreadRest> unreadRest;  // lines left unread past a quote that is never closed
    // The lines (1-based) where the first unreadable rows begin, in file order. A row that ran
    // over several lines and could not be read (a stray quote, closed later or never, took the
    // lines after it in) counts at its first line, and the lines after it are read as rows of
    // their own.
    std::vector<qint64> unreadableLines;
};

// What reading one file found besides its sessions.
struct FileTally {
    qint64 unreadable = 0; // data rows that could not be read
    std::optional<UnreadRest> unreadRest;
    std::vector<qint64> unreadableLines; // as in Result
};

// The header lacks a required column.
class ImportError : public std::exception {
public:
    explicit ImportError(QStringList missing);
    const QStringList &missing() const { return m_missing; }
    // "This doesn't look like a Pellmora export (missing column: end, bundle_id)."
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QStringList m_missing;
    std::string m_what;
};

// Reads a session export (ours or the earlier program's; recognised by its header alone).
// Throws ImportError when "start", "end" or "bundle_id" is missing from the header.
Result parse(const QString &text);

// A file that cannot be read, or that is not UTF-8 text (its bytes are never read with
// replacement characters).
class FileError : public std::exception {
public:
    explicit FileError(QString description);
    const QString &errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// Reads a file once to check that it is UTF-8 text; returns one more than the number of its lines
// long enough to hold a session, so a caller can size its list before parsing (a file of empty
// lines asks for nothing). Throws FileError.
qint64 checkFile(const QString &path);

// Parses an export file chunk by chunk, appending its sessions to `into` (with the same results
// as parse() on the file's text) without holding the file's text, nor more of a line than the
// columns it reads, each field bounded. Throws FileError or ImportError; `into` may then hold
// part of the file.
FileTally parseFile(const QString &path, QList<ActivitySession> &into);

// The text as records of fields: quotes, doubled quotes, CR, LF and CRLF line ends, a leading
// byte-order mark.
std::vector<QStringList> records(const QString &text);

// An ISO 8601 internet date-time with an offset or "Z", with or without fractional seconds.
std::optional<Timestamp> date(const QString &text);

// "watching" or "1", "listening" or "2" (any letter case); anything else is focus.
SessionKind kind(const QString &text);

} // namespace pellmora::CSVImporter
