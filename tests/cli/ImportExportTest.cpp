// roster import and roster export: which person a card becomes, that
// unchanged persons are never written, what refused cards leave behind,
// and round trips through the vCard files, checked by khard too.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "TestAttributes.h"
#include "model/CardCorpus.h"
#include "model/PersonSchema.h"

using namespace rw;

namespace {

namespace fs = std::filesystem;

// Every file of a folder: its name, every attribute and its change time,
// which any write of an attribute moves.
struct FolderState {
    std::map<std::string, std::map<std::string, std::string>> attributes;
    std::map<std::string, std::pair<long, long>> changed;
    // Equal states mean the same files, the same values and the same change times, so even
    // rewriting an attribute with the value it already had makes two states differ.
    bool operator==(const FolderState&) const = default;
};

class ImportExport : public CliFixture {
protected:
    // The base class makes fFolder, which holds the card files given to import. fPeople is a
    // separate folder that is removed but not created, so each test begins without it and import
    // has to make it.
    void SetUp() override
    {
        CliFixture::SetUp();
        fPeople = rw_test_home() + "/people";
        fs::remove_all(fPeople);
    }
    void TearDown() override
    {
        fs::remove_all(fPeople);
        CliFixture::TearDown();
    }

    std::string Cards(const std::string& leaf, const std::string& text)
    {
        std::string path = fFolder + "/" + leaf;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The folder must exist, as the directory iterator throws on a missing one. Call this after an
    // import or on a folder that the test filled.
    FolderState State() const
    {
        FolderState s;
        s.attributes = rwtest::DumpAttributes(fPeople);
        for (const auto& e : fs::directory_iterator(fPeople)) {
            struct stat st;
            stat(e.path().c_str(), &st);
            s.changed[e.path().filename()] = {long(st.st_ctim.tv_sec), long(st.st_ctim.tv_nsec)};
        }
        return s;
    }
    // A missing folder counts as an empty one, so this can be called even when an import made
    // nothing.
    std::set<std::string> Leaves() const
    {
        std::set<std::string> leaves;
        if (fs::exists(fPeople))
            for (const auto& e : fs::directory_iterator(fPeople))
                leaves.insert(e.path().filename());
        return leaves;
    }
    // The fallback text keeps an attribute that is missing apart from one that is present but
    // empty.
    std::string Attr(const std::string& leaf, const std::string& attr) const
    {
        return rwtest::AttrText(fPeople + "/" + leaf, attr, "<absent>");
    }
    // Each line of the body must bring its own CRLF. The frame adds three lines, so a card with
    // one property is four lines long, which the line numbers expected of refused cards rely on.
    static std::string Card(const std::string& body, const char* version = "3.0")
    {
        return std::string("BEGIN:VCARD\r\nVERSION:") + version + "\r\n" + body + "END:VCARD\r\n";
    }

    std::string fPeople;
};

// The two cards share a name but not an address, so they must become two persons, and the second
// file gets a number after the name.
TEST_F(ImportExport, ANewPersonHasAll41AttributesItsTypeAndItsName)
{
    std::string file = Cards("a.vcf", Card("FN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL:ann@example.org\r\n") +
                                          Card("FN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL:other@example.org\r\n"));
    RosterResult r = Run({"import", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 persons imported, 0 updated"), std::string::npos) << r.out;
    EXPECT_EQ(Leaves(), (std::set<std::string>{"Ann Lee", "Ann Lee 2"}));
    std::string path = fPeople + "/Ann Lee";
    // The loop runs one step past the field table: index F_END stands for the full name, which has
    // its own constant. An empty field still holds its terminating zero, so the value read is
    // never empty and back() is valid.
    for (int i = 0; i <= F_END; i++) {
        const char* name = i == F_END ? kFullNameAttribute : kPersonFields[i].attribute;
        std::string value;
        ASSERT_TRUE(rwtest::GetX(path, name, &value)) << name;
        ASSERT_FALSE(value.empty()) << name;
        EXPECT_EQ(value.back(), '\0') << name;
    }
    EXPECT_EQ(Attr("Ann Lee", "META:email"), "ann@example.org");
    EXPECT_EQ(Attr("Ann Lee", "META:nickname"), "");
    EXPECT_EQ(Attr("Ann Lee 2", "META:email"), "other@example.org");
    bool typed = false;
    // The type is searched for in the value of every attribute, whatever that attribute is called.
    // The listed names carry the prefix "user.", and substr(5) cuts it off for GetX.
    for (const std::string& n : rwtest::ListX(path)) {
        std::string v;
        if (rwtest::GetX(path, n.substr(5).c_str(), &v) && v.find(kPersonMimeType) != std::string::npos)
            typed = true;
    }
    EXPECT_TRUE(typed);
}

TEST_F(ImportExport, ImportingTheSameCardsAgainWritesNothing)
{
    std::string all;
    for (const std::string& name : cardtest::CorpusNames())
        all += cardtest::ReadCorpus(name);
    std::string file = Cards("corpus.vcf", all);
    RosterResult first = Run({"import", file});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    FolderState before = State();
    // One file for each corpus card proves that the first import did its work and that no two
    // cards were merged; without this the comparison below could pass on too few persons.
    ASSERT_EQ(before.attributes.size(), cardtest::CorpusNames().size());
    RosterResult again = Run({"import", file});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("0 persons imported, 0 updated"), std::string::npos) << again.out;
    // The printed counts alone would not reveal a needless write; the change times in the state
    // do.
    EXPECT_TRUE(State() == before);
}

TEST_F(ImportExport, ACardUpdatesThePersonItMatches)
{
    struct Case {
        const char* what;
        std::string second;  // imported after "FN:Ann Lee, UID:u-1, EMAIL:ann@example.org"
        std::set<std::string> leaves;
        const char* checkedLeaf;
        const char* checkedAttr;
        const char* expected;
    };
    const Case cases[] = {
        {"same UID, new name: updated and renamed",
         Card("UID:u-1\r\nFN:Ann Berg\r\nEMAIL:ann@example.org\r\n"), {"Ann Berg"}, "Ann Berg", "META:name",
         "Ann Berg"},
        {"no UID, same name and first address: updated, UID kept",
         Card("FN:Ann Lee\r\nEMAIL:ANN@example.org\r\nTITLE:Boss\r\n"), {"Ann Lee"}, "Ann Lee", "rosterweaver.uid",
         "u-1"},
        {"same name and address but another UID: another person",
         Card("UID:u-2\r\nFN:Ann Lee\r\nEMAIL:ann@example.org\r\n"), {"Ann Lee", "Ann Lee 2"}, "Ann Lee 2",
         "rosterweaver.uid", "u-2"},
        {"same name, another address: another person", Card("FN:Ann Lee\r\nEMAIL:lee@example.org\r\n"),
         {"Ann Lee", "Ann Lee 2"}, "Ann Lee 2", "META:email", "lee@example.org"},
    };
    for (const Case& c : cases) {
        // Each case starts again from the single person u-1, so that the leaves show what the
        // second card alone did.
        fs::remove_all(fPeople);
        ASSERT_EQ(Run({"import", Cards("1.vcf", Card("UID:u-1\r\nFN:Ann Lee\r\nEMAIL:ann@example.org\r\n"))}).status,
                  0);
        RosterResult r = Run({"import", Cards("2.vcf", c.second)});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
        EXPECT_EQ(Leaves(), c.leaves) << c.what;
        EXPECT_EQ(Attr(c.checkedLeaf, c.checkedAttr), c.expected) << c.what;
    }
}

TEST_F(ImportExport, ACardsNameNeverLeadsOutOfThePeopleFolder)
{
    // Slashes become dashes and the dots at the start become underscores. "../../escaped" first
    // turns into "..-..-escaped" and then into "__-..-escaped"; the later dots stay, being
    // harmless inside a single name.
    const struct {
        const char* fn;
        const char* leaf;
    } cases[] = {
        {"../../escaped", "__-..-escaped"},
        {"a/b", "a-b"},
        {".hidden", "_hidden"},
        {"..", "__"},
        {"", "Unnamed person"},
    };
    for (const auto& c : cases) {
        fs::remove_all(fPeople);
        RosterResult r = Run({"import", Cards("n.vcf", Card(std::string("FN:") + c.fn + "\r\nNOTE:x\r\n"))});
        EXPECT_EQ(r.status, 0) << c.fn << "\n" << r.out;
        EXPECT_EQ(Leaves(), std::set<std::string>{c.leaf}) << c.fn;
    }
    // Seen from the people folder, one step up is the test home and two steps up is its parent,
    // where "../../escaped" would land if it were used as a path.
    EXPECT_FALSE(fs::exists(rw_test_home() + "/escaped"));
    EXPECT_FALSE(fs::exists(fs::path(rw_test_home()).parent_path() / "escaped"));
}

// A refused card makes the exit status 1 but does not undo or stop the rest: the good cards on
// both sides of it must be there afterwards.
TEST_F(ImportExport, ARefusedCardIsReportedWithItsLineAndTheOthersAreImported)
{
    const std::string before = Card("FN:First Good\r\n");
    const std::string after = Card("FN:Last Good\r\n");
    const struct {
        const char* what;
        std::string text;
        const char* message;  // a part of the report
    } cases[] = {
        {"missing END", before + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\n" + after, "line 5"},
        {"truncated at the end", before + after + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Broken\r\n", "line 9"},
        {"invalid UTF-8", before + Card("FN:Bro\xff\xfeken\r\n") + after, "line 7"},
        {"unknown VERSION", before + Card("FN:Broken\r\n", "9.9") + after, "line 6"},
    };
    for (const auto& c : cases) {
        fs::remove_all(fPeople);
        RosterResult r = Run({"import", Cards("bad.vcf", c.text)});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.out.find("1 card refused"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find("bad.vcf: " + std::string(c.message)), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(Leaves(), (std::set<std::string>{"First Good", "Last Good"})) << c.what << "\n" << r.out;
    }
}

// Status 2 stands for a command that could not be carried out at all: no file named, a file that
// is missing or is a folder, a stray argument, or -o without its value. Such a run must end before
// the people folder is made.
TEST_F(ImportExport, BadUsage)
{
    EXPECT_EQ(Run({"import"}).status, 2);
    RosterResult missing = Run({"import", fFolder + "/none.vcf"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.vcf"), std::string::npos) << missing.err;
    EXPECT_EQ(Run({"import", fFolder}).status, 2);
    EXPECT_EQ(Run({"export", "extra"}).status, 2);
    EXPECT_EQ(Run({"export", "-o"}).status, 2);
    EXPECT_FALSE(fs::exists(fPeople));
}

TEST_F(ImportExport, ExportGivesAUidOnceAndWritesNothingElse)
{
    // Ann has no UID and must be given one; Bob has his own, so his file must stay untouched.
    Person("ann", {{"META:name", "Ann Lee"}, {"META:firstname", "Ann"}, {"META:lastname", "Lee"},
                      {"META:group", "Friends"}, {"META:email", "ann@example.org"}});
    Person("bob", {{"META:name", "Bob Stone"}, {"META:group", "Work"}, {"rosterweaver.uid", "bob-uid"}});
    std::string folder = fFolder;
    // TearDown now removes this folder twice, which does no harm because remove_all accepts a
    // missing path.
    fPeople = folder;  // State() over the fixture's persons
    // Works on a copy and leaves the UID out for every person, so the states before and after can
    // be compared although Ann gains one.
    auto attributesOf = [&](const FolderState& s) {
        auto a = s.attributes;
        for (auto& [leaf, attrs] : a)
            attrs.erase("user.rosterweaver.uid");
        return a;
    };
    FolderState before = State();
    RosterResult r = Run({"export"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FN:Ann Lee\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("UID:bob-uid\r\n"), std::string::npos) << r.out;
    FolderState first = State();
    EXPECT_EQ(attributesOf(first), attributesOf(before));
    // Bob's change time must not move at all. Ann's is not compared, since storing her new UID has
    // to move it.
    EXPECT_EQ(first.changed.at("bob"), before.changed.at("bob"));
    std::string uid = rwtest::AttrText(folder + "/ann", "rosterweaver.uid", "");
    ASSERT_FALSE(uid.empty());
    EXPECT_NE(r.out.find("UID:" + uid + "\r\n"), std::string::npos) << r.out;

    // Ann has her UID by now, so this export has nothing left to store. Both the group filter and
    // the older card version are tried on the way.
    RosterResult again = Run({"export", "--group", "Friends", "-o", fFolder + "/friends.vcf", "--vcard3"});
    EXPECT_EQ(again.status, 0) << again.err;
    FolderState second = State();
    // The export was written into the very folder that State() walks, so its entry is taken out
    // before comparing with the first state.
    second.attributes.erase("friends.vcf");
    second.changed.erase("friends.vcf");
    EXPECT_TRUE(second == first);
    std::ifstream in(fFolder + "/friends.vcf", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("VERSION:3.0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UID:" + uid + "\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bob Stone"), std::string::npos) << text;
    // Only the person files and the export itself: no temporary left.
    size_t files = 0;
    // Each name other than the export adds one. Ann and Bob make two, and a temporary file left
    // behind would make three.
    for (const auto& e : fs::directory_iterator(fFolder))
        files += e.path().filename() != "friends.vcf";
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(Run({"export", "--group", "Nobody"}).status, 1);
}

TEST_F(ImportExport, RoundTripsKeepThePersonAndTheCard)
{
    // import(export(person)): the same 41 attributes.
    ASSERT_EQ(Run({"import", (cardtest::CorpusFolder() / "everyfield.vcf").string()}).status, 0);
    ASSERT_EQ(Leaves().size(), 1u);
    std::string leaf = *Leaves().begin();
    std::map<std::string, std::string> original = rwtest::DumpAttributes(fPeople)[leaf];
    std::string exported = fFolder + "/out.vcf";
    ASSERT_EQ(Run({"export", "-o", exported}).status, 0);
    // With the folder gone, the import has to build the person from the exported card alone
    // instead of updating the one already there.
    fs::remove_all(fPeople);
    ASSERT_EQ(Run({"import", exported}).status, 0);
    // The person is looked up under the old leaf, so the file name has to survive the round trip
    // as well.
    std::map<std::string, std::string> back = rwtest::DumpAttributes(fPeople)[leaf];
    for (int i = 0; i <= F_END; i++) {
        std::string name = std::string("user.") + (i == F_END ? kFullNameAttribute : kPersonFields[i].attribute);
        EXPECT_EQ(back[name], original[name]) << name;
    }

    // export(import(card)): every property but REV (the file's time) and
    // what did not fit.
    for (const std::string& name : cardtest::CorpusNames()) {
        fs::remove_all(fPeople);
        RosterResult in = Run({"import", (cardtest::CorpusFolder() / name).string()});
        ASSERT_EQ(in.status, 0) << name << in.out;
        std::set<std::string> dropped;
        // The import report names the properties it could not keep, and those are excused below.
        // The 13 skipped characters are the length of "did not fit: ". From a list such as "PHOTO,
        // KEY" the first pass takes 0 to 5, the next starts at 7, finds no comma and ends at the
        // size, 10; then s is 12 and the loop stops.
        if (size_t at = in.out.find("did not fit: "); at != std::string::npos) {
            std::string list = in.out.substr(at + 13, in.out.find('\n', at) - at - 13);
            for (size_t s = 0, e; s < list.size(); s = e + 2) {
                e = std::min(list.find(", ", s), list.size());
                dropped.insert(list.substr(s, e - s));
            }
        }
        RosterResult out = Run({"export"});
        ASSERT_EQ(out.status, 0) << name;
        // The check goes one way only: each line of the original card must appear in the export,
        // while lines that the export adds, such as a new UID, are accepted.
        std::multiset<std::string> kept = cardtest::NormalLines(out.out);
        for (const std::string& line : cardtest::NormalLines(cardtest::ReadCorpus(name))) {
            // Only the bare property name is wanted for the exceptions: "item1.TEL;TYPE=CELL:123"
            // is cut to "item1.TEL" and then, without its group, to "TEL". The comparison itself
            // still uses the whole line.
            std::string property = line.substr(0, line.find_first_of(":;"));
            if (property.find('.') != std::string::npos)
                property = property.substr(property.find('.') + 1);
            if (property == "REV" || dropped.count(property))
                continue;
            EXPECT_TRUE(kept.count(line)) << name << ": " << line;
        }
    }
}

TEST_F(ImportExport, KhardReadsTheExportedCards)
{
    if (system("command -v khard >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "khard is not installed";
    std::string all;
    for (const std::string& name : cardtest::CorpusNames())
        all += cardtest::ReadCorpus(name);
    ASSERT_EQ(Run({"import", Cards("corpus.vcf", all)}).status, 0);
    RosterResult r = Run({"export"});
    ASSERT_EQ(r.status, 0);
    // One card a file, as khard's address books hold them.
    std::string book = fFolder + "/book";
    fs::create_directories(book);
    std::set<std::pair<std::string, std::string>> expected;  // name, first address
    size_t count = 0;
    for (size_t at = 0; (at = r.out.find("BEGIN:VCARD", at)) != std::string::npos; count++) {
        // The 11 added are the length of "END:VCARD" with its CRLF, so each card keeps its last
        // line end and the search goes on right behind it.
        size_t end = r.out.find("END:VCARD\r\n", at) + 11;
        std::string card = r.out.substr(at, end - at);
        std::ofstream(book + "/" + std::to_string(count) + ".vcf", std::ios::binary) << card;
        at = end;
    }
    ASSERT_EQ(count, cardtest::CorpusNames().size());
    std::string config = fFolder + "/config";
    fs::create_directories(config + "/khard");
    std::ofstream(config + "/khard/khard.conf")
        << "[addressbooks]\n[[roster]]\npath = " << book << "\n[general]\ndebug = no\n"
        << "[contact table]\ndisplay = formatted_name\n";
    std::string listing = fFolder + "/khard.txt";
    // Pointing XDG_CONFIG_HOME at the test folder makes khard read the configuration written above
    // and not that of the user running the tests. The quotes keep paths with spaces whole.
    std::string command = "XDG_CONFIG_HOME='" + config + "' khard email --parsable >'" + listing + "' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    std::ifstream in(listing);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& name : cardtest::CorpusNames()) {
        // The expected persons are read from the corpus itself and not from the export, so a value
        // lost on import or export shows up here. Persons without a first address are passed over,
        // as an email listing has no line for them.
        for (const CardPerson& p : cardtest::ReadAll(cardtest::ReadCorpus(name))) {
            if (!p.values[F_HEMAIL].empty()) {
                EXPECT_NE(text.find(p.values[F_HEMAIL] + "\t" + p.fullName), std::string::npos)
                    << p.fullName << "\n" << text;
            }
        }
    }
}

}  // namespace
