/*
 * Turns what an import collected about its files into alerts ready to show. Remarks can give
 * several alerts, while failures are merged into a single one. Both functions only read the lists
 * passed in and share no state, so they can be called in either order. Lists longer than `listed`
 * end in a line that counts the rest.
 */
#include "document/ImportReport.h"

#include "platform/NumberText.h"

#include <algorithm>

namespace velmora {

namespace {

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

std::vector<ImportAlert> importRemarkAlerts(const std::vector<ImportRemark>& remarks, std::size_t listed) {
    std::vector<ImportAlert> alerts;
    if (remarks.empty()) return alerts;
    // With one file concerned, every remark becomes its own alert and `listed` plays no part.
    if (std::all_of(remarks.begin(), remarks.end(),
                    [&](const ImportRemark& r) { return r.file == remarks.front().file; })) {
        for (const ImportRemark& r : remarks) alerts.push_back({r.message, r.info});
        return alerts;
    }
    // Distinct names are gathered for the headline count only; the lines below go by remark. Ten
    // remarks on three files with `listed` 8 say "3 of the files", then show eight lines and "…
    // and 2 more."
    std::vector<std::string> files;
    for (const ImportRemark& r : remarks)
        if (std::find(files.begin(), files.end(), r.file) == files.end()) files.push_back(r.file);
    ImportAlert alert{platform::format("Velmora has remarks on %zu of the files added.", files.size()), {}};
    std::size_t shown = 0;
    for (const ImportRemark& r : remarks) {
        if (shown++ == listed) {
            alert.info += platform::format("\n… and %zu more.", remarks.size() - listed);
            break;
        }
        if (!alert.info.empty()) alert.info += '\n';
        alert.info += "\u201c" + r.file + "\u201d: " + r.message;
    }
    alerts.push_back(std::move(alert));
    return alerts;
}

std::optional<ImportAlert> importFailureAlert(const std::vector<ImportFailure>& failures,
                                              std::size_t fileCount, std::size_t listed) {
    if (failures.empty()) return std::nullopt;
    // A lone failure shows its whole reason, line breaks included.
    if (failures.size() == 1) {
        const ImportFailure& f = failures.front();
        return ImportAlert{"The file \u201c" + f.file + "\u201d could not be added.",
                           f.reason.empty() ? std::string(kUnreadableFileReason) : f.reason};
    }
    ImportAlert alert;
    alert.message =
        failures.size() == fileCount
            ? platform::format("None of the %zu files could be added.", fileCount)
            : platform::format("%zu of the %zu files could not be added.", failures.size(), fileCount);
    for (std::size_t i = 0; i < failures.size() && i < listed; ++i) {
        const ImportFailure& f = failures[i];
        if (!alert.info.empty()) alert.info += '\n';
        // Only the first line of a reason is taken, so each file keeps to one line.
        alert.info +=
            "\u201c" + f.file + "\u201d: " + firstLine(f.reason.empty() ? kUnreadableFileReason : f.reason);
    }
    if (failures.size() > listed)
        alert.info += platform::format("\n… and %zu more.", failures.size() - listed);
    return alert;
}

} // namespace velmora
