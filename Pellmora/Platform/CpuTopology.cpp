#include "Platform/CpuTopology.h"

#include "Platform/ProcFs.h"

#include <algorithm>
#include <map>

namespace pellmora {

namespace {

std::string trimmed(std::string s)
{
    const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\0'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string chipNameFrom(const std::string &root)
{
    std::string text;
    if (readKernelFile(root + "/proc/cpuinfo", text)) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            if (nl == std::string::npos)
                nl = text.size();
            const std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            if (trimmed(line.substr(0, colon)) == "model name") {
                std::string name = trimmed(line.substr(colon + 1));
                if (!name.empty())
                    return name;
            }
        }
    }
    // ARM boards name the machine in the device tree.
    for (const char *p : {"/sys/firmware/devicetree/base/model", "/proc/device-tree/model"}) {
        std::string model;
        if (readKernelFile(root + p, model)) {
            model = trimmed(model);
            if (!model.empty())
                return model;
        }
    }
    return {};
}

} // namespace

CpuTopology CpuTopology::read(const std::string &root)
{
    CpuTopology t;
    t.chipName = chipNameFrom(root);
    const std::string cpuDir = root + "/sys/devices/system/cpu/";
    std::string list = readFirstLine(cpuDir + "possible");
    if (list.empty())
        list = readFirstLine(cpuDir + "present");
    t.cpus = parseCpuList(list);
    if (t.cpus.empty()) {
        // No sysfs: count the per-CPU lines of /proc/stat.
        for (const CpuTimes &c : ProcFs(root).cpuTimes()) {
            if (c.cpu >= 0)
                t.cpus.push_back(c.cpu);
        }
    }
    std::sort(t.cpus.begin(), t.cpus.end());

    const std::string atom = readFirstLine(root + "/sys/devices/cpu_atom/cpus");
    const std::string core = readFirstLine(root + "/sys/devices/cpu_core/cpus");
    if (!atom.empty() && !core.empty()) {
        t.efficiencyCpus = parseCpuList(atom);
    } else {
        std::map<int, std::int64_t> capacity;
        for (int cpu : t.cpus) {
            if (auto c = readNumberFile(cpuDir + "cpu" + std::to_string(cpu) + "/cpu_capacity"))
                capacity[cpu] = *c;
        }
        if (!capacity.empty() && capacity.size() == t.cpus.size()) {
            std::int64_t low = capacity.begin()->second, high = low;
            for (const auto &[cpu, c] : capacity) {
                low = std::min(low, c);
                high = std::max(high, c);
            }
            if (low < high) {
                for (const auto &[cpu, c] : capacity) {
                    if (c == low)
                        t.efficiencyCpus.push_back(cpu);
                }
            }
        }
    }
    std::sort(t.efficiencyCpus.begin(), t.efficiencyCpus.end());
    // Every core cannot be an efficiency core: then there is only one kind.
    if (t.efficiencyCpus.size() >= t.cpus.size())
        t.efficiencyCpus.clear();
    return t;
}

bool CpuTopology::isEfficiency(int cpu) const
{
    return std::binary_search(efficiencyCpus.begin(), efficiencyCpus.end(), cpu);
}

} // namespace pellmora
