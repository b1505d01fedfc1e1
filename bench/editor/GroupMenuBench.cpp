// The group menu's rebuild, as the editor does it when the group field's menu
// opens: the fetched query for every file with a group, each file opened and
// its group list merged, then the menu refilled. Compared in the same run
// with the floor: opening each person file by its known path and reading
// its group attribute, one thread, no query.
// Usage: bench_group_menu [persons] (default 10000). Runs in a temporary home.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/GroupNames.h"
#include "editor/PeopleView.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeEngine.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/fs_index.h"

using namespace rw;

namespace fs = std::filesystem;

namespace {

double Now()
{
    return double(system_time()) / 1e6;
}

// Takes its own copy, so sorting leaves the caller's round order alone. The list must not be
// empty. With 7 rounds it returns the fourth smallest value; an even count would give the upper of
// the two middle ones.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::string> MakePersons(const std::string& home, int persons)
{
    std::vector<std::string> paths;
    for (int i = 0; i < persons; i++) {
        // A hundred to a folder: 1,000 folders at 100,000.
        std::string dir = home + "/people/d" + std::to_string(i / 100);
        if (i % 100 == 0)
            fs::create_directories(dir);
        // The path is recorded before the file is opened, so a file that can't be made still has
        // an entry here. The floor loop in main skips such a path when its own open fails.
        paths.push_back(dir + "/p" + std::to_string(i));
        int fd = open(paths.back().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            continue;
        std::string name = "Person " + std::to_string(i);
        // Every tenth person is in two groups.
        std::string group = "Group " + std::to_string(i % 20);
        // i = 10 gives "Group 10, Club 3" and i = 20 gives "Group 0, Club 6". Clubs run from 0 to
        // 6, so a full run has 20 Group names and 7 Club names.
        if (i % 10 == 0)
            group += ", Club " + std::to_string(i % 7);
        // The size includes the closing zero byte, so the stored value is a complete C string.
        fsetxattr(fd, "user.META:name", name.c_str(), name.size() + 1, 0);
        fsetxattr(fd, "user.META:group", group.c_str(), group.size() + 1, 0);
        close(fd);
    }
    // Half as many ordinary files beside them, fifty to a folder.
    for (int i = 0; i < persons / 2; i++) {
        std::string dir = home + "/other/d" + std::to_string(i / 50);
        if (i % 50 == 0)
            fs::create_directories(dir);
        close(open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644));
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv)
{
    int persons = argc > 1 ? atoi(argv[1]) : 10000;
    // atoi gives 0 for text that is not a number, so a bad argument falls back to the default just
    // as a negative one does.
    if (persons <= 0)
        persons = 10000;
    std::string root = (fs::temp_directory_path() / "rw-group-menu-bench-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 2;
    std::string home = root + "/home";
    fs::create_directories(home);
    fs::create_directories(root + "/runtime");
    // Set before the first volume, query or window exists, so that code looking up the home or XDG
    // folders gets the temporary tree and not the user's own.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("RW_HEADLESS", "1", 1);

    double t0 = Now();
    std::vector<std::string> paths = MakePersons(home, persons);
    printf("persons: %d (made in %.2f s)\n", persons, Now() - t0);
    {
        BVolume volume;
        BVolumeRoster().GetBootVolume(&volume);
        fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0);
    }
    t0 = Now();
    // This pass stays out of the rounds because it also pays for the indexing. Its count is the
    // reference that both later checks compare with.
    size_t groups = CollectGroupNames().size();
    printf("first collection, indexing the volume: %.2f s, %zu groups\n", Now() - t0, groups);

    constexpr int kRounds = 7;
    std::vector<double> floor, collect, rebuild;
    BWindow* window = new BWindow(BRect(0, 0, 499, 399), "bench", B_TITLED_WINDOW, 0);
    TPeopleView* view = new TPeopleView(window->Bounds(), "PeopleView", nullptr);
    window->AddChild(view);
    window->Show();
    for (int round = 0; round < kRounds; round++) {
        double start = Now();
        char buffer[256];
        // Reads the attribute straight through the kernel. The value is not parsed or merged, so
        // the floor holds file access only.
        for (const std::string& path : paths) {
            int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
            if (fd < 0)
                continue;
            fgetxattr(fd, "user.META:group", buffer, sizeof buffer);
            close(fd);
        }
        floor.push_back(Now() - start);

        start = Now();
        // A changed count is only reported; the round's time is still kept.
        if (CollectGroupNames().size() != groups)
            fprintf(stderr, "the groups changed between rounds\n");
        collect.push_back(Now() - start);

        // The lock is taken before the clock starts, so a wait for the window's own thread is not
        // charged to the rebuild.
        window->Lock();
        start = Now();
        view->BuildGroupMenu();
        rebuild.push_back(Now() - start);
        int32 items = view->platform_group_menu()->CountItems();
        window->Unlock();
        if (items != int32(groups))
            fprintf(stderr, "the menu holds %d items for %zu groups\n", int(items), groups);
    }
    // Quit must be called with the window locked and destroys it, so window and view can't be used
    // after this.
    window->Lock();
    window->Quit();

    // The three medians are in seconds. A floor of 0.040 and a collection of 0.060 print as 40.00
    // ms and 1.50x.
    double f = Median(floor), c = Median(collect), r = Median(rebuild);
    printf("floor (open + read the group of %d files): %.2f ms, %.2f us a file\n", persons, f * 1e3,
           f * 1e6 / persons);
    printf("group names collected: %.2f ms (%.2fx floor)\n", c * 1e3, c / f);
    printf("group menu rebuilt (%zu items): %.2f ms (%.2fx floor)\n", groups, r * 1e3, r / f);
    // The engine is stopped before the folders it works on are deleted. The error_code form of
    // remove_all keeps a failed clean-up from throwing.
    platform::VolumeEngine::ShutdownBoot();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
