// The other way out of the address book: the vCard of a person file, and a
// .vcf file that appears whole or not at all (written beside its place and
// renamed over it at the end), for `roster export` and the window alike.
#pragma once

#include <string>

#include "model/CardWriter.h"
#include "platform/storage/NodeRef.h"

class BAtomicFile;

namespace rw {

// The cards of person files, one after the other. A person without a UID
// is given one here and keeps it (the only write an export makes to a
// person). Files are opened through their folder, which is looked up once
// for all the files in it rather than once a file.
class PersonCards {
public:
    explicit PersonCards(CardVersion version) : fVersion(version) {}
    bool Card(const std::string& path, std::string* card, std::string* error);

private:
    CardVersion fVersion;
    std::string fFolder;  // the folder of the last file, "" for none
    node_ref fFolderNode;
    bool fFolderKnown = false;
};

class CardFileWriter {
public:
    CardFileWriter() = default;
    CardFileWriter(const CardFileWriter&) = delete;
    CardFileWriter& operator=(const CardFileWriter&) = delete;
    // Removes what was written when Commit was not reached.
    ~CardFileWriter();

    bool Open(const std::string& target, std::string* error);
    bool Write(const std::string& text, std::string* error);
    // Flushes to the disk and puts the file in its place, replacing what
    // was there.
    bool Commit(std::string* error);

private:
    std::string fTarget;
    BAtomicFile* fFile = nullptr;
};

}  // namespace rw
