// BClipboard: the system clipboard as a message. Lock() fetches what the
// clipboard holds into Data(); change Data() (Clear() first), then Commit()
// to publish it. Text travels as "text/plain" data of type B_MIME_TYPE.
#pragma once

#include <memory>
#include <string>

#include "platform/app/Messenger.h"
#include "platform/support/Locker.h"
#include "platform/support/SupportDefs.h"

class BMessage;

class BClipboard {
public:
    explicit BClipboard(const char* name, bool transient = false);
    ~BClipboard();

    const char* Name() const { return fName.c_str(); }

    bool Lock();
    void Unlock();
    bool IsLocked() const;

    // Call with the clipboard locked.
    status_t Clear();
    status_t Commit();
    status_t Revert();
    BMessage* Data() const;
    BMessenger DataSource() const { return BMessenger(); }
    uint32 LocalCount() const { return fCount; }
    uint32 SystemCount() const { return fCount; }

private:
    void Fetch();

    std::string fName;
    mutable BLocker fLock;
    std::unique_ptr<BMessage> fData;
    uint32 fCount = 0;
};

extern BClipboard* be_clipboard;
