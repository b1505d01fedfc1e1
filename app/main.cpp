#include "app/PeopleApp.h"

int main(int argc, char** argv)
{
    platform::SetLaunchArguments(argc, argv);
    TPeopleApp* app = new TPeopleApp;
    app->Run();
    delete app;
    return 0;
}
