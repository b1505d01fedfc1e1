#include "model/StateFolder.h"

#include <vector>

#include "platform/kernel/OS.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace rw {

status_t StateFolder(std::string* path)
{
    BPath base;
    status_t status = find_directory(B_USER_STATE_DIRECTORY, &base, true);
    if (status != B_OK)
        return status;
    BDirectory dir(base.Path());
    if (dir.InitCheck() != B_OK)
        return dir.InitCheck();
    BEntry entry;
    if (dir.FindEntry("rosterweaver", &entry, false) != B_OK) {
        BDirectory made;
        status = dir.CreateDirectory("rosterweaver", &made);
        if (status != B_OK && status != B_FILE_EXISTS)
            return status;
        if (status == B_OK)
            made.SetPermissions(0700);
    }
    *path = std::string(base.Path()) + "/rosterweaver";
    return B_OK;
}

status_t WriteStateFile(const char* leaf, const std::string& bytes, BFile** locked)
{
    std::string folder;
    status_t status = StateFolder(&folder);
    if (status != B_OK)
        return status;
    BDirectory dir(folder.c_str());
    if (dir.InitCheck() != B_OK)
        return dir.InitCheck();
    std::string temporary = std::string(".") + leaf + "." + std::to_string(current_team()) + "-" +
                            std::to_string(find_thread(nullptr)) + ".tmp";
    BFile* file = new BFile;
    status = dir.CreateFile(temporary.c_str(), file, false);
    if (status == B_OK && locked)
        status = file->Lock();
    if (status == B_OK) {
        file->SetPermissions(0600);
        file->SetSize(0);
        ssize_t written = file->Write(bytes.data(), bytes.size());
        if (written != ssize_t(bytes.size()))
            status = written < 0 ? status_t(written) : B_IO_ERROR;
    }
    BEntry entry(&dir, temporary.c_str(), false);
    if (status == B_OK)
        status = entry.Rename(leaf, true);
    if (status != B_OK) {
        entry.Remove();
        delete file;
        return status;
    }
    if (locked)
        *locked = file;
    else
        delete file;
    return B_OK;
}

status_t ReadStateFile(const char* leaf, std::string* bytes, size_t limit)
{
    bytes->clear();
    std::string folder;
    status_t status = StateFolder(&folder);
    if (status != B_OK)
        return status;
    BFile file((folder + "/" + leaf).c_str(), B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    std::vector<char> chunk(16384);
    for (;;) {
        ssize_t got = file.Read(chunk.data(), chunk.size());
        if (got < 0)
            return status_t(got);
        if (got == 0)
            break;
        if (bytes->size() + size_t(got) > limit)
            return B_BUFFER_OVERFLOW;
        bytes->append(chunk.data(), size_t(got));
    }
    return B_OK;
}

void RemoveStateFile(const char* leaf)
{
    std::string folder;
    if (StateFolder(&folder) != B_OK)
        return;
    BEntry entry((folder + "/" + leaf).c_str(), false);
    if (entry.InitCheck() == B_OK)
        entry.Remove();
}

}  // namespace rw
