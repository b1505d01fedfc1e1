// BPath: an absolute path. A relative path is taken relative to the current
// directory. "//", "/./" and a trailing "/" are always cleaned up, and ".." is
// resolved by name; with normalize true the directory part must exist and its
// symbolic links are resolved too.
#pragma once

#include <string>

#include "platform/storage/EntryRef.h"
#include "platform/support/SupportDefs.h"

class BDirectory;
class BEntry;

class BPath {
public:
    BPath();
    explicit BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
    BPath(const BDirectory* dir, const char* leaf, bool normalize = false);
    explicit BPath(const entry_ref* ref);
    explicit BPath(const BEntry* entry);
    BPath(const BPath&) = default;
    BPath& operator=(const BPath&) = default;
    ~BPath();

    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const BDirectory* dir, const char* leaf, bool normalize = false);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // Null while not initialised.
    const char* Path() const;
    // The last component ("" for "/"), null while not initialised.
    const char* Leaf() const;
    status_t GetParent(BPath* parent) const;
    // Appends a relative path.
    status_t Append(const char* path, bool normalize = false);

    bool operator==(const BPath& other) const;
    bool operator==(const char* path) const;
    bool operator!=(const BPath& other) const { return !(*this == other); }

private:
    std::string fPath;
    status_t fStatus = B_NO_INIT;
};
