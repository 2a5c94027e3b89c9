// --needs: the features the instructions of ELF and PE files need, against
// this processor or recorded ones.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "info.h"
#include "modes.h"

#if defined(TARVIX_NEEDS_DECODER)
#include <nlohmann/json.hpp>

#include "feature_flags.h"
#include "level.h"
#include "needs.h"
#include "processors.h"
#include "verdict.h"
#endif

namespace tarvix::info {

#if !defined(TARVIX_NEEDS_DECODER)

int runNeeds(const Console& console, const Options&) {
    console.err << "tarvix-info: --needs is not in this build: it was built without an x86 "
                   "disassembler (Zydis)\n";
    return badCommandLine;
}

#else

namespace {

using needs::FileNeeds;

constexpr const char* staticReadingNote =
    "code behind a run-time check (cpuid, __builtin_cpu_supports, ifuncs) counts as used; "
    "only this file is read, not the libraries it loads";

struct Verdict {
    std::string shown;
    std::string json;
    std::vector<needs::Lack> lacking;
};

struct ReadFile {
    std::string path;
    FileNeeds needs;
    std::vector<Verdict> verdicts;
};

std::string hexAddress(uint64_t address) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

nlohmann::ordered_json levelJson(const std::optional<detail::Level>& level) {
    return level ? nlohmann::ordered_json(features::levelName(*level)) : nlohmann::ordered_json();
}

void writeJson(std::ostream& out, const ReadFile& file) {
    nlohmann::ordered_json object;
    object["file"] = file.path;
    object["format"] = needs::formatName(file.needs.format);
    object["machine"] = needs::machineName(file.needs.machine);
    object["declaredLevel"] = levelJson(file.needs.declaredLevel);
    object["level"] = levelJson(file.needs.level);
    nlohmann::ordered_json uses = nlohmann::ordered_json::array();
    for (const needs::NamedUse& named : file.needs.uses) {
        nlohmann::ordered_json first;
        first["address"] = hexAddress(named.use.first.address);
        first["symbol"] = named.symbol.empty() ? nlohmann::ordered_json()
                                               : nlohmann::ordered_json(named.symbol);
        first["text"] = named.use.text;
        nlohmann::ordered_json use;
        use["feature"] = features::nameOf(named.use.feature);
        use["instructions"] = named.use.instructions;
        use["first"] = std::move(first);
        uses.push_back(std::move(use));
    }
    object["uses"] = std::move(uses);
    nlohmann::ordered_json processors = nlohmann::ordered_json::array();
    for (const Verdict& verdict : file.verdicts) {
        nlohmann::ordered_json lacking = nlohmann::ordered_json::array();
        for (const needs::Lack& lack : verdict.lacking) {
            lacking.push_back(features::nameOf(lack.feature));
        }
        nlohmann::ordered_json processor;
        processor["source"] = verdict.json;
        processor["runs"] = verdict.lacking.empty();
        processor["lacking"] = std::move(lacking);
        processors.push_back(std::move(processor));
    }
    object["processors"] = std::move(processors);
    out << object.dump() << '\n';
}

void writeReadable(std::ostream& out, const ReadFile& file, bool first) {
    const FileNeeds& needs = file.needs;
    out << (first ? "" : "\n") << "== " << file.path << " ==\n";
    out << "format: " << needs::formatName(needs.format) << ", " << needs::machineName(needs.machine)
        << '\n';
    out << "declared level: "
        << (needs.declaredLevel ? features::levelName(*needs.declaredLevel) : "none") << '\n';
    out << "implied level: "
        << (needs.level ? features::levelName(*needs.level) : "none (32-bit code)") << '\n';
    size_t width = 0;
    for (const needs::NamedUse& named : needs.uses) {
        width = std::max(width, std::string(features::nameOf(named.use.feature)).size());
    }
    out << "uses:" << (needs.uses.empty() ? " no instruction that needs a feature flag" : "") << '\n';
    for (const needs::NamedUse& named : needs.uses) {
        const std::string name = features::nameOf(named.use.feature);
        const uint64_t count = named.use.instructions;
        out << "  " << name << std::string(width - name.size() + 1, ' ') << count
            << (count == 1 ? " instruction, first " : " instructions, first ")
            << hexAddress(named.use.first.address)
            << (named.symbol.empty() ? "" : " <" + named.symbol + ">") << ": " << named.use.text
            << '\n';
    }
    out << "(" << staticReadingNote << ")\n";
    for (const Verdict& verdict : file.verdicts) {
        out << verdict.shown << ": ";
        if (verdict.lacking.empty()) {
            out << "every instruction present can run\n";
            continue;
        }
        out << "some instruction may fault: lacks ";
        for (size_t i = 0; i < verdict.lacking.size(); ++i) {
            const needs::Lack& lack = verdict.lacking[i];
            out << (i == 0 ? "" : ", ") << features::nameOf(lack.feature)
                << (lack.registersOff ? " (its registers are off in the operating system)" : "");
        }
        out << '\n';
    }
}

}  // namespace

int runNeeds(const Console& console, const Options& options) {
    int status = done;
    std::vector<ReadFile> files;
    for (const std::string& path : options.needsPaths) {
        ReadFile file{path, {}, {}};
        std::string problem;
        if (!needs::findNeeds(path, file.needs, problem)) {
            status = fail(console, path + ": " + problem);
            continue;
        }
        files.push_back(std::move(file));
    }
    if (files.empty()) {
        return status;
    }
    const int read = forEachProcessor(console, options, true, [&](const Processor& processor) {
        const features::FeatureSet features =
            processor.leaves ? detail::decodeFeatures(*processor.leaves,
                                                      detail::vendorOf(*processor.leaves))
                             : features::FeatureSet{};
        for (ReadFile& file : files) {
            std::vector<needs::Lack> lacking = needs::lackingFeatures(
                file.needs.features(), file.needs.machine, features, processor.state);
            if (!lacking.empty()) {
                status = badInput;
            }
            file.verdicts.push_back({processor.shown, processor.json, std::move(lacking)});
        }
        return true;
    });
    if (read != done) {
        status = read;
    }
    bool first = true;
    for (const ReadFile& file : files) {
        if (options.json) {
            writeJson(console.out, file);
        } else {
            writeReadable(console.out, file, first);
        }
        first = false;
    }
    return status;
}

#endif

}  // namespace tarvix::info
