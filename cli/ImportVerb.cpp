// roster import FILE.vcf...: the cards of each file into person files in
// ~/people, card by card, so a file of any size takes little memory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/RosterArguments.h"
#include "cli/Verbs.h"
#include "model/CardReader.h"
#include "model/PersonImport.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace {

constexpr size_t kProgressEvery = 1000;

// What an operand names must be a file one can read; "-" is not taken.
bool Readable(const std::string& file, std::string* why)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "it is a folder";
        return false;
    }
    if (access(file.c_str(), R_OK) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunImportVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    for (const std::string& file : args.Operands()) {
        std::string why;
        if (!Readable(file, &why)) {
            err << "roster import: cannot read " << file << ": " << why << "\n";
            return kRosterUsage;
        }
    }
    BPath home;
    if (find_directory(B_USER_DIRECTORY, &home) != B_OK) {
        err << "roster import: no home folder\n";
        return kRosterUsage;
    }
    PersonImport importer(std::string(home.Path()) + "/people");
    std::string error;
    if (importer.Open(&error) != B_OK) {
        err << "roster import: " << error << "\n";
        return kRosterNothing;
    }
    const bool progress = isatty(STDERR_FILENO);
    size_t created = 0, updated = 0, unchanged = 0, cards = 0;
    std::vector<std::string> refused, dropped;
    for (const std::string& file : args.Operands()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            refused.push_back(file + ": cannot be read: " + std::strerror(errno));
            continue;
        }
        CardReader reader(in);
        CardPerson person;
        CardProblem problem;
        size_t number = 0;
        for (;;) {
            CardReader::Status status = reader.Next(person, problem);
            if (status == CardReader::Status::End)
                break;
            if (status == CardReader::Status::Refused) {
                refused.push_back(file + ": " + problem.message);
                continue;
            }
            number++;
            std::string name = person.fullName;
            PersonImport::Outcome outcome = importer.Apply(std::move(person));
            person = CardPerson();
            std::string where = file + ": card " + std::to_string(number) + " (" + name.substr(0, 80) + ")";
            switch (outcome.result) {
            case PersonImport::Result::Created: created++; break;
            case PersonImport::Result::Updated: updated++; break;
            case PersonImport::Result::Unchanged: unchanged++; break;
            case PersonImport::Result::Refused: refused.push_back(where + ": " + outcome.error); break;
            }
            if (!outcome.dropped.empty())
                dropped.push_back(where + ": " + outcome.dropped);
            if (progress && ++cards % kProgressEvery == 0)
                err << "roster import: " << cards << " cards read\r" << std::flush;
        }
    }
    if (progress && cards >= kProgressEvery)
        err << "\n";
    std::string summary = Plural(created, "person", "persons") + " imported, " + std::to_string(updated) +
                          " updated, " + std::to_string(unchanged) + " unchanged, " +
                          Plural(refused.size(), "card", "cards") + " refused";
    out << summary << (refused.empty() ? "\n" : ":\n");
    for (const std::string& r : refused)
        out << "  refused: " << r << "\n";
    for (const std::string& d : dropped)
        out << "  " << d << "\n";
    return refused.empty() ? kRosterFound : kRosterNothing;
}
