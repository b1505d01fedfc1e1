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
        auto folder = fFolders.find(ref.directory);
        if (folder == fFolders.end()) {
            BPath full(&ref);
            if (full.InitCheck() != B_OK)
                return false;
            std::string text = full.Path();
            folder = fFolders.emplace(ref.directory, text.substr(0, text.rfind('/'))).first;
        }
        *path = folder->second + "/" + ref.name;
        return true;
    }

private:
    std::unordered_map<ino_t, std::string> fFolders;
};

}  // namespace rw
