#include "Analytics/ExportJSON.h"

#include "Analytics/ExportFormat.h"

#include <charconv>
#include <cmath>

namespace pellmora::ExportJSON {

namespace {

constexpr qsizetype chunkSize = 1 << 20;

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
        quoted(QByteArray(text));
    }
    void optionalString(const std::optional<QString> &text)
    {
        if (text)
            string(*text);
        else
            null();
    }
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
        if (!std::isfinite(value)) {
            m_out.append("null");
            return;
        }
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, int(r.ptr - buffer));
        // A whole double keeps a fraction so it reads back as a floating-point figure.
        bool plain = true;
        for (const char *p = buffer; p < r.ptr; ++p) {
            if (*p == '.' || *p == 'e')
                plain = false;
        }
        if (plain)
            m_out.append(".0");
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
        m_out.append('\n');
        m_out.append(QByteArray(qsizetype(m_levels.size()) * 2, ' '));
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

    void quoted(const QByteArray &utf8)
    {
        static const char hex[] = "0123456789abcdef";
        m_out.append('"');
        for (char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
            case '"': m_out.append("\\\""); break;
            case '\\': m_out.append("\\\\"); break;
            case '\n': m_out.append("\\n"); break;
            case '\r': m_out.append("\\r"); break;
            case '\t': m_out.append("\\t"); break;
            case '\b': m_out.append("\\b"); break;
            case '\f': m_out.append("\\f"); break;
            default:
                if (u < 0x20) {
                    m_out.append("\\u00");
                    m_out.append(hex[u >> 4]);
                    m_out.append(hex[u & 15]);
                } else {
                    m_out.append(c);
                }
            }
        }
        m_out.append('"');
    }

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

void writeMinute(Writer &w, const SystemMinute &m)
{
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
    if (m.battery)
        w.integer(*m.battery);
    else
        w.null();
    w.key("compressed");
    w.unsignedInteger(m.compressed);
    w.key("cpu");
    w.number(m.cpu);
    w.key("cpu_peak");
    w.number(m.cpuPeak);
    w.key("efficiency_cores");
    w.number(m.cpuEfficiency);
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
    if (m.onAC)
        w.boolean(*m.onAC);
    else
        w.null();
    w.key("optimizer_setup");
    w.optionalString(m.configLabel);
    w.key("paused_seconds");
    w.integer(m.pausedSeconds);
    w.key("pressure");
    w.string(ExportFormat::pressureWord(m.pressure));
    w.key("processes");
    w.integer(m.processes);
    w.key("ram_peak_bytes_per_s");
    w.number(m.ramPeak);
    w.key("ram_read_bytes_per_s");
    w.number(m.ramRead);
    w.key("ram_write_bytes_per_s");
    w.number(m.ramWrite);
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
    if (m.temperature)
        w.number(*m.temperature);
    else
        w.null();
    w.key("thermal");
    w.integer(m.thermal);
    w.endObject();
}

void writeAppMinute(Writer &w, const AppMinute &a)
{
    w.beginObject();
    w.key("app");
    w.string(a.name);
    w.key("bundle_id");
    w.string(a.appID);
    w.key("cpu_of_core");
    w.number(a.cpu);
    w.key("cpu_peak_of_core");
    w.number(a.cpuPeak);
    w.key("cpu_wakeups");
    w.unsignedInteger(a.wakeups);
    w.key("disk_read_bytes");
    w.unsignedInteger(a.diskRead);
    w.key("disk_written_bytes");
    w.unsignedInteger(a.diskWritten);
    w.key("energy_millijoules");
    w.unsignedInteger(a.energyMillijoules);
    w.key("fast_core_share");
    if (a.pcoreShare)
        w.number(*a.pcoreShare);
    else
        w.null();
    w.key("front_seconds");
    w.number(a.frontSeconds);
    w.key("in_ram");
    w.unsignedInteger(a.resident);
    w.key("memory");
    w.unsignedInteger(a.memory);
    w.key("memory_peak");
    w.unsignedInteger(a.memoryPeak);
    w.key("minute");
    w.time(a.minute);
    w.key("pageins");
    w.unsignedInteger(a.pageins);
    w.key("processes");
    w.integer(a.processes);
    w.key("state");
    w.string(ExportFormat::appStateWord(a.state));
    w.endObject();
}

void writeEvent(Writer &w, const ResourceEvent &e)
{
    w.beginObject();
    w.key("app");
    w.optionalString(e.appName);
    w.key("bundle_id");
    w.optionalString(e.appID);
    w.key("bytes");
    if (e.bytes)
        w.unsignedInteger(*e.bytes);
    else
        w.null();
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

bool write(const ResourceExporter::Snapshot &snapshot, const ResourceExporter::Context &context,
    const AppMinutePages &apps, const Sink &sink)
{
    Writer w(sink, context);
    w.beginObject();

    w.key("app_minutes");
    w.beginArray();
    auto page = [&w](const std::vector<AppMinute> &rows) {
        for (const AppMinute &a : rows) {
            writeAppMinute(w, a);
            w.maybeDrain();
        }
        return w.ok();
    };
    if (apps)
        apps(page);
    else
        page(snapshot.apps);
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
    w.string(QStringLiteral("Second-by-second readings (%1 in this range) are in seconds.csv, not here.")
                 .arg(snapshot.secondsLogged));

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
        writeMinute(w, m);
        w.maybeDrain();
    }
    w.endArray();

    w.endObject();
    return w.finish() && w.ok();
}

} // namespace pellmora::ExportJSON
