// Person files to vCards, and the file they go to.
#include "model/PersonExport.h"

#include "model/CardPerson.h"
#include "model/PersonFile.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

namespace rw {

namespace {

constexpr int kMaxTempTries = 1000;

}  // namespace

bool PersonCards::Card(const std::string& path, std::string* card, std::string* error)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder != fFolder) {
        fFolder = folder;
        BDirectory dir(folder.empty() ? "/" : folder.c_str());
        fFolderKnown = dir.InitCheck() == B_OK && dir.GetNodeRef(&fFolderNode) == B_OK;
    }
    BNode node;
    if (fFolderKnown) {
        entry_ref ref(fFolderNode.device, fFolderNode.node, leaf.c_str());
        node.SetTo(&ref);
    } else {
        node.SetTo(path.c_str());
    }
    CardVersion version = fVersion;
    time_t modified;
    if (node.InitCheck() != B_OK || node.GetModificationTime(&modified) != B_OK) {
        *error = "cannot read " + path;
        return false;
    }
    CardAttributes attributes;
    std::string text;
    for (int i = 0; i <= F_END; i++)
        if (ReadPersonText(&node, PersonAttributeName(FIELDS(i)), &text))
            attributes.emplace_back(PersonAttributeName(FIELDS(i)), text);
    for (const char* name : {kCardUidAttribute, kCardRevAttribute, kCardExtraAttribute})
        if (ReadPersonText(&node, name, &text))
            attributes.emplace_back(name, text);
    CardPerson person = FromAttributes(attributes);
    CardWriteOptions options;
    options.version = version;
    if (person.uid.empty()) {
        person.uid = CardWriter::UidFor(person, options);
        status_t status = WritePersonText(&node, kCardUidAttribute, person.uid.c_str());
        if (status != B_OK) {
            *error = "cannot store the UID of " + path + ": " + status_text(status);
            return false;
        }
    }
    // Extended attributes leave the modification time alone, so this is
    // when the person was last changed.
    options.rev = CardWriter::Timestamp(modified);
    *card = CardWriter::Write(person, options);
    return true;
}

CardFileWriter::~CardFileWriter()
{
    if (fFile) {
        delete fFile;
        BEntry(fTemp.c_str()).Remove();
    }
}

bool CardFileWriter::Open(const std::string& target, std::string* error)
{
    fTarget = target;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    status_t status = B_ERROR;
    for (int n = 1; n <= kMaxTempTries; n++) {
        fTemp = dir + "." + leaf + ".part" + (n > 1 ? std::to_string(n) : std::string());
        fFile = new BFile(fTemp.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        status = fFile->InitCheck();
        if (status == B_OK)
            return true;
        delete fFile;
        fFile = nullptr;
        if (status != B_FILE_EXISTS)
            break;
    }
    *error = "cannot write " + target + ": " + status_text(status);
    return false;
}

bool CardFileWriter::Write(const std::string& text, std::string* error)
{
    ssize_t wrote = fFile ? fFile->Write(text.data(), text.size()) : ssize_t(B_NO_INIT);
    if (wrote == ssize_t(text.size()))
        return true;
    *error = "cannot write " + fTarget + ": " + status_text(wrote < 0 ? status_t(wrote) : B_DEVICE_FULL);
    return false;
}

bool CardFileWriter::Commit(std::string* error)
{
    if (!fFile) {
        *error = "cannot write " + fTarget;
        return false;
    }
    status_t status = fFile->Sync();
    delete fFile;
    fFile = nullptr;
    std::string leaf = fTarget.substr(fTarget.rfind('/') == std::string::npos ? 0 : fTarget.rfind('/') + 1);
    BEntry temp(fTemp.c_str());
    if (status == B_OK)
        status = temp.Rename(leaf.c_str(), true);
    if (status == B_OK)
        return true;
    *error = "cannot write " + fTarget + ": " + status_text(status);
    temp.Remove();
    return false;
}

}  // namespace rw
