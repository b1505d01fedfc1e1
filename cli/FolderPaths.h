// Paths of query answers: one lookup a folder, not one a person, since a
// query's answers name their folder by node.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/storage/EntryRef.h"
#include "platform/storage/Path.h"

namespace rw {

class FolderPaths {
public:
    // The full path of `ref` into *path; false when its folder is gone.
    bool PathOf(const entry_ref& ref, std::string* path)
    {
        const std::string* folder = FolderOf(ref);
        if (!folder)
            return false;
        *path = *folder + "/" + ref.name;
        return true;
    }
    // The path of the folder `ref` is in (it stays as long as this does);
    // null when the folder is gone.
    const std::string* FolderOf(const entry_ref& ref)
    {
        auto folder = fFolders.find(ref.directory);
        if (folder == fFolders.end()) {
            BPath full(&ref);
            if (full.InitCheck() != B_OK)
                return nullptr;
            std::string text = full.Path();
            folder = fFolders.emplace(ref.directory, text.substr(0, text.rfind('/'))).first;
        }
        return &folder->second;
    }

private:
    std::unordered_map<ino_t, std::string> fFolders;
};

}  // namespace rw
