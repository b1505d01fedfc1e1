// Outside bytes read as a vCard file: every card that reads must fit into
// the attribute room or say it cannot, and, written again as 4.0 and as
// 3.0, must read back as one card with the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "model/CardReader.h"
#include "model/CardRoom.h"
#include "model/CardWriter.h"

using namespace rw;

namespace {
// Writes the person in the given version and reads it back. Any difference ends in abort, which
// the fuzzer records as a failure.
void CheckWrittenAgain(const CardPerson& person, CardVersion version)
{
    CardWriteOptions options;
    options.version = version;
    // A fixed value keeps the written card the same from run to run, so a failing input can be
    // repeated.
    options.rev = "20240101T000000Z";
    std::istringstream in(CardWriter::Write(person, options));
    CardReader reader(in);
    CardPerson back;
    CardProblem problem;
    if (reader.Next(back, problem) != CardReader::Status::Card)
        abort();
    for (int i = 0; i < F_END; i++)
        if (back.values[i] != person.values[i])
            abort();
    // An empty full name is not compared, so the card read back may hold one.
    if (!person.fullName.empty() && back.fullName != person.fullName)
        abort();
    if (back.uid != CardWriter::UidFor(person, options))
        abort();
    // A second card here would mean that some value had broken out of its own card.
    if (reader.Next(back, problem) != CardReader::Status::End)
        abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CardReader reader(in);
    CardPerson person;
    CardProblem problem;
    for (;;) {
        CardReader::Status status = reader.Next(person, problem);
        if (status == CardReader::Status::End)
            break;
        if (status == CardReader::Status::Refused) {
            if (problem.message.rfind("line " + std::to_string(problem.line) + ": ", 0) != 0)
                abort();
            continue;
        }
        // Both versions are checked before FitToRoom, which may drop extra lines from the person.
        CheckWrittenAgain(person, CardVersion::V4);
        CheckWrittenAgain(person, CardVersion::V3);
        size_t before = person.ExtraLines().size();
        CardRoomReport report = FitToRoom(person);
        // The reported fit must agree with a cost worked out afresh after the fitting.
        if (report.fits != (CardPersonCost(person) <= kCardAttributeRoom))
            abort();
        // Each extra line must be either kept or reported: with 5 before and 2 dropped, 3 must
        // remain.
        if (person.ExtraLines().size() + report.dropped.size() != before)
            abort();
    }
    return 0;
}
