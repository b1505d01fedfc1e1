#include "app/Launch.h"
#include "app/PeopleApp.h"

int main(int argc, char** argv)
{
    // A second launch hands its files and values to the running instance.
    platform::LaunchRequest launch = MakeLaunchRequest(argc, argv);
    if (!ClaimSingleLaunch(launch, argv[0]))
        return 0;
    QueueOwnLaunch(launch, argv[0]);

    TPeopleApp* app = new TPeopleApp;
    OpenLaunchGate();
    app->Run();
    CloseSingleLaunch();
    delete app;
    return 0;
}
