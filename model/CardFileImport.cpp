// The import of a .vcf file into person files, and its summary.
#include "model/CardFileImport.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "model/CardReader.h"
#include "platform/storage/File.h"

namespace rw {

namespace {

// Counted over the whole summary, not per file: if earlier files left cards at 240, the tenth card
// applied from the next file triggers the callback.
constexpr size_t kProgressEvery = 250;

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string ImportSummary::Headline() const
{
    return Plural(created, "person", "persons") + " imported, " + std::to_string(updated) + " updated, " +
           std::to_string(unchanged) + " unchanged, " + Plural(refused.size(), "card", "cards") + " refused";
}

// Refused cards come first and share one line budget with the dropped ones. With 3 refused, 2
// dropped and maxLines 4, all refusals and one drop are printed, then "… and 1 more".
std::string ImportSummary::Text(size_t maxLines) const
{
    std::string text = Headline();
    if (!refused.empty())
        text += ":";
    size_t lines = 0, total = refused.size() + dropped.size();
    for (const std::string& r : refused)
        if (lines++ < maxLines)
            text += "\n  refused: " + r;
    for (const std::string& d : dropped)
        if (lines++ < maxLines)
            text += "\n  " + d;
    if (total > maxLines)
        text += "\n  \u2026 and " + std::to_string(total - maxLines) + " more";
    return text;
}

// Adds to the summary without resetting it, so one summary can span several files. False means
// that progress asked to stop; an unreadable file or a refused card still gives true and shows up
// in the refused list.
bool ImportCardFile(PersonImport& importer, const std::string& file, const std::string& label,
                    ImportSummary* summary, const ImportProgress& progress)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        summary->refused.push_back(label + ": cannot be read: " + std::strerror(errno));
        return true;
    }
    CardReader reader(in);
    CardPerson person;
    CardProblem problem;
    size_t number = 0;
    for (;;) {
        CardReader::Status status = reader.Next(person, problem);
        if (status == CardReader::Status::End)
            break;
        // Such a card raises neither number nor the cards tally: one refused here between two
        // readable cards leaves those as card 1 and card 2.
        if (status == CardReader::Status::Refused) {
            summary->refused.push_back(label + ": " + problem.message);
            continue;
        }
        number++;
        // Copied before the move below, which leaves person's fields unspecified; the fresh
        // CardPerson then gives the next card a clean start.
        std::string name = person.fullName;
        PersonImport::Outcome outcome = importer.Apply(std::move(person));
        person = CardPerson();
        std::string where = label + ": card " + std::to_string(number) + " (" + name.substr(0, 80) + ")";
        switch (outcome.result) {
        case PersonImport::Result::Created: summary->created++; break;
        case PersonImport::Result::Updated: summary->updated++; break;
        case PersonImport::Result::Unchanged: summary->unchanged++; break;
        case PersonImport::Result::Refused: summary->refused.push_back(where + ": " + outcome.error); break;
        }
        if (!outcome.dropped.empty())
            summary->dropped.push_back(where + ": " + outcome.dropped);
        if (++summary->cards % kProgressEvery == 0 && progress) {
            // tellg gives -1 once the stream has failed, as after a read past the end; unchecked,
            // the cast would turn that into a huge offset.
            std::streamoff at = in.tellg();
            if (!progress(summary->cards, at < 0 ? 0 : uint64_t(at)))
                return false;
        }
    }
    return true;
}

bool LooksLikeCardFile(const std::string& path)
{
    // The dot must follow the last slash, so that in "a.vcf/anna" the folder's suffix is not taken
    // for the file's.
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string ext = path.substr(dot + 1);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "vcf" || ext == "vcard")
            return true;
    }
    // Only a regular file is looked into: a FIFO or a device dropped on the
    // window must not make it wait.
    BFile file(path.c_str(), B_READ_ONLY);
    char head[512];
    // A failed open or read leaves got at 0 or below, which makes text empty and the answer false.
    ssize_t got = file.InitCheck() == B_OK ? file.Read(head, sizeof head) : 0;
    std::string text(head, got > 0 ? size_t(got) : 0);
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    at = text.find_first_not_of(" \t\r\n", at);
    static const char kBegin[] = "begin:vcard";
    if (at == std::string::npos || text.size() - at < sizeof kBegin - 1)
        return false;
    for (size_t i = 0; i + 1 < sizeof kBegin; i++)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != kBegin[i])
            return false;
    return true;
}

}  // namespace rw
