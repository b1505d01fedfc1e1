/*
 * Imports vCard files and exports persons to one on a background thread, one job at a time, while
 * the window stays usable. Import() and ExportTo() fill a Job and Start() runs it; the thread
 * reports by messages to the window, which MessageReceived() here handles. The closing message
 * leads to Finish(), which shows the result and starts any imports that were waiting. The Job is
 * shared by both sides, so it is freed only after the thread has been waited for, and a request to
 * stop passes through its atomic flag.
 */
#include "window/CardWork.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <set>

#include "model/CardFileImport.h"
#include "model/PersonExport.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Alert.h"
#include "platform/interface/FilePanel.h"
#include "platform/storage/Entry.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"
#include "tree/GroupItem.h"
#include "tree/PeopleTreeView.h"
#include "tree/PersonItem.h"
#include "window/PeopleWindow.h"
#include "window/WorkProgress.h"

namespace rw {

namespace {

constexpr uint32 kImportRefs = rw_fourcc("CWir");
constexpr uint32 kExportSave = rw_fourcc("CWes");
constexpr uint32 kWorkProgress = rw_fourcc("CWpr");
constexpr uint32 kWorkStop = rw_fourcc("CWst");
constexpr uint32 kWorkDone = rw_fourcc("CWdn");

// Work that ends sooner than this never shows a progress window.
constexpr bigtime_t kProgressDelay = 300000;
// Both times are in microseconds, as system_time() counts: 0.3 seconds before a window, then at
// most one report each 0.1 seconds.
constexpr bigtime_t kProgressEvery = 100000;
// Lines of refused cards in the closing alert; the rest are counted.
constexpr size_t kAlertLines = 12;

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Leaf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folders (to go through) and files named as vCards.
class CardFileFilter : public BRefFilter {
public:
    // Compares a lowercase copy of the name, so "Anna.VCF" passes. The name must be longer than
    // the extension, so a file called just ".vcf" does not. The cast to unsigned char is needed
    // because tolower() is undefined for negative values, which bytes of UTF-8 names can be.
    bool Filter(const entry_ref* ref, BNode*, struct stat* st, const char*) override
    {
        if (st && S_ISDIR(st->st_mode))
            return true;
        std::string name = ref && ref->name ? ref->name : "";
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (std::string ext : {".vcf", ".vcard"}) {
            if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
                return true;
        }
        return false;
    }
};

std::vector<std::string> PathsOfRefs(const BMessage* msg)
{
    std::vector<std::string> paths;
    entry_ref ref;
    for (int32 i = 0; msg && msg->FindRef("refs", i, &ref) == B_OK; i++) {
        BEntry entry(&ref);
        if (entry.InitCheck() == B_OK)
            paths.push_back(entry.EntryPath());
    }
    return paths;
}

}  // namespace

// The fields are filled before the thread starts and stay unchanged by the window's side while it
// runs, except stop. lastReport belongs to the thread, so it needs no lock.
struct TCardWork::Job {
    bool import = true;
    std::vector<std::string> files;  // the .vcf files, or the persons to export
    std::string target;              // where an export goes
    std::string what;                // whom an export takes, for the texts
    BMessenger window;
    std::atomic<bool> stop{false};
    bigtime_t lastReport = 0;

    // Reports that come too soon are dropped, not kept: each carries the whole text and fraction,
    // so the next one makes up for them.
    void Report(const std::string& text, float fraction)
    {
        bigtime_t now = system_time();
        if (now - lastReport < kProgressEvery)
            return;
        lastReport = now;
        BMessage progress(kWorkProgress);
        progress.AddString("text", text.c_str());
        progress.AddFloat("fraction", fraction);
        window.SendMessage(&progress);
    }

    // Runs on the job's thread and returns the text for the closing alert, for failures too. The
    // sizes of all files are summed first, so that progress covers the whole import: with files of
    // 100 and 300 bytes, byte 150 of the second gives (100 + 150) / 400, or 0.625.
    std::string RunImport()
    {
        BPath home;
        if (find_directory(B_USER_DIRECTORY, &home) != B_OK)
            return "Nothing was imported: there is no home folder.";
        PersonImport importer(std::string(home.Path()) + "/people");
        std::string error;
        if (importer.Open(&error) != B_OK)
            return "Nothing was imported: " + error + ".";
        uint64_t total = 0, before = 0;
        std::vector<uint64_t> sizes;
        for (const std::string& file : files) {
            BEntry entry(file.c_str(), true);
            off_t size = 0;
            // A file whose size cannot be read counts as 0 but still gets an entry, which keeps
            // sizes in step with files.
            sizes.push_back(entry.IsFile() && entry.GetSize(&size) == B_OK ? uint64_t(size) : 0);
            total += sizes.back();
        }
        ImportSummary summary;
        bool stopped = false;
        for (size_t i = 0; i < files.size() && !stopped; i++) {
            std::string label = Leaf(files[i]);
            // The callback returns false once a stop is asked for, and a false result here ends
            // the loop. The summary is shared by all files, so a stopped import still tells what
            // was done before. With a total of 0 the fraction is -1, which avoids a division by
            // zero.
            stopped = !ImportCardFile(importer, files[i], label, &summary, [&](size_t cards, uint64_t at) {
                Report("Importing " + label + ": " + Plural(cards, "card", "cards") + " read",
                       total ? float(double(before + at) / double(total)) : -1.0f);
                return !stop.load();
            });
            before += sizes[i];
        }
        return (stopped ? "The import was stopped. " : "") + summary.Text(kAlertLines);
    }

    // Writes the cards one by one and calls Commit() only after the last. A stop is noticed
    // between persons and returns before Commit(); one that comes after the last check is too
    // late. A person whose card cannot be made is listed and skipped, while a failed write ends
    // the export.
    std::string RunExport()
    {
        CardFileWriter out;
        std::string error;
        if (!out.Open(target, &error))
            return "Nothing was exported: " + error + ".";
        std::vector<std::string> failed;
        size_t written = 0;
        std::string card;
        PersonCards cards(CardVersion::V4);
        for (size_t i = 0; i < files.size(); i++) {
            if (stop.load())
                return "The export was stopped; " + Leaf(target) + " was not written.";
            if (!cards.Card(files[i], &card, &error)) {
                failed.push_back(error);
                continue;
            }
            if (!out.Write(card, &error))
                return "Nothing was exported: " + error + ".";
            written++;
            Report("Exporting " + what + ": " + std::to_string(i + 1) + " of " + std::to_string(files.size()),
                   float(double(i + 1) / double(files.size())));
        }
        if (!out.Commit(&error))
            return "Nothing was exported: " + error + ".";
        std::string text = Plural(written, "person", "persons") + " (" + what + ") exported to " + target + ".";
        if (!failed.empty())
            text += "\n" + Plural(failed.size(), "person was", "persons were") + " left out:";
        for (size_t i = 0; i < failed.size() && i < kAlertLines; i++)
            text += "\n  " + failed[i];
        return text;
    }
};

namespace {

// The closing message is the thread's last use of the job, so the wait in Finish() is short.
int32 RunJob(void* data)
{
    auto* job = static_cast<TCardWork::Job*>(data);
    BMessage done(kWorkDone);
    done.AddString("text", (job->import ? job->RunImport() : job->RunExport()).c_str());
    job->window.SendMessage(&done);
    return 0;
}

}  // namespace

TCardWork::TCardWork(TPeopleWindow* window) : fWindow(window), fFilter(new CardFileFilter) {}

// The thread must end before the members it relies on go. The panels are deleted here, while the
// filter that the import panel points to still exists.
TCardWork::~TCardWork()
{
    Stop();
    delete fImportPanel;
    delete fExportPanel;
}

std::vector<std::string> TCardWork::CardFilesIn(const BMessage* msg)
{
    std::vector<std::string> cards;
    for (const std::string& path : PathsOfRefs(msg))
        if (LooksLikeCardFile(path))
            cards.push_back(path);
    return cards;
}

void TCardWork::ChooseImport()
{
    if (!fImportPanel) {
        BMessenger target(fWindow);
        BMessage message(kImportRefs);
        fImportPanel = new BFilePanel(B_OPEN_PANEL, &target, nullptr, 0, true, &message, fFilter.get(), false, true);
        // The panel's window runs in its own thread, so its title is set under its lock.
        if (BWindow* w = fImportPanel->Window(); w->Lock()) {
            w->SetTitle("Import vCard files");
            w->Unlock();
        }
    }
    fImportPanel->Show();
}

// While a job runs, the paths are queued, and Finish() later imports all that gathered as one job.
void TCardWork::Import(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    if (Busy()) {
        fPending.insert(fPending.end(), paths.begin(), paths.end());
        return;
    }
    auto job = std::make_unique<Job>();
    job->files = std::move(paths);
    Start(std::move(job));
}

// Settles whom to export from the tree's selection, or else from the person shown or the whole
// tree, then asks where to save. Only ExportTo(), on the save panel's answer, starts the work.
void TCardWork::ChooseExport()
{
    TPeopleTreeView* tree = fWindow->platform_tree();
    std::vector<std::string> persons;
    std::set<std::string> seen;
    auto take = [&](BListItem* item) {
        auto* person = dynamic_cast<PersonItem*>(item);
        if (!person)
            return;
        std::string path = BEntry(person->GetRef()).EntryPath();
        // A file met in a second row is taken only once.
        if (!path.empty() && seen.insert(path).second)
            persons.push_back(path);
    };
    auto everyone = [&] {
        for (int32 i = 0; i < tree->FullListCountItems(); i++)
            take(tree->FullListItemAt(i));
    };
    std::string what, name;
    // With nothing selected the index is negative and ItemAt() gives null, so both casts fail and
    // the later branches decide.
    BListItem* selected = tree->ItemAt(tree->CurrentSelection());
    if (auto* person = dynamic_cast<PersonItem*>(selected)) {
        take(person);
        what = name = person->GetRef()->name ? person->GetRef()->name : "person";
    } else if (auto* group = dynamic_cast<GroupItem*>(selected)) {
        if (group == tree->GetPeopleGroupsRoot()) {
            // This walks the full list, so choosing the groups' root also takes the persons
            // without a group and those in collapsed groups.
            everyone();
            what = "everyone";
            name = "contacts";
        } else {
            for (int32 i = 0; i < tree->CountItemsUnder(group, true); i++)
                take(tree->ItemUnderAt(group, true, i));
            bool orphans = group == tree->GetPeopleOrphansRoot();
            name = group->Label() ? group->Label() : "group";
            what = orphans ? "the persons without a group" : "the group " + name;
        }
    } else if (const entry_ref* shown = fWindow->platform_ref()) {
        // Nothing chosen in the tree while a person is shown: ask.
        std::string shownName = shown->name ? shown->name : "this person";
        std::string question = "Export only " + shownName + ", or everyone in the address book?";
        BAlert* alert = new BAlert("", question.c_str(), "Cancel", "Everyone", "Only this person",
                                   B_WIDTH_AS_USUAL, B_INFO_ALERT);
        switch (alert->Go()) {
            case 1:
                everyone();
                what = "everyone";
                name = "contacts";
                break;
            case 2: {
                entry_ref ref(*shown);
                std::string path = BEntry(&ref).EntryPath();
                if (!path.empty())
                    persons.push_back(path);
                what = name = shownName;
                break;
            }
            // Cancel is button 0; leaving here keeps the persons of an earlier choice untouched.
            default:
                return;
        }
    } else {
        everyone();
        what = "everyone";
        name = "contacts";
    }
    if (persons.empty()) {
        std::string text = "There is nobody to export in " + what + ".";
        (new BAlert("", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))->Go();
        return;
    }
    // The choice is fixed now, so selecting something else while the panel is open does not change
    // the export.
    fExportPersons = std::move(persons);
    fExportWhat = what;
    // A slash cannot stand in a file name: a group "Work/Home" suggests "Work-Home.vcf".
    for (char& c : name)
        if (c == '/')
            c = '-';
    if (!fExportPanel) {
        BMessenger target(fWindow);
        BMessage message(kExportSave);
        fExportPanel = new BFilePanel(B_SAVE_PANEL, &target, nullptr, 0, false, &message, nullptr, false, true);
    }
    // The panel's title says whom the export takes.
    if (BWindow* w = fExportPanel->Window(); w->Lock()) {
        std::string title = "Export " + what + " (" + Plural(fExportPersons.size(), "person", "persons") + ")";
        w->SetTitle(title.c_str());
        w->Unlock();
    }
    fExportPanel->SetSaveText((name + ".vcf").c_str());
    fExportPanel->Show();
}

void TCardWork::ExportTo(BMessage* msg)
{
    entry_ref dirRef;
    const char* name = nullptr;
    if (msg->FindRef("directory", &dirRef) != B_OK || msg->FindString("name", &name) != B_OK || !name)
        return;
    std::string dir = BEntry(&dirRef).EntryPath();
    if (dir.empty() || fExportPersons.empty())
        return;
    // Unlike an import, an export is not queued; the chosen persons stay stored.
    if (Busy()) {
        (new BAlert("", "Please wait until the import or export in progress has ended.", "OK", nullptr, nullptr,
                    B_WIDTH_AS_USUAL, B_INFO_ALERT))
            ->Go();
        return;
    }
    auto job = std::make_unique<Job>();
    job->import = false;
    job->files = std::move(fExportPersons);
    job->what = fExportWhat;
    // For the root folder the path is emptied first, giving "/name" and not "//name".
    job->target = (dir == "/" ? std::string() : dir) + "/" + name;
    // A moved-from vector has no promised content; clearing it makes a repeated save message stop
    // at the check for an empty list.
    fExportPersons.clear();
    Start(std::move(job));
}

// The job and its messenger must be in place before the thread is resumed. If that fails, the
// thread has not run, so the job can be dropped without waiting.
void TCardWork::Start(std::unique_ptr<Job> job)
{
    fJob = std::move(job);
    fJob->window = BMessenger(fWindow);
    fStarted = system_time();
    fThread = spawn_thread(RunJob, "Card work", B_NORMAL_PRIORITY, fJob.get());
    if (fThread < 0 || resume_thread(fThread) != B_OK) {
        fJob.reset();
        fThread = -1;
        (new BAlert("", "The work could not be started.", "Sorry!", nullptr, nullptr, B_WIDTH_AS_USUAL,
                    B_INFO_ALERT))
            ->Go();
    }
}

// Blocks until the thread has noticed the flag and ended; freeing the job earlier would leave the
// thread with a dangling pointer. Queued imports are dropped, and a closing message still on its
// way finds no job in Finish().
void TCardWork::Stop()
{
    if (fJob) {
        fJob->stop = true;
        status_t result;
        wait_for_thread(fThread, &result);
        fJob.reset();
        fThread = -1;
    }
    fPending.clear();
    // Quit() needs the window's lock and deletes the window itself, so only the pointer is cleared
    // afterwards.
    if (fProgress && fProgress->Lock())
        fProgress->Quit();
    fProgress = nullptr;
}

void TCardWork::Finish(BMessage* msg)
{
    if (!fJob)
        return;  // stopped already
    status_t result;
    wait_for_thread(fThread, &result);
    // The job must be gone before the queued imports are started below, or Import() would put them
    // back in the queue.
    fJob.reset();
    fThread = -1;
    if (fProgress && fProgress->Lock())
        fProgress->Quit();
    fProgress = nullptr;
    const char* text = nullptr;
    msg->FindString("text", &text);
    (new BAlert("", text ? text : "", "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))->Go();
    if (!fPending.empty()) {
        std::vector<std::string> next;
        // The queue is emptied before the call because Import() may add to it. Two requests of 3
        // and 2 files that waited become one job of 5.
        next.swap(fPending);
        Import(std::move(next));
    }
}

// Returns true for the codes handled here, even when there is nothing left to do, and false for
// others so that the caller can handle them.
bool TCardWork::MessageReceived(BMessage* msg)
{
    switch (msg->what) {
        case kImportRefs:
            Import(PathsOfRefs(msg));
            return true;
        case kExportSave:
            ExportTo(msg);
            return true;
        case kWorkProgress: {
            if (!fJob)
                return true;
            // The progress window is made by a report, not by a timer: the first to arrive 0.3
            // seconds or more after the start opens it.
            if (!fProgress && system_time() - fStarted >= kProgressDelay) {
                fProgress = new TWorkProgress(fJob->import ? "Importing" : "Exporting", BMessenger(fWindow),
                                              kWorkStop);
                fProgress->Show();
            }
            const char* text = nullptr;
            float fraction = -1;
            msg->FindString("text", &text);
            msg->FindFloat("fraction", &fraction);
            if (fProgress)
                fProgress->SetProgress(text ? text : "", fraction);
            return true;
        }
        case kWorkStop:
            // Only raises the flag and does not wait. The thread ends in its own time, and its
            // closing message brings Finish() with a text saying the work was stopped.
            if (fJob)
                fJob->stop = true;
            return true;
        case kWorkDone:
            Finish(msg);
            return true;
        default:
            return false;
    }
}

}  // namespace rw
