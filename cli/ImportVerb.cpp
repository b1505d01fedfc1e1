// roster import FILE.vcf...: the cards of each file into person files in
// ~/people, card by card, so a file of any size takes little memory.
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/RosterArguments.h"
#include "cli/Verbs.h"
#include "model/CardFileImport.h"
#include "model/PersonImport.h"
#include "platform/storage/Entry.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace rw {

namespace {

constexpr size_t kProgressEvery = 1000;

// What an operand names must be a file one can read; "-" is not taken.
bool Readable(const std::string& file, std::string* why)
{
    if (BEntry(file.c_str(), true).IsDirectory()) {
        *why = "it is a folder";
        return false;
    }
    // Also says why what is missing or out of reach cannot be read.
    status_t status = check_read_access(file.c_str());
    if (status != B_OK) {
        *why = status_text(status);
        return false;
    }
    return true;
}

}  // namespace

int RunImportVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    for (const std::string& file : args.Operands()) {
        std::string why;
        if (!Readable(file, &why)) {
            err << "roster import: cannot read " << file << ": " << why << "\n";
            return kRosterUsage;
        }
    }
    BPath home;
    if (find_directory(B_USER_DIRECTORY, &home) != B_OK) {
        err << "roster import: no home folder\n";
        return kRosterUsage;
    }
    PersonImport importer(std::string(home.Path()) + "/people");
    std::string error;
    if (importer.Open(&error) != B_OK) {
        err << "roster import: " << error << "\n";
        return kRosterNothing;
    }
    const bool progress = isatty(STDERR_FILENO);
    ImportSummary summary;
    size_t shown = 0;
    for (const std::string& file : args.Operands()) {
        ImportCardFile(importer, file, file, &summary, [&](size_t cards, uint64_t) {
            if (progress && cards / kProgressEvery != shown) {
                shown = cards / kProgressEvery;
                err << "roster import: " << cards << " cards read\r" << std::flush;
            }
            return true;
        });
    }
    if (progress && summary.cards >= kProgressEvery)
        err << "\n";
    out << summary.Text() << "\n";
    return summary.refused.empty() ? kRosterFound : kRosterNothing;
}

}  // namespace rw
