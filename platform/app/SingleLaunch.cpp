/*
 * Forwards to the LaunchChannel it owns and translates that channel's outcome into the public
 * enum, passing a null signature on as an empty string and reporting an error as B_LAUNCH_ALONE.
 */
#include "platform/app/SingleLaunch.h"

#include "platform/app/LaunchChannel.h"

BSingleLaunch::BSingleLaunch() : fChannel(std::make_unique<platform::LaunchChannel>()) {}

// Defined here because unique_ptr needs the complete LaunchChannel to delete it.
BSingleLaunch::~BSingleLaunch() = default;

launch_claim BSingleLaunch::Claim(const char* signature, const launch_request& mine, RequestHook onRequest)
{
    switch (fChannel->Claim(signature ? signature : "", mine, std::move(onRequest))) {
        case platform::LaunchResult::kPrimary:
            return B_LAUNCH_RUNNING;
        case platform::LaunchResult::kForwarded:
            return B_LAUNCH_HANDED_OVER;
        case platform::LaunchResult::kUnreachable:
            return B_LAUNCH_REFUSED;
        case platform::LaunchResult::kError:
            break;
    }
    return B_LAUNCH_ALONE;
}

void BSingleLaunch::Release()
{
    fChannel->Release();
}

std::string BSingleLaunch::ErrorText() const
{
    return fChannel->ErrorText();
}
