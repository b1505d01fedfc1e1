// roster export [--group NAME] [-o FILE] [--vcard3]: every person as one
// vCard, to the standard output or to FILE. The only write to a person is
// its UID at its first export, so that the card keeps it afterwards.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/Verbs.h"
#include "model/CardPerson.h"
#include "model/CardWriter.h"
#include "model/GroupList.h"
#include "model/PersonFile.h"
#include "platform/storage/Node.h"

namespace {

// The card of one person file; a person without a UID is given one here.
bool CardOf(const std::string& path, CardVersion version, std::string* card, std::string* error)
{
    BNode node(path.c_str());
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

// Writes to a temporary file beside `target`, renamed over it at the end.
class ExportFile {
public:
    bool Open(const std::string& target, std::string* error)
    {
        fTarget = target;
        size_t slash = target.rfind('/');
        std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
        std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
        fTemp = (slash == std::string::npos ? std::string() : dir) + "." + leaf + ".XXXXXX";
        int fd = mkstemp(fTemp.data());
        if (fd < 0 || !(fFile = fdopen(fd, "w"))) {
            *error = "cannot write " + target + ": " + std::strerror(errno);
            if (fd >= 0)
                close(fd);
            return false;
        }
        fchmod(fd, 0644 & ~CurrentUmask());
        return true;
    }
    bool Write(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), fFile) == text.size(); }
    bool Commit(std::string* error)
    {
        bool ok = std::fflush(fFile) == 0 && fsync(fileno(fFile)) == 0;
        ok = std::fclose(fFile) == 0 && ok;
        fFile = nullptr;
        if (ok && rename(fTemp.c_str(), fTarget.c_str()) == 0)
            return true;
        *error = "cannot write " + fTarget + ": " + std::strerror(errno);
        unlink(fTemp.c_str());
        return false;
    }
    ~ExportFile()
    {
        if (fFile) {
            std::fclose(fFile);
            unlink(fTemp.c_str());
        }
    }

private:
    static mode_t CurrentUmask()
    {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }
    std::string fTarget, fTemp;
    FILE* fFile = nullptr;
};

}  // namespace

int RunExportVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    const std::string* group = args.Option("group");
    const std::string* target = args.Option("o");
    CardVersion version = args.Option("vcard3") ? CardVersion::V3 : CardVersion::V4;
    if (target && target->empty()) {
        err << "roster export: -o needs a file name\n";
        return kRosterUsage;
    }
    AddressBook book;
    std::string error;
    if (!book.Load({F_GROUPNAME}, &error)) {
        err << "roster export: " << error << "\n";
        return kRosterNothing;
    }
    std::vector<std::string> paths;
    for (const RosterPerson& p : book.Persons())
        if (!group || p.InGroup(*group))
            paths.push_back(p.path);
    std::sort(paths.begin(), paths.end());

    ExportFile file;
    if (target && !file.Open(*target, &error)) {
        err << "roster export: " << error << "\n";
        return kRosterUsage;
    }
    int status = kRosterFound;
    std::string card;
    for (const std::string& path : paths) {
        if (!CardOf(path, version, &card, &error)) {
            err << "roster export: " << error << "\n";
            status = kRosterNothing;
            continue;
        }
        if (!target) {
            out << card;
        } else if (!file.Write(card)) {
            err << "roster export: cannot write " << *target << ": " << std::strerror(errno) << "\n";
            return kRosterNothing;
        }
    }
    if (target && !file.Commit(&error)) {
        err << "roster export: " << error << "\n";
        return kRosterNothing;
    }
    if (paths.empty() && group)
        return kRosterNothing;
    return status;
}
