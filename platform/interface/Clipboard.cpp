/*
 * Holds the display's clipboard text in a message that may be used only while the clipboard is
 * locked. The outermost Lock() fetches the text, the caller changes the message from Data(), and
 * Commit() hands the text back to the display. Without the lock, Data() gives null and the
 * changing calls give B_NOT_ALLOWED.
 */
#include "platform/interface/Clipboard.h"

#include <cstring>

#include "platform/app/Message.h"
#include "platform/interface/DisplayLink.h"

namespace {

constexpr const char* kTextType = "text/plain";

BClipboard gSystemClipboard("system");

}  // namespace

BClipboard* be_clipboard = &gSystemClipboard;

BClipboard::BClipboard(const char* name, bool)
    : fName(name ? name : ""), fLock("clipboard"), fData(std::make_unique<BMessage>())
{
}

BClipboard::~BClipboard() = default;

bool BClipboard::Lock()
{
    if (!fLock.Lock())
        return false;
    // Only the outermost lock fetches; a nested one would otherwise throw away changes not yet
    // committed.
    if (fLock.CountLocks() == 1)
        Fetch();
    return true;
}

void BClipboard::Unlock()
{
    fLock.Unlock();
}

bool BClipboard::IsLocked() const
{
    return fLock.IsLocked();
}

void BClipboard::Fetch()
{
    fData->MakeEmpty();
    fData->what = 0;
    std::string text = platform::OpenDisplay()->ClipboardText();
    // An empty clipboard leaves the message without a text entry, so FindData() on it fails.
    if (!text.empty())
        fData->AddData(kTextType, B_MIME_TYPE, text.data(), ssize_t(text.size()));
}

status_t BClipboard::Clear()
{
    if (!fLock.IsLocked())
        return B_NOT_ALLOWED;
    fData->MakeEmpty();
    return B_OK;
}

status_t BClipboard::Commit()
{
    if (!fLock.IsLocked())
        return B_NOT_ALLOWED;
    const void* data = nullptr;
    ssize_t size = 0;
    std::string text;
    // When there is no text entry, `text` stays empty and is still sent: Clear() followed by
    // Commit() publishes an empty text.
    if (fData->FindData(kTextType, B_MIME_TYPE, &data, &size) == B_OK && data && size > 0) {
        text.assign(static_cast<const char*>(data), size_t(size));
        // Some writers include the terminating zero: it is not part of the text.
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
    }
    platform::OpenDisplay()->SetClipboardText(text);
    // Counts the commits made through this object; text set by other programs does not change it.
    fCount++;
    return B_OK;
}

status_t BClipboard::Revert()
{
    if (!fLock.IsLocked())
        return B_NOT_ALLOWED;
    Fetch();
    return B_OK;
}

BMessage* BClipboard::Data() const
{
    return fLock.IsLocked() ? fData.get() : nullptr;
}
