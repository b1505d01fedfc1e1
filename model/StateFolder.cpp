/*
 * Finds the program's state folder and writes, reads and removes whole files in it by leaf name.
 * Each of the three file functions asks StateFolder for the path first, so even a read creates the
 * folder, and no path is kept between calls. A write runs through one BAtomicFile in a fixed order
 * of lock, mode, bytes and commit; the first step that fails skips the rest.
 */
#include "model/StateFolder.h"

#include "platform/storage/AtomicFile.h"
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
    // Made with its private mode, not given it afterwards.
    std::string folder = std::string(base.Path()) + "/rosterweaver";
    status = create_directory(folder.c_str(), 0700);
    if (status != B_OK)
        return status;
    *path = folder;
    return B_OK;
}

status_t WriteStateFile(const char* leaf, const std::string& bytes, BFile** locked)
{
    std::string folder;
    status_t status = StateFolder(&folder);
    if (status != B_OK)
        return status;
    BAtomicFile* file = new BAtomicFile((folder + "/" + leaf).c_str(), 0600);
    status = file->InitCheck();
    if (status == B_OK && locked)
        status = file->Lock();
    if (status == B_OK) {
        // 0600 whatever the umask: the file must stay writable by its owner.
        file->SetPermissions(0600);
        ssize_t written = file->Write(bytes.data(), bytes.size());
        // A short write fails too: 300 of 500 bytes gives B_IO_ERROR, so a cut file never reaches
        // Commit.
        if (written != ssize_t(bytes.size()))
            status = written < 0 ? status_t(written) : B_IO_ERROR;
    }
    if (status == B_OK)
        status = file->Commit();
    if (status != B_OK) {
        delete file;  // and so the temporary file
        return status;
    }
    // The caller now owns the file and must delete it; *locked is set on this success path only.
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
    return file.ReadToEnd(bytes, limit);
}

void RemoveStateFile(const char* leaf)
{
    std::string folder;
    if (StateFolder(&folder) != B_OK)
        return;
    // Not traversed: when the leaf is a symbolic link, the link goes and not its target.
    BEntry entry((folder + "/" + leaf).c_str(), false);
    if (entry.InitCheck() == B_OK)
        entry.Remove();
}

}  // namespace rw
