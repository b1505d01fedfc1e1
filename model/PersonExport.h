// The other way out of the address book: the vCard of a person file, and a
// .vcf file that appears whole or not at all (written beside its place and
// renamed over it at the end), for `roster export` and the window alike.
#pragma once

#include <string>

#include "model/CardWriter.h"

class BFile;

// The card of the person file at `path`. A person without a UID is given
// one here and keeps it (the only write an export makes to a person).
bool CardOfPerson(const std::string& path, CardVersion version, std::string* card, std::string* error);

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
    std::string fTarget, fTemp;
    BFile* fFile = nullptr;
};
