/*
 * Turns a checked type name into a path in the registry folder and reads or rewrites the flattened
 * message stored there. SetType is the gate: until it succeeds, RecordPath is empty and no record
 * is touched. Getters load the whole record and copy one field out, while the field setters pass a
 * small lambda to ChangeRecord, which loads, edits and stores the record again. An object holds
 * just the name and its status, so nothing is cached and each call sees the file as it is then.
 */
#include "platform/volume/MimeType.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/app/Message.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace {

const char* const kShortField = "short_description";
const char* const kLongField = "long_description";
const char* const kAppField = "preferred_app";
const char* const kAttrInfoField = "attr_info";
// Load gives up once it has read more than this, which bounds the memory a damaged file can take;
// a record of exactly 1048576 bytes still passes.
constexpr size_t kMaxRecordSize = 1024 * 1024;

bool IsTypeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           strchr("!#$&.+-^_", c) != nullptr;
}

bool IsValidPart(const std::string& part)
{
    // "." and ".." consist of allowed characters, so the loop below would let them through; as
    // path components they would lead out of the type's folder.
    if (part.empty() || part.size() > 127 || part == "." || part == "..")
        return false;
    for (char c : part)
        if (!IsTypeChar(c))
            return false;
    return true;
}

const char* IconField(icon_size size)
{
    return size == B_LARGE_ICON ? "icon_large" : "icon_mini";
}

std::string RegistryFolder()
{
    BPath path;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, true) != B_OK)
        return std::string();
    return std::string(path.Path()) + "/rosterweaver/types";
}

// For "/home/u/x" the loop makes "/", "/home" and "/home/u", and the call after it makes the full
// path. EEXIST counts as success, so folders already there keep their mode.
status_t MakeFolders(const std::string& path)
{
    // Every component below the settings folder, private to the user.
    for (size_t pos = 1; pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string prefix = path.substr(0, pos);
        if (prefix.empty())
            continue;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return status_from_errno(errno);
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return status_from_errno(errno);
    return B_OK;
}

}  // namespace

BMimeType::BMimeType() : fInit(B_NO_INIT) {}

BMimeType::BMimeType(const char* type) : fInit(B_NO_INIT)
{
    SetType(type);
}

BMimeType::~BMimeType() = default;

bool BMimeType::IsValid(const char* type)
{
    if (!type)
        return false;
    std::string t(type);
    size_t slash = t.find('/');
    if (slash == std::string::npos || t.find('/', slash + 1) != std::string::npos)
        return false;
    return IsValidPart(t.substr(0, slash)) && IsValidPart(t.substr(slash + 1));
}

status_t BMimeType::SetType(const char* type)
{
    // The old name goes before the check, so a bad name leaves the object uninitialized rather
    // than on its former type, and Type() then gives null.
    fType.clear();
    if (!IsValid(type)) {
        fInit = B_BAD_VALUE;
        return fInit;
    }
    fType = type;
    // 'T' (84) becomes 't' (116) whatever the locale, so "Text/Plain" and "text/plain" share one
    // record file.
    for (char& c : fType)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    fInit = B_OK;
    return B_OK;
}

const char* BMimeType::Type() const
{
    return fInit == B_OK ? fType.c_str() : nullptr;
}

status_t BMimeType::InitCheck() const
{
    return fInit;
}

bool BMimeType::IsValid() const
{
    return fInit == B_OK;
}

std::string BMimeType::RecordPath() const
{
    std::string folder = RegistryFolder();
    if (folder.empty() || fInit != B_OK)
        return std::string();
    // The slash inside the type makes its first part a subfolder: "text/plain" is the file "plain"
    // in the folder "text".
    return folder + "/" + fType;
}

bool BMimeType::IsInstalled() const
{
    std::string path = RecordPath();
    struct stat st;
    // lstat does not follow links, so a symbolic link at the path is no installed type, in line
    // with O_NOFOLLOW in Load.
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

status_t BMimeType::Load(BMessage* record) const
{
    std::string path = RecordPath();
    if (path.empty())
        return fInit != B_OK ? fInit : B_ENTRY_NOT_FOUND;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return status_from_errno(errno);
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        data.append(buffer, size_t(n));
        if (data.size() > kMaxRecordSize) {
            close(fd);
            return B_BAD_DATA;
        }
    }
    close(fd);
    // n is 0 at the end of the file and -1 after a failed read; without this test a partly read
    // record would go on to Unflatten.
    if (n < 0)
        return B_IO_ERROR;
    return record->Unflatten(data.data(), ssize_t(data.size()));
}

status_t BMimeType::Store(const BMessage& record) const
{
    std::string path = RecordPath();
    if (path.empty())
        return fInit != B_OK ? fInit : B_ENTRY_NOT_FOUND;
    std::string folder = path.substr(0, path.rfind('/'));
    status_t status = MakeFolders(folder);
    if (status != B_OK)
        return status;
    // Written beside the record and renamed over it, so a record is always
    // either the old one or the new one.
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return status_from_errno(errno);
    std::string data = record.Flatten();
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // errno is saved first, as close and unlink may overwrite it.
            int err = errno;
            close(fd);
            unlink(temp.c_str());
            return status_from_errno(err);
        }
        done += size_t(n);
    }
    // close can report a write error that came late, so the rename waits for its success; on
    // failure the temporary file is removed and the old record stays.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return status_from_errno(err);
    }
    return B_OK;
}

status_t BMimeType::Install()
{
    if (fInit != B_OK)
        return fInit;
    if (IsInstalled())
        return B_FILE_EXISTS;
    BMessage record;
    record.AddString("type", fType.c_str());
    return Store(record);
}

status_t BMimeType::Delete()
{
    std::string path = RecordPath();
    if (path.empty())
        return fInit != B_OK ? fInit : B_ENTRY_NOT_FOUND;
    if (unlink(path.c_str()) != 0)
        return status_from_errno(errno);
    return B_OK;
}

namespace {

void SetStringField(BMessage& record, const char* field, const char* value)
{
    // A message can hold several values under one name, so adding without removing would leave the
    // old value in front, where FindString looks. A null value stops at the removal.
    record.RemoveName(field);
    if (value)
        record.AddString(field, value);
}

status_t CopyString(const BMessage& record, const char* field, char* out)
{
    const char* value;
    if (!out)
        return B_BAD_VALUE;
    if (record.FindString(field, &value) != B_OK)
        return B_ENTRY_NOT_FOUND;
    // A longer text is cut to fit and still ends with a zero, so the caller's buffer must have
    // room for B_MIME_TYPE_LENGTH bytes.
    snprintf(out, B_MIME_TYPE_LENGTH, "%s", value);
    return B_OK;
}

}  // namespace

template <typename Change>
status_t BMimeType::ChangeRecord(Change change)
{
    if (fInit != B_OK)
        return fInit;
    BMessage record;
    // Any failure of Load, be it a missing, oversized or damaged file, leads to a record with just
    // "type" in it before the change is applied. MakeEmpty drops whatever a failed Unflatten may
    // have left behind.
    if (Load(&record) != B_OK) {
        record.MakeEmpty();
        record.AddString("type", fType.c_str());
    }
    change(record);
    return Store(record);
}

status_t BMimeType::SetShortDescription(const char* description)
{
    if (fInit != B_OK)
        return fInit;
    return ChangeRecord([&](BMessage& r) { SetStringField(r, kShortField, description); });
}

status_t BMimeType::GetShortDescription(char* description) const
{
    BMessage record;
    status_t status = Load(&record);
    return status != B_OK ? status : CopyString(record, kShortField, description);
}

status_t BMimeType::SetLongDescription(const char* description)
{
    if (fInit != B_OK)
        return fInit;
    return ChangeRecord([&](BMessage& r) { SetStringField(r, kLongField, description); });
}

status_t BMimeType::GetLongDescription(char* description) const
{
    BMessage record;
    status_t status = Load(&record);
    return status != B_OK ? status : CopyString(record, kLongField, description);
}

status_t BMimeType::SetIconData(const void* bits, size_t length, icon_size size)
{
    if (fInit != B_OK)
        return fInit;
    if (size != B_LARGE_ICON && size != B_MINI_ICON)
        return B_BAD_VALUE;
    // One byte per pixel: B_LARGE_ICON needs 32 * 32 = 1024 bytes, B_MINI_ICON 16 * 16 = 256. With
    // null bits the length is not looked at.
    if (bits && length != size_t(size) * size_t(size))
        return B_BAD_VALUE;
    return ChangeRecord([&](BMessage& r) {
        r.RemoveName(IconField(size));
        if (bits)
            r.AddData(IconField(size), B_RAW_TYPE, bits, ssize_t(length));
    });
}

status_t BMimeType::GetIconData(std::string* bits, icon_size size) const
{
    if (!bits || (size != B_LARGE_ICON && size != B_MINI_ICON))
        return B_BAD_VALUE;
    BMessage record;
    status_t status = Load(&record);
    if (status != B_OK)
        return status;
    const void* data;
    ssize_t length;
    if (record.FindData(IconField(size), B_RAW_TYPE, &data, &length) != B_OK)
        return B_ENTRY_NOT_FOUND;
    // The length is checked again because the record comes from a file; the caller's string stays
    // untouched unless it is right.
    if (length != size * size)
        return B_BAD_VALUE;
    bits->assign(static_cast<const char*>(data), size_t(length));
    return B_OK;
}

status_t BMimeType::SetPreferredApp(const char* signature, app_verb verb)
{
    if (fInit != B_OK)
        return fInit;
    if (verb != B_OPEN)
        return B_BAD_VALUE;
    return ChangeRecord([&](BMessage& r) { SetStringField(r, kAppField, signature); });
}

status_t BMimeType::GetPreferredApp(char* signature, app_verb verb) const
{
    if (verb != B_OPEN)
        return B_BAD_VALUE;
    BMessage record;
    status_t status = Load(&record);
    return status != B_OK ? status : CopyString(record, kAppField, signature);
}

status_t BMimeType::SetAttrInfo(const BMessage* info)
{
    if (fInit != B_OK)
        return fInit;
    return ChangeRecord([&](BMessage& r) {
        r.RemoveName(kAttrInfoField);
        if (info)
            r.AddMessage(kAttrInfoField, info);
    });
}

status_t BMimeType::GetAttrInfo(BMessage* info) const
{
    if (!info)
        return B_BAD_VALUE;
    BMessage record;
    if (Load(&record) != B_OK)
        return B_ENTRY_NOT_FOUND;
    if (record.FindMessage(kAttrInfoField, info) != B_OK)
        return B_ENTRY_NOT_FOUND;
    return B_OK;
}
