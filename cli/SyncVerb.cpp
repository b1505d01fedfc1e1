// roster sync --vdir DIR [--save]: one two-way pass between every person
// file and the vdir DIR (the folder vdirsyncer or khard keep). With --save
// the vdir is also written to sync.conf, so the window keeps syncing it.
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/RosterArguments.h"
#include "cli/FolderPaths.h"
#include "cli/OneShotIndexer.h"
#include "cli/Verbs.h"
#include "model/PersonSchema.h"
#include "model/SyncConfig.h"
#include "model/VdirSync.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/fs_index.h"

namespace rw {

namespace {
constexpr size_t kProgressFrom = 2000;

// The path of every person the live query finds, as the window's tree asks
// (every file with a group attribute, empty or not). The pass needs no
// value of them: only their paths, so nothing is read from the files here.
// The group comes with the answers only so that an index that holds it
// answers without the engine reading the files ahead for us.
bool ListPersons(std::vector<std::string>* paths)
{
    OneShotIndexer once;
    BVolume volume;
    BVolumeRoster().GetBootVolume(&volume);
    const char* group = kPersonFields[F_GROUPNAME].attribute;
    fs_create_index(volume.Device(), group, B_STRING_TYPE, 0);
    BQuery query;
    query.SetVolume(&volume);
    query.PushAttr(group);
    query.PushString("**");
    query.PushOp(B_EQ);
    query.PushAttr(group);
    query.PushString("**");
    query.PushOp(B_NE);
    query.PushOp(B_OR);
    query.AddFetchedAttribute(group);
    if (query.Fetch() != B_OK)
        return false;
    FolderPaths folders;
    entry_ref ref;
    while (query.GetNextRef(&ref) == B_OK) {
        // The index answered without the attribute: the file lost it since.
        const char* text;
        size_t length;
        if (query.GetFetchedValue(0, &text, &length, nullptr) == B_ENTRY_NOT_FOUND)
            continue;
        std::string path;
        if (folders.PathOf(ref, &path))
            paths->push_back(std::move(path));
    }
    // The pass goes in the order of the paths, as every listing does.
    std::sort(paths->begin(), paths->end());
    return true;
}
}  // namespace

int RunSyncVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    const std::string* vdir = args.Option("vdir");
    if (!vdir || vdir->empty()) {
        err << "roster sync: --vdir DIR names the folder of cards\n";
        return kRosterUsage;
    }
    // The folder as the kernel finds it, every link resolved.
    BDirectory folder(vdir->c_str());
    BEntry entry;
    BPath real;
    if (folder.InitCheck() != B_OK || folder.GetEntry(&entry) != B_OK || entry.GetPath(&real) != B_OK) {
        err << "roster sync: " << *vdir << " is not a folder\n";
        return kRosterUsage;
    }
    const char* resolved = real.Path();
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
    std::string error;
    // A first pass over a large address book takes a moment: say so.
    const bool tty = isatty(STDERR_FILENO);
    bool progress = false;
    VdirSync sync(resolved, std::string(home.Path()) + "/people");
    VdirSyncReport report;
    sync.LeaveMemoryToProcessEnd(RosterEndsAfterVerb());
    // Once the persons are listed the indexer stops, while the pass runs
    // (which needs no index); what its crawl found stays in the index for
    // the next run.
    std::thread stopping;
    auto list = [&](std::vector<std::string>* paths, std::string* why) {
        if (!ListPersons(paths)) {
            *why = "cannot search the volume";
            return false;
        }
        stopping = std::thread([] { BVolumeRoster::StopBootIndexer(RosterEndsAfterVerb()); });
        progress = tty && paths->size() >= kProgressFrom;
        if (progress)
            err << "roster sync: syncing " << paths->size() << " persons with " << resolved << "…" << std::flush;
        return true;
    };
    status_t status = sync.Run(list, &report, &error);
    if (stopping.joinable())
        stopping.join();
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

}  // namespace rw
