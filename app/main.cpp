#include "app/Launch.h"
#include "app/PeopleApp.h"
#include "platform/interface/Screen.h"

int main(int argc, char** argv)
{
    // A second launch hands its files and values to the running instance.
    platform::LaunchRequest launch = MakeLaunchRequest(argc, argv);
    if (!ClaimSingleLaunch(launch, argv[0]))
        return 0;
    // Without a display the program says so and ends here.
    platform::ConnectScreen();
    QueueOwnLaunch(launch, argv[0]);

    TPeopleApp* app = new TPeopleApp;
    OpenLaunchGate();
    app->Run();
    CloseSingleLaunch();
    delete app;
    return 0;
}
