// roster sync --vdir DIR [--save]: one two-way pass between every person
// file and the vdir DIR (the folder vdirsyncer or khard keep). With --save
// the vdir is also written to sync.conf, so the window keeps syncing it.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/Verbs.h"
#include "model/SyncConfig.h"
#include "model/VdirSync.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace {
constexpr size_t kProgressFrom = 2000;
}  // namespace

int RunSyncVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    const std::string* vdir = args.Option("vdir");
    if (!vdir || vdir->empty()) {
        err << "roster sync: --vdir DIR names the folder of cards\n";
        return kRosterUsage;
    }
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(vdir->c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        err << "roster sync: " << *vdir << " is not a folder\n";
        return kRosterUsage;
    }
    BPath home;
    if (find_directory(B_USER_DIRECTORY, &home) != B_OK) {
        err << "roster sync: no home folder\n";
        return kRosterUsage;
    }
    if (args.Option("save")) {
        std::string error;
        if (SyncConfig::SaveVdir(resolved, &error) != B_OK) {
            err << "roster sync: " << error << "\n";
            return kRosterNothing;
        }
    }
    AddressBook book;
    std::string error;
    if (!book.Load({}, &error)) {
        err << "roster sync: " << error << "\n";
        return kRosterNothing;
    }
    std::vector<std::string> paths;
    paths.reserve(book.Persons().size());
    for (const RosterPerson& p : book.Persons())
        paths.push_back(p.path);

    // A first pass over a large address book takes a moment: say so.
    const bool progress = isatty(STDERR_FILENO) && paths.size() >= kProgressFrom;
    if (progress)
        err << "roster sync: syncing " << paths.size() << " persons with " << resolved << "…" << std::flush;
    VdirSync sync(resolved, std::string(home.Path()) + "/people");
    VdirSyncReport report;
    status_t status = sync.Run(paths, &report, &error);
    if (progress)
        err << "\n";
    if (status != B_OK) {
        err << "roster sync: " << error << "\n";
        return kRosterNothing;
    }
    out << report.Summary() << (report.refused.empty() && report.conflicts.empty() && report.failures.empty() &&
                                        report.dropped.empty()
                                    ? "\n"
                                    : ":\n");
    for (const std::string& c : report.conflicts)
        out << "  conflict: " << c << "\n";
    for (const std::string& r : report.refused)
        out << "  refused: " << r << "\n";
    for (const std::string& d : report.dropped)
        out << "  " << d << "\n";
    for (const std::string& f : report.failures)
        out << "  failed: " << f << "\n";
    return report.Clean() ? kRosterFound : kRosterNothing;
}
