#include "platform/interface/Screen.h"

#include <mutex>

#include "platform/interface/DisplayLink.h"

namespace {

std::mutex gProviderMutex;
std::function<BRect()> gProvider;

}  // namespace

namespace platform {

void SetScreenFrameProvider(std::function<BRect()> provider)
{
    std::lock_guard<std::mutex> g(gProviderMutex);
    gProvider = std::move(provider);
}

}  // namespace platform

void connect_screen()
{
    platform::OpenDisplay();
}

BScreen::BScreen(screen_id id) : fID(id) {}

BScreen::BScreen(BWindow*) : fID(B_MAIN_SCREEN_ID) {}

BRect BScreen::Frame() const
{
    if (!IsValid())
        return BRect();
    std::function<BRect()> provider;
    {
        std::lock_guard<std::mutex> g(gProviderMutex);
        provider = gProvider;
    }
    if (!provider) {
        // The frame of the real screen is known only once the display is
        // open; a window's position is judged against it before any window
        // shows.
        platform::OpenDisplay();
        std::lock_guard<std::mutex> g(gProviderMutex);
        provider = gProvider;
    }
    return provider ? provider() : BRect(0, 0, 1023, 767);
}
