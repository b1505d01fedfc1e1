// roster's verbs, exit statuses and answers, over a small address book.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "CliFixture.h"
#include "cli/AddressBook.h"
#include "cli/RosterPerson.h"
#include "cli/TextFold.h"
#include "platform/storage/Trash.h"

using namespace rw;

namespace {

// Runs roster's verbs in a test home and compares exit status, standard output and standard error
// with tables of expected answers. SetUp writes six persons and one file without a group before
// each fixture test, and later tests count on exactly these people, so another person here changes
// the totals and listings below. Statuses follow one scheme: 0 for an answer, 1 when nobody or too
// many match, 2 for a wrong command line. The folding and person value tests need no files and
// call their classes directly.
class RosterVerbs : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // The line break in the notes is there for show, which must indent the second line, and
        // the phone number for the search by digits.
        Person("ann", {{"META:name", "Ann Lee"}, {"META:firstname", "Ann"}, {"META:lastname", "Lee"},
                          {"META:group", "Friends"}, {"META:email", "ann@example.org"},
                          {"META:hphone", "+49-30-1234"}, {"META:notes", "met in Lyon\nsecond line"}});
        // In two groups at once: list --group=Work includes him, yet groups counts him once, under
        // Friends. The third e-mail field checks that addresses beyond the first are searched and
        // shown.
        Person("alvaro", {{"META:name", "Álvaro Müller"}, {"META:firstname", "Álvaro"},
                             {"META:lastname", "Müller"}, {"META:group", "Work, Friends"},
                             {"META:email", "alvaro@example.org"}, {"META:email3", "am@example.net"}});
        // An empty group still makes a person, counted under Orphans. With no first and last name
        // stored, sorting has to split the full name.
        Person("olga", {{"META:name", "Ольга Ёлкина"}, {"META:group", ""}, {"META:email", "olga@example.ru"},
                           {"META:company", "Σοφία Ltd"}});
        // Has no address, so a query that matches only this person has nothing to print and ends
        // with status 1.
        Person("nomail", {{"META:name", "Zed Nomail"}, {"META:group", "Work"}, {"META:wphone", "(030) 99 88"}});
        // Two persons share one name: show must refuse to choose between them, while list prints
        // both.
        Person("anna1", {{"META:name", "Anna Berg"}, {"META:group", "Work"}, {"META:email", "a1@example.org"}});
        Person("anna2", {{"META:name", "Anna Berg"}, {"META:group", "Work"}, {"META:email", "a2@example.org"}});
        // Not a person: no group attribute.
        Person("stray", {{"META:name", "Ann Stray"}, {"META:email", "stray@example.org"}});
    }
};

// One command line and what it must give. The texts are looked for as parts, and an empty string
// is found at position 0 of any output, so "" leaves that stream unchecked.
struct VerbCase {
    std::vector<std::string> args;
    int status;
    const char* inOut;  // a part of the standard output ("" for none)
    const char* inErr;  // a part of the standard error
};

TEST_F(RosterVerbs, VerbsOptionsAndExitStatuses)
{
    // After "--" an option-like word is plain text, so "--help" is searched for and gives 0
    // matches with status 1, not the help. Options take their value as the next word or after "=".
    // The groups add up to 2 + 3 + 1 = 6, one count for each person.
    const VerbCase cases[] = {
        {{"--version"}, 0, "roster 3.0dr8\n", ""},
        {{"--help"}, 0, "roster query TEXT", ""},
        {{"query", "--help"}, 0, "query_command", ""},
        {{"list", "--help"}, 0, "--format", ""},
        {{}, 2, "", "usage: roster"},
        {{"frobnicate"}, 2, "", "unknown verb: frobnicate"},
        {{"--frobnicate"}, 2, "", "unknown option"},
        {{"query"}, 2, "", "usage: roster query TEXT"},
        {{"query", "a", "b"}, 2, "", "wrong number"},
        {{"query", "--group", "x", "ann"}, 2, "", "unknown option"},
        {{"list", "--format"}, 2, "", "needs a value"},
        {{"list", "--format", "name,bogus"}, 2, "", "unknown field"},
        {{"query", ""}, 2, "", "empty"},
        {{"query", "ann"}, 0, "ann@example.org\tAnn Lee\tFriends\n", ""},
        {{"query", "nobody-at-all"}, 1, "0 matches\n", ""},
        {{"query", "--", "--help"}, 1, "0 matches", ""},
        {{"show", "Ann Lee"}, 0, "E-mail: ann@example.org\n", ""},
        {{"show", "ann lee"}, 0, "Notes: met in Lyon\n  second line\n", ""},
        {{"show", "Anna Berg"}, 1, "", "2 persons match"},
        {{"show", "Nobody"}, 1, "", "nobody is called"},
        {{"list", "--group", "Nobody"}, 1, "", ""},
        {{"list", "--group=Work", "--format=name"}, 0, "Anna Berg\nAnna Berg\nÁlvaro Müller\nZed Nomail\n", ""},
        {{"groups"}, 0, "Friends\t2\nWork\t3\nOrphans\t1\n", ""},
    };
    for (const VerbCase& c : cases) {
        // The brackets keep empty arguments visible in a failure message: {"query", ""} reads as
        // [query][].
        std::string line;
        for (const std::string& a : c.args)
            line += "[" + a + "]";
        RosterResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << line << "\n" << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << line << "\n" << r.err;
    }
}

TEST_F(RosterVerbs, ShowNamesFieldsWithTheEditorsLabelsAndShowsAFileByPath)
{
    // An argument that is a path picks the file itself, so no name has to be unique.
    RosterResult r = Run({"show", fFolder + "/alvaro"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("First name: Álvaro\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Group: Work, Friends\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("E-mail 3: am@example.net\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Title:"), std::string::npos) << "empty fields are left out";
    // A path to no file counts as nobody found, status 1, and not as a usage error.
    EXPECT_EQ(Run({"show", fFolder + "/missing"}).status, 1);
}

TEST_F(RosterVerbs, ListSortsByLastThenFirstNameAndPrintsTheDefaultColumns)
{
    // The sort keys are Berg, Berg, Lee, Müller, Nomail and Ёлкина; the Cyrillic name comes last
    // because its first byte is above any ASCII letter. Empty columns keep their tabs, so each
    // line has four fields, and the phone column takes the work number when that is the one
    // stored.
    RosterResult r = Run({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    // C collation in the test (no locale set): byte order of the last names,
    // names split from the full name when the parts are missing.
    EXPECT_EQ(r.out,
        "Anna Berg\tWork\ta1@example.org\t\n"
        "Anna Berg\tWork\ta2@example.org\t\n"
        "Ann Lee\tFriends\tann@example.org\t+49-30-1234\n"
        "Álvaro Müller\tWork, Friends\talvaro@example.org\t\n"
        "Zed Nomail\tWork\t\t(030) 99 88\n"
        "Ольга Ёлкина\t\tolga@example.ru\t\n");
    r = Run({"list", "--format", "last,first,company,path"});
    EXPECT_NE(r.out.find("Ёлкина\tОльга\tΣοφία Ltd\t" + fFolder + "/olga\n"), std::string::npos) << r.out;
}

// A person keeps its fields' texts together: each set, replaced, cleared
// and cut at a zero as a value is read, the others untouched.
TEST(RosterPersonValues, SetReplaceAndClearLeaveTheOtherFields)
{
    RosterPerson p;
    EXPECT_EQ(p.Value(F_HEMAIL), "");
    EXPECT_NE(p.Value(F_HEMAIL).data(), nullptr);  // a text even when empty
    // The steps build on each other: email and notes are what the same person must hold after each
    // step. The e-mail goes from 15 to 3 to 300 characters, so a replacement that shrinks or grows
    // must not disturb the notes beside it. The explicit length 12 carries the text past its zero
    // byte, which a plain literal would not.
    struct Step {
        FIELDS field;
        std::string text;
        std::string email;  // then
        std::string notes;
    } steps[] = {
        {F_HEMAIL, "ann@example.org", "ann@example.org", ""},
        {F_NOTES, std::string("first\0hidden", 12), "ann@example.org", "first"},
        {F_HEMAIL, "a@b", "a@b", "first"},
        {F_HEMAIL, std::string(300, 'x'), std::string(300, 'x'), "first"},
        {F_NOTES, "", std::string(300, 'x'), ""},
    };
    for (const Step& s : steps) {
        p.SetValue(s.field, s.text);
        EXPECT_EQ(p.Value(F_HEMAIL), s.email) << s.text;
        EXPECT_EQ(p.Value(F_NOTES), s.notes) << s.text;
        // A field that was never set must stay empty while its neighbours change size.
        EXPECT_EQ(p.Value(F_FIRSTNAME), "");
    }
    p.ClearValues();
    EXPECT_EQ(p.Value(F_HEMAIL), "");
    // Names split from the full name when both parts are missing.
    p.fullName = "Ada King Lovelace";
    // The split is at the last space, so all words before it belong to the first name.
    EXPECT_EQ(p.LastName(), "Lovelace");
    EXPECT_EQ(p.FirstName(), "Ada King");
    // One stored part is enough to end the splitting: the first name is now empty, not "Ada King".
    p.SetValue(F_LASTNAME, "Byron");
    EXPECT_EQ(p.LastName(), "Byron");
    EXPECT_EQ(p.FirstName(), "");
}

// Case and accents are ignored over Latin, Greek and Cyrillic, precomposed
// or decomposed; phone numbers match by their digits.
TEST_F(RosterVerbs, QueryFoldsCaseAndAccentsAndPhonePunctuation)
{
    // Phone texts are compared by digits alone: "4930-1234" and the stored "+49-30-1234" both
    // become 49301234. "030 9988" does find 0309988, but a match without an address gives no line
    // and so status 1.
    struct {
        const char* text;
        const char* address;  // expected among the answers, null: no answer
    } cases[] = {
        {"alvaro", "alvaro@example.org"},
        {"MULLER", "alvaro@example.org"},
        {"mu\xcc\x88ller", "alvaro@example.org"},  // u + combining diaeresis
        {"ольга", "olga@example.ru"},
        {"ЕЛКИНА", "olga@example.ru"},
        {"σοφια", "olga@example.ru"},
        {"ΣΟΦΊΑ", "olga@example.ru"},
        {"+49 30 1234", "ann@example.org"},
        {"4930-1234", "ann@example.org"},
        {"lyon", "ann@example.org"},
        {"EXAMPLE.NET", "am@example.net"},
        {"030 9988", nullptr},  // matches Zed, who has no address
        {"stray", nullptr},
    };
    for (const auto& c : cases) {
        RosterResult r = Run({"query", c.text});
        if (c.address) {
            EXPECT_EQ(r.status, 0) << c.text << "\n" << r.out;
            // The added tab makes the match end where the address column ends.
            EXPECT_NE(r.out.find(std::string(c.address) + "\t"), std::string::npos) << c.text << "\n" << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << c.text << "\n" << r.out;
        }
    }
}

TEST(TextFold, FoldsLettersOfSeveralScripts)
{
    // Folding can change the length, as ß becomes ss and Æ becomes ae. Bytes that are not valid
    // UTF-8, or a sequence cut short, pass through unchanged. The literal "a\xff" "b" is split
    // because the compiler would otherwise read the b as a further hex digit.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Ærøskøbing", "aeroskobing"}, {"Straße", "strasse"}, {"ŁÓDŹ", "lodz"}, {"Čapek", "capek"},
        {"Ἀθῆναι", "Ἀθῆναι"},  // polytonic letters outside the table stay as they are
        {"ΆΈΉΊΌΎΏ", "αεηιουω"}, {"ς", "σ"}, {"ЙЁЇЎ", "иеіу"}, {"Ωmega", "ωmega"},
        {"a\xff" "b", "a\xff" "b"}, {"\xc3", "\xc3"}, {"\xe2\x82", "\xe2\x82"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextFold::Fold(c.in), c.out) << c.in;
}

// The search without a folded copy must agree with folding, on ASCII text
// (where it takes its short way) and on text that is not.
TEST(TextFold, ContainsAgreesWithFolding)
{
    // The rows cover a text shorter than the needle, an empty text, an empty needle, a match that
    // starts inside an earlier partial one ("nna" in "annann") and brackets, which must not be
    // folded as letters.
    struct {
        const char* text;
        const char* needle;
    } cases[] = {
        {"Ann Lee", "ann"}, {"ANN", "ann"}, {"xAnN", "ann"}, {"An", "ann"}, {"", "a"}, {"abc", ""},
        {"annann", "nna"}, {"a@EXAMPLE.org", "example.o"}, {"[Z]", "[z]"}, {"Ann", "ánn"},
        {"Álvaro", "alv"}, {"Müller", "muller"}, {"Ольга", "ольг"}, {"a\xff" "Nn", "nn"}, {"Tab\tBy", "b\tb"},
    };
    for (const auto& c : cases) {
        // Contains expects a needle that is already folded; only the text is folded during the
        // search.
        std::string needle = TextFold::Fold(c.needle);
        EXPECT_EQ(TextFold::Contains(c.text, needle), TextFold::Fold(c.text).find(needle) != std::string::npos)
            << c.text << " / " << c.needle;
    }
}

// mutt's query_command format: one free first line, then
// address<TAB>name<TAB>other, each line with exactly two tabs.
TEST_F(RosterVerbs, QueryAnswersInMuttsFormat)
{
    // The tab and the line break inside these values must come out as spaces, or the answer would
    // gain columns and lines. Two addresses give two lines for one person.
    Person("tabby", {{"META:name", "Tab\tBy\nNew"}, {"META:group", "A\tB"}, {"META:email", "t@example.org"},
                        {"META:email2", "t2@example.org"}});
    RosterResult r = Run({"query", "example"});
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string first;
    ASSERT_TRUE(std::getline(lines, first));
    std::vector<std::string> addresses;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> parts;
        size_t start = 0;
        // Splitting by hand keeps an empty last column, which Olga's line has because her group is
        // empty; reading tab by tab with getline would drop it and count two parts.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            parts.push_back(line.substr(start, tab - start));
        parts.push_back(line.substr(start));
        ASSERT_EQ(parts.size(), 3u) << line;
        EXPECT_NE(parts[0].find('@'), std::string::npos) << line;
        EXPECT_FALSE(parts[1].empty()) << line;
        addresses.push_back(parts[0]);
    }
    EXPECT_EQ(first, std::to_string(addresses.size()) + " matches");
    // Ann 1, Álvaro 2, Olga 1, the two Annas 2 and tabby 2 make 8. The first line counts
    // addresses, not persons.
    EXPECT_EQ(addresses.size(), 8u);  // every address of every person
    EXPECT_NE(r.out.find("t2@example.org\tTab By New\tA B\n"), std::string::npos) << r.out;
}

TEST_F(RosterVerbs, BadInputIsRefusedOrAnsweredWithoutHarm)
{
    EXPECT_EQ(Run({"query", std::string(100 * 1024, 'x')}).status, 1);
    EXPECT_EQ(Run({"query", "\xff\xfe\xc3"}).status, 1);
    EXPECT_EQ(Run({"show", std::string(100 * 1024, 'x')}).status, 1);
    EXPECT_EQ(Run({std::string(100 * 1024, 'v')}).status, 2);
    // Values that are not valid UTF-8 must be found by their readable part and printed byte for
    // byte.
    Person("bad", {{"META:name", "Bad \xff\xfe Utf"}, {"META:group", "\xc3"}, {"META:email", "bad@example.org"}});
    RosterResult r = Run({"query", "bad"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("bad@example.org\tBad \xff\xfe Utf\t\xc3\n"), std::string::npos);
    EXPECT_EQ(Run({"groups"}).status, 0);
}

// Takes a snapshot of a folder keyed by path and attribute name, so comparing two of them also
// shows files and attributes that were added or removed.
std::map<std::string, std::string> DumpAttributes(const std::string& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string path = entry.path();
        char names[65536];
        ssize_t n = llistxattr(path.c_str(), names, sizeof names);
        // The names come as one block, each ended by a zero byte, so a step is the name's length
        // plus one. A failed call returns -1 and the loop does not run.
        for (ssize_t i = 0; i < n; i += ssize_t(strlen(names + i)) + 1) {
            char value[65536];
            ssize_t size = lgetxattr(path.c_str(), names + i, value, sizeof value);
            all[path + "|" + (names + i)] = std::string(value, size_t(std::max<ssize_t>(size, 0)));
        }
        struct stat st;
        lstat(path.c_str(), &st);
        // The change time is included because writing an attribute moves it even when the value
        // stays the same.
        all[path + "|stat"] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                              std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                              std::to_string(st.st_ctim.tv_nsec);
    }
    return all;
}

TEST_F(RosterVerbs, ReadingVerbsNeverWriteAPersonFile)
{
    // The results of the runs don't matter here, only that none of them leaves a trace.
    auto before = DumpAttributes(fFolder);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"query", "a"}, {"list"}, {"list", "--format", "name,notes"}, {"groups"}, {"show", "Ann Lee"},
             {"show", fFolder + "/olga"}, {"show", "Anna"}})
        Run(args);
    EXPECT_EQ(DumpAttributes(fFolder), before);
}

TEST_F(RosterVerbs, FindsTheIndexWhereTheEngineKeepsIt)
{
    // roster opens the index file by itself when another program keeps it, so both ways of finding
    // the path must agree.
    EXPECT_EQ(AddressBook::IndexPath(), platform::VolumeEngine::Boot()->IndexPath());
}

}  // namespace

// A person put in the desktop's trash is out of the address book for every
// verb, as it is out of the tree; the others stay.
TEST_F(RosterVerbs, PersonsInTheTrashAreLeftOut)
{
    // A trashed file still lies under the home and keeps its attributes, group included, so only
    // its place can tell that it is out.
    Person("trashed", {{"META:name", "Tess Trashed"}, {"META:group", "Bin"}, {"META:email", "tess@example.org"}});
    ASSERT_EQ(Run({"query", "tess"}).status, 0) << "found before it is trashed";
    std::string trashed;
    ASSERT_EQ(move_to_trash((fFolder + "/trashed").c_str(), &trashed), B_OK);
    // With the engine shut down, the runs below cannot lean on what it held in memory before the
    // move.
    platform::VolumeEngine::ShutdownBoot();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* absent;
    };
    const Case cases[] = {
        {{"query", "tess"}, 1, "tess@example.org"},
        {{"list"}, 0, "Tess"},
        {{"groups"}, 0, "Bin"},
        {{"show", "Tess Trashed"}, 1, "tess@example.org"},
    };
    for (const Case& c : cases) {
        RosterResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.out << r.err;
        EXPECT_EQ(r.out.find(c.absent), std::string::npos) << c.args[0] << ": " << r.out;
    }
    EXPECT_NE(Run({"list"}).out.find("Ann Lee"), std::string::npos);
    std::filesystem::remove(trashed);
}
