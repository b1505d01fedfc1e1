// Person files to vCards, and the file they go to.
#include "model/PersonExport.h"

#include "model/CardPerson.h"
#include "model/PersonFile.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Node.h"

namespace rw {

// Opens the file, gathers its attributes into a CardPerson, makes sure it has a UID and writes the
// card. On failure only the error is set and the card is left alone.
bool PersonCards::Card(const std::string& path, std::string* card, std::string* error)
{
    size_t slash = path.rfind('/');
    // For "/x.person" the slash is at 0 and the folder is empty, which is why the directory below
    // is opened as "/" in that case.
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // A failed lookup is remembered too: files of that folder are then opened by their full path
    // until another folder comes up.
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
    // Runs through F_END itself, the index that stands for the full name.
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
        // Stored before the card is made, so that no card goes out with a UID the file does not
        // hold; the next export then finds the same one.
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
    delete fFile;  // and so what was written, when not committed
}

bool CardFileWriter::Open(const std::string& target, std::string* error)
{
    fTarget = target;
    // Opening again drops an earlier file that was not committed.
    delete fFile;
    fFile = new BAtomicFile(target.c_str(), 0644);
    status_t status = fFile->InitCheck();
    if (status == B_OK)
        return true;
    delete fFile;
    fFile = nullptr;
    *error = "cannot write " + target + ": " + status_text(status);
    return false;
}

bool CardFileWriter::Write(const std::string& text, std::string* error)
{
    // Without an open file this is the negative B_NO_INIT, so it takes the failure path. A short
    // count carries no error code of its own and is reported as a full device.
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
    status_t status = fFile->Commit();
    // Let go whether or not the commit worked: a later Write or Commit fails until Open is called
    // again.
    delete fFile;
    fFile = nullptr;
    if (status == B_OK)
        return true;
    *error = "cannot write " + fTarget + ": " + status_text(status);
    return false;
}

}  // namespace rw
