#include "Analytics/ExportJSON.h"

#include "Analytics/ExportFormat.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>

namespace pellmora::ExportJSON {

namespace {

constexpr qsizetype chunkSize = 1 << 20;

// A JSON string: quotes, backslashes and control characters escaped, the rest as it is.
void appendQuoted(QByteArray &out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 15]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// A double as the shortest text that reads back as the same value; a whole one keeps a fraction
// so it reads back as a floating-point figure; null when it is not finite.
void appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(r.ptr - buffer));
    for (const char *p = buffer; p < r.ptr; ++p) {
        if (*p == '.' || *p == 'e')
            return;
    }
    out.append(".0");
}

// A streaming writer of pretty-printed JSON (two blanks per level, "key": value). The caller
// gives the members of each object in ascending key order.
class Writer {
public:
    Writer(const Sink &sink, const ResourceExporter::Context &context)
        : m_sink(sink)
        , m_iso(context.isoZone)
    {
        m_out.reserve(chunkSize + 4096);
    }

    bool ok() const { return m_ok; }
    int depth() const { return int(m_levels.size()); }

    // Starts the next element of the current array; the caller appends the element's whole
    // text, written for one level deeper than depth().
    QByteArray &rawElement()
    {
        element();
        return m_out;
    }
    ExportFormat::IsoWriter &iso() { return m_iso; }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The next member's key, inside an object.
    void key(const char *name)
    {
        element();
        m_out.append('"');
        m_out.append(name);
        m_out.append("\": ");
        m_afterKey = true;
    }

    void string(const QString &text)
    {
        element();
        quoted(text.toUtf8());
    }
    void string(const char *text)
    {
        element();
        quoted(QByteArray::fromRawData(text, qsizetype(std::strlen(text))));
    }
    void optionalString(const std::optional<QString> &text) { text ? string(*text) : null(); }
    void optionalInteger(const std::optional<int64_t> &value) { value ? integer(*value) : null(); }
    void optionalUnsigned(const std::optional<uint64_t> &value) { value ? unsignedInteger(*value) : null(); }
    void optionalBoolean(const std::optional<bool> &value) { value ? boolean(*value) : null(); }
    void optionalNumber(const std::optional<double> &value) { value ? number(*value) : null(); }
    void time(const QDateTime &moment)
    {
        element();
        m_out.append('"');
        m_iso.append(m_out, moment);
        m_out.append('"');
    }
    void number(double value)
    {
        element();
        appendNumber(m_out, value);
    }
    void integer(int64_t value)
    {
        element();
        ExportFormat::integer(m_out, value);
    }
    void unsignedInteger(uint64_t value)
    {
        element();
        ExportFormat::unsignedInteger(m_out, value);
    }
    void boolean(bool value)
    {
        element();
        m_out.append(value ? "true" : "false");
    }
    void null()
    {
        element();
        m_out.append("null");
    }
    // A whole JSON value written by the JSON library, indented to this level.
    void raw(const nlohmann::json &value)
    {
        element();
        m_out.append(pretty(value, int(m_levels.size())));
    }

    bool finish()
    {
        m_out.append('\n');
        return drain();
    }

    // Hands the text so far to the sink when enough has gathered.
    void maybeDrain()
    {
        if (m_out.size() >= chunkSize)
            drain();
    }

private:
    struct Level {
        bool hasMembers = false;
    };

    void indent()
    {
        static const char blanks[] = "                                ";
        m_out.append('\n');
        qsizetype left = qsizetype(m_levels.size()) * 2;
        while (left > 0) {
            const qsizetype n = std::min<qsizetype>(left, qsizetype(sizeof blanks - 1));
            m_out.append(blanks, n);
            left -= n;
        }
    }

    // Separators and the line break before a value; nothing right after a key.
    void element()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_levels.empty())
            return;
        if (m_levels.back().hasMembers)
            m_out.append(',');
        m_levels.back().hasMembers = true;
        indent();
    }

    void open(char bracket)
    {
        element();
        m_out.append(bracket);
        m_levels.push_back({});
    }

    void close(char bracket)
    {
        const bool hadMembers = m_levels.back().hasMembers;
        m_levels.pop_back();
        if (hadMembers)
            indent();
        m_out.append(bracket);
        maybeDrain();
    }

    void quoted(const QByteArray &utf8) { appendQuoted(m_out, utf8); }

    bool drain()
    {
        if (m_ok && !m_out.isEmpty())
            m_ok = m_sink(m_out);
        m_out.clear();
        return m_ok;
    }

    const Sink &m_sink;
    ExportFormat::IsoWriter m_iso;
    QByteArray m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    bool m_ok = true;
};

void writeMac(Writer &w, const ResourceExporter::Mac &mac)
{
    w.beginObject();
    w.key("chip");
    w.string(mac.chip);
    w.key("efficiency_cores");
    w.integer(mac.efficiencyCores);
    w.key("macos");
    w.string(mac.macOS);
    w.key("memory_gb");
    w.integer(mac.memoryGB);
    w.key("performance_cores");
    w.integer(mac.performanceCores);
    w.endObject();
}

void writeSetup(Writer &w, const ConfigGroup &g)
{
    const auto &s = g.stats;
    const double hours = double(s.minutes) / 60.0;
    auto perHour = [hours](double amount) { return hours > 0 ? amount / hours : 0.0; };
    w.beginObject();
    w.key("avg_apps_frozen");
    w.number(g.frozenApps);
    w.key("avg_apps_on_efficiency_cores");
    w.number(g.efficientApps);
    w.key("avg_cpu");
    w.number(g.cpu);
    w.key("avg_memory_bytes");
    w.unsignedInteger(g.memoryUsed);
    w.key("first_used");
    w.time(g.firstUsed);
    w.key("freezes_per_hour");
    w.number(perHour(double(s.stallMinutes)));
    w.key("memory_pressure_share");
    w.number(s.minutes > 0 ? double(s.pressureMinutes) / double(s.minutes) : 0.0);
    w.key("minutes_counted");
    w.integer(s.minutes);
    w.key("reliable");
    w.boolean(s.minutes >= 30);
    w.key("setup");
    w.string(g.label);
    w.key("slowdowns_per_hour");
    w.number(perHour(double(s.slowdownMinutes)));
    w.key("swap_read_bytes_per_hour");
    w.number(perHour(double(s.swapReadBytes)));
    w.endObject();
}

void writeMinute(Writer &w, const SystemMinute &m, const ResourceExporter::Mac &mac)
{
    // What the computer does not measure is null, never a zero that reads as measured.
    const auto ram = [&mac](double value) { return mac.ramTraffic ? std::optional<double>(value) : std::nullopt; };
    w.beginObject();
    w.key("active_seconds");
    w.integer(m.activeSeconds);
    w.key("app_switches");
    w.integer(m.switches);
    w.key("apps_open");
    w.integer(m.appsOpen);
    w.key("away_seconds");
    w.integer(m.awaySeconds);
    w.key("battery_percent");
    w.optionalInteger(m.battery);
    w.key("compressed");
    w.unsignedInteger(m.compressed);
    w.key("cpu");
    w.number(m.cpu);
    w.key("cpu_peak");
    w.number(m.cpuPeak);
    w.key("efficiency_cores");
    w.optionalNumber(mac.efficiencyCores > 0 ? std::optional<double>(m.cpuEfficiency) : std::nullopt);
    w.key("fast_cores");
    w.number(m.cpuPerformance);
    w.key("front_app");
    w.optionalString(m.frontApp);
    w.key("idle_seconds");
    w.integer(m.idleSeconds);
    w.key("low_power_mode");
    w.boolean(m.lowPower);
    w.key("memory_used");
    w.unsignedInteger(m.memoryUsed);
    w.key("minute");
    w.time(m.minute);
    w.key("on_ac_power");
    w.optionalBoolean(m.onAC);
    w.key("optimizer_setup");
    w.optionalString(m.configLabel);
    w.key("paused_seconds");
    w.integer(m.pausedSeconds);
    w.key("pressure");
    w.string(ExportFormat::pressureWord(m.pressure));
    w.key("processes");
    w.integer(m.processes);
    w.key("ram_peak_bytes_per_s");
    w.optionalNumber(ram(m.ramPeak));
    w.key("ram_read_bytes_per_s");
    w.optionalNumber(ram(m.ramRead));
    w.key("ram_write_bytes_per_s");
    w.optionalNumber(ram(m.ramWrite));
    w.key("ssd_peak_bytes_per_s");
    w.number(m.ssdPeak);
    w.key("ssd_read_bytes_per_s");
    w.number(m.ssdRead);
    w.key("ssd_request_wait_us");
    w.integer(m.ssdWaitMicroseconds);
    w.key("ssd_write_bytes_per_s");
    w.number(m.ssdWrite);
    w.key("stall_ms");
    w.integer(m.lagMilliseconds);
    w.key("swap_read");
    w.unsignedInteger(m.swapIn);
    w.key("swap_used");
    w.unsignedInteger(m.swapUsed);
    w.key("swap_written");
    w.unsignedInteger(m.swapOut);
    w.key("temperature_c");
    w.optionalNumber(m.temperature);
    w.key("thermal");
    w.integer(m.thermal);
    w.endObject();
}

// The text before each member of an application minute, for objects that are elements of an
// array at `depth`: the separator, the line break, the indentation and the key. Millions of these
// objects are written, so they are put together from ready pieces.
struct AppMinuteKeys {
    static constexpr const char *names[] = {"app", "bundle_id", "cpu_of_core", "cpu_peak_of_core", "cpu_wakeups",
        "disk_read_bytes", "disk_written_bytes", "energy_millijoules", "fast_core_share", "front_seconds", "in_ram",
        "memory", "memory_peak", "minute", "pageins", "processes", "state"};

    explicit AppMinuteKeys(int depth)
    {
        const QByteArray inner(qsizetype(depth + 1) * 2, ' ');
        for (size_t i = 0; i < std::size(names); ++i)
            prefix[i] = QByteArray(i ? ",\n" : "\n") + inner + '"' + names[i] + "\": ";
        close = '\n' + QByteArray(qsizetype(depth) * 2, ' ') + '}';
    }

    QByteArray prefix[std::size(names)];
    QByteArray close;
};

void writeAppMinute(Writer &w, const AppMinute &a, const AppMinuteKeys &keys, const ResourceExporter::Mac &mac)
{
    QByteArray &out = w.rawElement();
    out.append('{');
    int k = 0;
    auto next = [&out, &keys, &k]() -> QByteArray & { return out.append(keys.prefix[k++]); };
    appendQuoted(next(), a.name.toUtf8());
    appendQuoted(next(), a.appID.toUtf8());
    appendNumber(next(), a.cpu);
    appendNumber(next(), a.cpuPeak);
    // What the computer does not measure is null, never a zero that reads as measured.
    if (mac.appWakeups)
        ExportFormat::unsignedInteger(next(), a.wakeups);
    else
        next().append("null");
    ExportFormat::unsignedInteger(next(), a.diskRead);
    ExportFormat::unsignedInteger(next(), a.diskWritten);
    if (mac.appEnergy)
        ExportFormat::unsignedInteger(next(), a.energyMillijoules);
    else
        next().append("null");
    if (a.pcoreShare)
        appendNumber(next(), *a.pcoreShare);
    else
        next().append("null");
    appendNumber(next(), a.frontSeconds);
    ExportFormat::unsignedInteger(next(), a.resident);
    ExportFormat::unsignedInteger(next(), a.memory);
    ExportFormat::unsignedInteger(next(), a.memoryPeak);
    next().append('"');
    w.iso().append(out, a.minute);
    out.append('"');
    ExportFormat::unsignedInteger(next(), a.pageins);
    ExportFormat::integer(next(), a.processes);
    appendQuoted(next(), QByteArray(ExportFormat::appStateWord(a.state)));
    out.append(keys.close);
}

void writeEvent(Writer &w, const ResourceEvent &e)
{
    w.beginObject();
    w.key("app");
    w.optionalString(e.appName);
    w.key("bundle_id");
    w.optionalString(e.appID);
    w.key("bytes");
    w.optionalUnsigned(e.bytes);
    w.key("detail");
    w.string(e.detail);
    w.key("kind");
    w.string(ResourceEventKinds::rawValue(e.kind));
    w.key("time");
    w.time(e.at);
    w.endObject();
}

} // namespace

QByteArray pretty(const nlohmann::json &value, int indent)
{
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const QByteArray pad(qsizetype(indent) * 2, ' ');
    QByteArray out;
    out.reserve(qsizetype(text.size()) + 64);
    for (char c : text) {
        if (c == '`') {
            out.append("\\u0060");
        } else {
            out.append(c);
            if (c == '\n')
                out.append(pad);
        }
    }
    return out;
}

struct Document::State {
    State(const Sink &sink, const ResourceExporter::Context &context)
        : context(context)
        , writer(sink, context)
    {
    }
    const ResourceExporter::Context &context;
    Writer writer;
    bool secondsFile = true;
    bool appsOpen = false;
    std::optional<AppMinuteKeys> appKeys;
};

Document::Document(const ResourceExporter::Context &context, Sink sink, bool secondsFile)
    : m_sink(std::move(sink))
    , m_state(std::make_unique<State>(m_sink, context))
{
    m_state->secondsFile = secondsFile;
}

Document::~Document() = default;

bool Document::appMinutes(const std::vector<AppMinute> &rows)
{
    Writer &w = m_state->writer;
    if (!m_state->appsOpen) {
        w.beginObject();
        w.key("app_minutes");
        w.beginArray();
        m_state->appsOpen = true;
        m_state->appKeys.emplace(w.depth());
    }
    for (const AppMinute &a : rows) {
        writeAppMinute(w, a, *m_state->appKeys, m_state->context.mac);
        w.maybeDrain();
    }
    return w.ok();
}

bool Document::finish(const ResourceExporter::Snapshot &snapshot)
{
    appMinutes({});
    Writer &w = m_state->writer;
    const ResourceExporter::Context &context = m_state->context;
    w.endArray();

    w.key("events");
    w.beginArray();
    for (const ResourceEvent &e : snapshot.events) {
        writeEvent(w, e);
        w.maybeDrain();
    }
    w.endArray();

    w.key("exported");
    w.time(context.now);
    w.key("mac");
    writeMac(w, context.mac);
    w.key("note");
    // Says where the second rows are only where the export really wrote them.
    if (m_state->secondsFile)
        w.string(QStringLiteral("Second-by-second readings (%1 in this range) are in seconds.csv, not here.")
                     .arg(snapshot.secondsLogged));
    else if (snapshot.secondsLogged > 0)
        w.string(QStringLiteral("This file holds minutes, not the %1 second-by-second readings of this range; the CSV "
                                "and Everything exports write those.")
                     .arg(snapshot.secondsLogged));
    else
        w.string(QStringLiteral("This file holds minutes; no second-by-second readings were kept in this range."));

    w.key("optimizer_setups");
    w.beginArray();
    for (const ConfigGroup &g : snapshot.configs)
        writeSetup(w, g);
    w.endArray();

    w.key("range");
    w.beginObject();
    w.key("from");
    w.time(snapshot.interval.start);
    w.key("title");
    w.string(snapshot.title);
    w.key("to");
    w.time(snapshot.interval.end);
    w.endObject();

    w.key("settings");
    w.raw(context.settings.is_object() ? context.settings : nlohmann::json::object());

    w.key("system_minutes");
    w.beginArray();
    for (const SystemMinute &m : snapshot.system) {
        writeMinute(w, m, context.mac);
        w.maybeDrain();
    }
    w.endArray();

    w.endObject();
    return w.finish() && w.ok();
}

bool write(const ResourceExporter::Snapshot &snapshot, const ResourceExporter::Context &context, const Sink &sink)
{
    Document document(context, sink, false);
    document.appMinutes(snapshot.apps);
    return document.finish(snapshot);
}

} // namespace pellmora::ExportJSON
