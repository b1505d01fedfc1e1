#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppIconData.h"
#include "app/Launch.h"
#include "app/PeopleApp.h"
#include "model/PersonSchema.h"
#include "platform/interface/AppIcon.h"
#include "platform/interface/Screen.h"

int main(int argc, char** argv)
{
    // Answered before anything else: no display, no second-launch hand-over.
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("rosterweaver %s\n", rw::kProgramVersion);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printf("usage: rosterweaver [FILE...] [\"META:ATTRIBUTE VALUE\"...]\n"
               "Opens the person files given, or a new person with the values given\n"
               "(for instance \"META:email ann@example.org\"); vCard files (.vcf) given are\n"
               "imported. roster(1) reads the address book on the command line.\n");
        return 0;
    }
    // Paths that name nothing are reported by the launch that was given
    // them, first thing, whichever instance goes on to run.
    std::vector<std::string> missing;
    launch_request launch = rw::MakeLaunchRequest(argc, argv, &missing);
    for (const std::string& path : missing)
        fprintf(stderr, "rosterweaver: no such file: %s\n", path.c_str());
    // A second launch hands its files and values to the running instance.
    int exitStatus = rw::ExitStatusFor(rw::ClaimSingleLaunch(launch, argv[0]));
    if (exitStatus >= 0)
        return exitStatus;
    // Without a display the program says so and ends here.
    connect_screen();
    set_application_icon(rw::kAppIconPng, rw::kAppIconPngSize);
    rw::QueueOwnLaunch(launch, argv[0]);

    rw::TPeopleApp* app = new rw::TPeopleApp;
    rw::OpenLaunchGate();
    app->Run();
    rw::CloseSingleLaunch();
    delete app;
    return 0;
}
