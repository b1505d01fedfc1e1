// roster sync: a table of two-sided cases (new, changed and deleted on each
// side, both changed) on a temporary home and vdir; that a pass over
// unchanged data touches no file; refused cards; UIDs that are no file
// names; a photo without room; a damaged state.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "CliFixture.h"
#include "TestAttributes.h"
#include "model/PersonSchema.h"
#include "model/SyncState.h"

using namespace rw;

namespace {

namespace fs = std::filesystem;

// Runs roster sync between person files and a folder of vCards, changing one side or both between
// passes and checking the summary line, the files and the trash. Most tests first run a pass to
// pair the two sides, then make a change and run another, because a change or deletion is judged
// against the state stored by the earlier pass. That state belongs to one card folder, so Fresh
// gives each case a folder name of its own. The helpers read both sides from disk.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Persons live in fFolder, which the tests fill, and in fPeople, where sync puts persons made from
// new cards. fVdir holds the cards and fTrash receives persons whose card was deleted.
class Sync : public CliFixture {
public:  // the cases' lambdas use the helpers
    void SetUp() override
    {
        CliFixture::SetUp();
        fPeople = rw_test_home() + "/people";
        fTrash = rw_test_home() + "/.local/share/Trash";
        Fresh("vdir");
    }
    void TearDown() override
    {
        fs::remove_all(fPeople);
        fs::remove_all(fTrash);
        fs::remove_all(fVdir);
        CliFixture::TearDown();
    }

    // Empty person folders, trash and a new vdir (so a state of its own).
    void Fresh(const std::string& vdirName)
    {
        fs::remove_all(fPeople);
        fs::remove_all(fTrash);
        // On the first call no vdir has been chosen yet, so there is nothing to remove.
        if (!fVdir.empty())
            fs::remove_all(fVdir);
        fs::remove_all(fFolder);
        fs::create_directories(fFolder);
        // The state file is named after the vdir's real path. With a reused name, the emptied
        // folder would look to the next pass as if all its cards had been deleted.
        fVdir = rw_test_home() + "/vdirs-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" + vdirName;
        fs::create_directories(fVdir);
    }

    using CliFixture::Person;
    using CliFixture::Set;
    RosterResult SyncNow() { return Run({"sync", "--vdir", fVdir}); }

    // Hidden files are listed too, so a temporary file left behind by a pass would show up in the
    // counts.
    std::map<std::string, std::string> CardFiles() const
    {
        std::map<std::string, std::string> cards;
        for (const auto& e : fs::directory_iterator(fVdir))
            cards[e.path().filename()] = ReadAll(e.path());
        return cards;
    }
    // As vdirsyncer writes: a temporary file renamed over the card.
    void PutCard(const std::string& leaf, const std::string& text)
    {
        std::string temp = fVdir + "/.put.tmp";
        // The unnamed stream is closed at the end of this statement, so the text is on disk in
        // full before the rename puts it in place. The card gets a new inode each time.
        std::ofstream(temp, std::ios::binary) << text;
        fs::rename(temp, fVdir + "/" + leaf);
    }
    // Replaces the first occurrence only. The assertion stops just this helper, not the test that
    // called it, but still marks the test as failed.
    void EditCard(const std::string& leaf, const std::string& from, const std::string& to)
    {
        std::string text = ReadAll(fVdir + "/" + leaf);
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << text;
        PutCard(leaf, text.replace(at, from.size(), to));
    }
    // Returns an empty name when there is no card, so that a failed count does not lead to reading
    // past the end.
    std::string OnlyCard() const
    {
        auto cards = CardFiles();
        EXPECT_EQ(cards.size(), 1u);
        return cards.empty() ? std::string() : cards.begin()->first;
    }
    // Every person file of the home, by full name: its attributes.
    std::map<std::string, std::string> PersonPaths() const
    {
        // The values are the paths, through which the tests read attributes. Persons of the same
        // name share one entry, so the size counts names; a file without a name is listed as "?".
        std::map<std::string, std::string> byName;
        // fPeople need not exist until a card has made a person.
        for (const std::string& folder : {fFolder, fPeople})
            if (fs::exists(folder))
                for (const auto& e : fs::directory_iterator(folder))
                    byName[rwtest::AttrText(e.path(), "META:name", "?")] = e.path();
        return byName;
    }
    // Trashed files keep their attributes, so they can be told by the person's name whatever their
    // file is called there.
    std::set<std::string> Trashed() const
    {
        std::set<std::string> names;
        if (fs::exists(fTrash + "/files"))
            for (const auto& e : fs::directory_iterator(fTrash + "/files"))
                names.insert(rwtest::AttrText(e.path(), "META:name", "?"));
        return names;
    }
    static std::string Card(const std::string& body)
    {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
    }
    std::string Ann()
    {
        return Person("Ann Lee", {{"META:name", "Ann Lee"},
                                  {"META:firstname", "Ann"},
                                  {"META:lastname", "Lee"},
                                  {"META:group", "Friends"},
                                  {"META:email", "ann@example.org"}});
    }

    std::string fPeople, fTrash, fVdir;
};

// Every file's change time and node on both sides.
std::map<std::string, std::pair<long, long>> Touches(const std::vector<std::string>& folders)
{
    // A write in place or a changed attribute moves the change time, and a file replaced by a
    // rename gets another inode, so the pair shows either kind of write.
    std::map<std::string, std::pair<long, long>> seen;
    for (const std::string& folder : folders)
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) {
                struct stat st;
                lstat(e.path().c_str(), &st);
                seen[e.path()] = {long(st.st_ctim.tv_sec) * 1000000000L + st.st_ctim.tv_nsec, long(st.st_ino)};
            }
    return seen;
}

TEST_F(Sync, EachSideFollowsTheOther)
{
    // Each case starts from Ann Lee synced once into an empty vdir.
    struct Case {
        const char* what;
        // Gets the person's full path but only the card's file name. It runs between the first
        // pass and the one whose summary is compared.
        std::function<void(Sync&, const std::string& person, const std::string& card)> change;
        const char* summary;
        std::function<void(Sync&, const RosterResult&)> check;
    };
    const Case cases[] = {
        {"nothing changed", [](Sync&, const std::string&, const std::string&) {},
         "0 cards written, 0 deleted, 0 persons created, 0 updated, 0 moved to the trash, 0 conflicts",
         [](Sync& t, const RosterResult&) { EXPECT_EQ(t.PersonPaths().size(), 1u); }},
        {"the person changed: its card follows",
         [](Sync&, const std::string& person, const std::string&) {
             Set(person, "META:email", "ann@new.example");
         },
         "1 card written, 0 deleted, 0 persons created, 0 updated",
         [](Sync& t, const RosterResult&) {
             // The new address must replace the old one on the card, not stand beside it.
             EXPECT_TRUE(Has(t.CardFiles().begin()->second, "ann@new.example"));
             EXPECT_FALSE(Has(t.CardFiles().begin()->second, "ann@example.org"));
         }},
        {"the card changed: its person follows, renamed after the new name",
         [](Sync& t, const std::string&, const std::string& card) {
             // The displayed name and its parts are separate lines of the card, and both have to
             // change for the person to be renamed consistently.
             t.EditCard(card, "FN:Ann Lee", "FN:Ann Berg");
             t.EditCard(card, "N:Lee;Ann", "N:Berg;Ann");
             t.EditCard(card, "EMAIL;TYPE=home:ann@example.org", "EMAIL;TYPE=home:ann@berg.example");
         },
         "0 cards written, 0 deleted, 0 persons created, 1 updated",
         [](Sync& t, const RosterResult&) {
             auto persons = t.PersonPaths();
             ASSERT_EQ(persons.count("Ann Berg"), 1u);
             // The file is renamed along with the person, and the group, which nobody edited, must
             // survive the update.
             EXPECT_EQ(fs::path(persons["Ann Berg"]).filename(), "Ann Berg");
             EXPECT_EQ(rwtest::AttrText(persons["Ann Berg"], "META:email", "?"), "ann@berg.example");
             EXPECT_EQ(rwtest::AttrText(persons["Ann Berg"], "META:lastname", "?"), "Berg");
             EXPECT_EQ(rwtest::AttrText(persons["Ann Berg"], "META:group", "?"), "Friends");
         }},
        {"the person was deleted: so is its card",
         [](Sync&, const std::string& person, const std::string&) { fs::remove(person); }, "0 cards written, 1 deleted",
         [](Sync& t, const RosterResult&) {
             EXPECT_TRUE(t.CardFiles().empty());
             EXPECT_TRUE(t.PersonPaths().empty());
         }},
        {"the card was deleted: the person goes to the trash",
         [](Sync& t, const std::string&, const std::string& card) { fs::remove(t.fVdir + "/" + card); },
         "0 cards written, 0 deleted, 0 persons created, 0 updated, 1 moved to the trash",
         [](Sync& t, const RosterResult&) {
             // The two directions differ: a person is moved to the trash and can be taken back,
             // while a card whose person is gone is simply deleted.
             EXPECT_TRUE(t.PersonPaths().empty());
             EXPECT_EQ(t.Trashed(), (std::set<std::string>{"Ann Lee"}));
         }},
        {"both changed: the card's version becomes a conflict copy, the person's goes to the card",
         [](Sync& t, const std::string& person, const std::string& card) {
             // Neither version may be lost. One card write puts the person's version on the old
             // card, the other gives the conflict copy a card of its own, hence 2 cards written
             // and 1 person created.
             Set(person, "META:email", "ann@here.example");
             t.EditCard(card, "EMAIL;TYPE=home:ann@example.org", "EMAIL;TYPE=home:ann@there.example");
         },
         "2 cards written, 0 deleted, 1 person created, 0 updated, 0 moved to the trash, 1 conflict",
         [](Sync& t, const RosterResult& r) {
             EXPECT_TRUE(Has(r.out, "conflict: Ann Lee")) << r.out;
             auto persons = t.PersonPaths();
             ASSERT_EQ(persons.size(), 2u);
             EXPECT_EQ(rwtest::AttrText(persons["Ann Lee"], "META:email", "?"), "ann@here.example");
             ASSERT_EQ(persons.count("Ann Lee (conflict copy)"), 1u);
             EXPECT_EQ(rwtest::AttrText(persons["Ann Lee (conflict copy)"], "META:email", "?"), "ann@there.example");
             // The copy needs its own UID, since two files with the same UID count as one person
             // and the second would be left out.
             EXPECT_NE(rwtest::AttrText(persons["Ann Lee (conflict copy)"], "rosterweaver.uid", "?"),
                       rwtest::AttrText(persons["Ann Lee"], "rosterweaver.uid", "?"));
             // Both versions are on the vdir's side too, one card each.
             std::string all;
             for (const auto& [leaf, text] : t.CardFiles())
                 all += text;
             EXPECT_EQ(t.CardFiles().size(), 2u);
             EXPECT_TRUE(Has(all, "ann@here.example"));
             EXPECT_TRUE(Has(all, "ann@there.example"));
         }},
        {"both changed alike: nothing is doubled",
         [](Sync& t, const std::string& person, const std::string& card) {
             // Both sides differ from the stored state but agree with each other, so there is
             // nothing to resolve.
             Set(person, "META:email", "ann@same.example");
             t.EditCard(card, "EMAIL;TYPE=home:ann@example.org", "EMAIL;TYPE=home:ann@same.example");
         },
         "0 conflicts", [](Sync& t, const RosterResult&) { EXPECT_EQ(t.PersonPaths().size(), 1u); }},
        {"a new person: a new card",
         [](Sync& t, const std::string&, const std::string&) {
             t.Person("Bo Ek", {{"META:name", "Bo Ek"}, {"META:group", ""}, {"META:wphone", "+46 8 123"}});
         },
         "1 card written, 0 deleted, 0 persons created",
         [](Sync& t, const RosterResult&) {
             std::string all;
             for (const auto& [leaf, text] : t.CardFiles())
                 all += text;
             EXPECT_TRUE(Has(all, "FN:Bo Ek"));
             EXPECT_TRUE(Has(all, "+46 8 123"));
         }},
        {"a new card under a server's file name: a new person, and its edits go back to that file",
         [](Sync& t, const std::string&, const std::string&) {
             // The file name has no relation to the UID cy-77, so sync has to remember which file
             // belongs to the person.
             t.PutCard("3f9a-href-from-server.vcf",
                       Card("UID:cy-77\r\nFN:Cy Young\r\nN:Young;Cy;;;\r\nTEL;TYPE=cell:555 0101\r\n"));
         },
         "0 cards written, 0 deleted, 1 person created",
         [](Sync& t, const RosterResult&) {
             auto persons = t.PersonPaths();
             ASSERT_EQ(persons.count("Cy Young"), 1u);
             // A person made from a card goes to the people folder, not to the folder Ann was
             // created in.
             EXPECT_EQ(fs::path(persons["Cy Young"]).parent_path(), t.fPeople);
             EXPECT_EQ(rwtest::AttrText(persons["Cy Young"], "META:cphone", "?"), "555 0101");
             // This check runs a pass of its own. The edit must land in the server's file; a
             // second file named after the UID would make three cards instead of two.
             Set(persons["Cy Young"], "META:cphone", "555 0202");
             RosterResult again = t.SyncNow();
             EXPECT_TRUE(Has(again.out, "1 card written")) << again.out;
             auto cards = t.CardFiles();
             EXPECT_EQ(cards.size(), 2u);
             EXPECT_TRUE(Has(cards["3f9a-href-from-server.vcf"], "555 0202"));
         }},
        {"the person was deleted while its card changed: the person is made again",
         [](Sync& t, const std::string& person, const std::string& card) {
             // A change on one side wins over a deletion on the other: the person comes back with
             // the card's new values, and the summary still counts a conflict.
             fs::remove(person);
             t.EditCard(card, "EMAIL;TYPE=home:ann@example.org", "EMAIL;TYPE=home:ann@kept.example");
         },
         "1 person created, 0 updated, 0 moved to the trash, 1 conflict",
         [](Sync& t, const RosterResult&) {
             auto persons = t.PersonPaths();
             ASSERT_EQ(persons.count("Ann Lee"), 1u);
             EXPECT_EQ(rwtest::AttrText(persons["Ann Lee"], "META:email", "?"), "ann@kept.example");
         }},
        {"the card was deleted while the person changed: the card is written again",
         [](Sync& t, const std::string& person, const std::string& card) {
             // The mirror case: the changed person is kept out of the trash and its card is
             // written anew.
             fs::remove(t.fVdir + "/" + card);
             Set(person, "META:email", "ann@kept.example");
         },
         "1 card written, 0 deleted, 0 persons created, 0 updated, 0 moved to the trash, 1 conflict",
         [](Sync& t, const RosterResult&) {
             EXPECT_TRUE(t.Trashed().empty());
             EXPECT_TRUE(Has(t.CardFiles().begin()->second, "ann@kept.example"));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh("vdir" + std::to_string(n++));
        std::string person = Ann();
        // The first pass pairs the two sides. It also gives Ann a UID, which is why the attribute
        // is read only afterwards to work out the card's name.
        RosterResult first = SyncNow();
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        ASSERT_TRUE(Has(first.out, "1 card written")) << first.out;
        std::string card = OnlyCard();
        EXPECT_TRUE(Has(CardFiles()[card], "FN:Ann Lee"));
        EXPECT_EQ(card, rwtest::AttrText(person, "rosterweaver.uid", "?") + ".vcf");
        c.change(*this, person, card);
        RosterResult r = SyncNow();
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, c.summary)) << r.out;
        c.check(*this, r);
        // The sides agree now: the next pass has nothing to do.
        RosterResult settled = SyncNow();
        EXPECT_TRUE(Has(settled.out, "0 cards written, 0 deleted, 0 persons created, 0 updated, 0 moved"))
            << settled.out;
    }
}

TEST_F(Sync, APassOverUnchangedDataTouchesNoFile)
{
    Ann();
    Person("Bo Ek", {{"META:name", "Bo Ek"}, {"META:group", "Work"}});
    PutCard("cy.vcf", Card("UID:cy\r\nFN:Cy Young\r\n"));
    ASSERT_EQ(SyncNow().status, 0);
    // Once the files are old enough to be judged by their fingerprints alone.
    usleep(150000);
    // The snapshot comes after this second pass, so whatever it still stores is part of the
    // baseline.
    ASSERT_EQ(SyncNow().status, 0);
    std::string stateFolder;
    ASSERT_EQ(SyncState::FolderPath(&stateFolder), B_OK);
    // The state folder is watched as well: an unchanged pass must not even rewrite its own state.
    std::vector<std::string> folders = {fFolder, fPeople, fVdir, stateFolder};
    auto before = Touches(folders);

    // Non-blocking, because without any event a plain read would wait forever.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Opening and reading are left out on purpose, since a pass has to read. The close event also
    // catches a file opened for writing and left as it was.
    const uint32_t writes = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                            IN_CLOSE_WRITE;
    for (const std::string& folder : folders)
        ASSERT_GE(inotify_add_watch(fd, folder.c_str(), writes), 0) << folder;
    RosterResult r = SyncNow();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "0 cards written, 0 deleted, 0 persons created, 0 updated")) << r.out;
    char events[4096];
    ssize_t got = read(fd, events, sizeof events);
    std::string what;
    // Events vary in length: a fixed header, then a padded name of len bytes. With nothing to
    // read, got is -1 and the loop is skipped.
    for (ssize_t at = 0; at < got;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(events + at);
        what += std::string(e->len ? e->name : "?") + " ";
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    EXPECT_LE(got, 0) << "written during an unchanged pass: " << what;
    close(fd);
    // A second proof that does not depend on the events: change times and inodes are the same as
    // before.
    EXPECT_EQ(Touches(folders), before);
}

// A copy that carries the UID of a synced file (a person file copied with
// its attributes, a card copied in the vdir): the file the pass already
// knows by that UID is matched by its fingerprint alone, the copy must still
// be seen as a second holder and left out, and neither side is written.
TEST_F(Sync, ACopyWithTheUidOfASyncedFileIsLeftOutAndNothingIsWritten)
{
    struct Case {
        const char* name;
        bool personSide;
    } cases[] = {{"a copied person file", true}, {"a copied card", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(std::string("vdir-") + (c.personSide ? "person" : "card"));
        std::string ann = Ann();
        ASSERT_EQ(SyncNow().status, 0);
        usleep(150000);
        ASSERT_EQ(SyncNow().status, 0);  // both sides now known by their fingerprints
        std::string leaf = OnlyCard();
        std::string copy;
        if (c.personSide) {
            // Sorts after the original: the original keeps its UID.
            copy = Person("Ann Lee copy", {{"META:name", "Ann Lee"},
                                           {"META:firstname", "Ann"},
                                           {"META:lastname", "Lee"},
                                           {"META:group", "Friends"},
                                           {"META:email", "ann@example.org"},
                                           {"rosterweaver.uid", rwtest::AttrText(ann, "rosterweaver.uid", "")}});
        } else {
            // The same bytes under another file name: two cards now carry one UID.
            PutCard("copy.vcf", ReadAll(fVdir + "/" + leaf));
        }
        RosterResult r = SyncNow();
        EXPECT_EQ(r.status, 1) << r.out << r.err;  // a file left out is reported
        // The copy must not become a new person, nor be taken for a change of the one already
        // paired.
        EXPECT_TRUE(Has(r.out, "0 cards written, 0 deleted, 0 persons created, 0 updated, 0 moved")) << r.out;
        if (c.personSide) {
            EXPECT_TRUE(Has(r.out, "failed: " + copy + ": has the UID of " + ann + " and is left out")) << r.out;
            EXPECT_EQ(CardFiles().size(), 1u);
        } else {
            // The folder's order decides which of the two is left alone.
            EXPECT_TRUE(Has(r.out, "1 card refused")) << r.out;
            EXPECT_TRUE(Has(r.out, "has the UID of")) << r.out;
            // Left out means left in place: both files are still there and no second person was
            // made.
            EXPECT_EQ(CardFiles().size(), 2u);
            EXPECT_EQ(PersonPaths().size(), 1u);
        }
        EXPECT_TRUE(Trashed().empty());
    }
}

TEST_F(Sync, BadCardsAreRefusedWithTheirLinesAndTheRestSync)
{
    Ann();
    PutCard("no-end.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x1\r\nFN:Half\r\n");
    PutCard("version.vcf", "BEGIN:VCARD\r\nVERSION:9.9\r\nUID:x2\r\nFN:Future\r\nEND:VCARD\r\n");
    // Each card is valid by itself; the file is refused as a whole, so the message has no line
    // number.
    PutCard("two.vcf", Card("UID:x3\r\nFN:One\r\n") + Card("UID:x4\r\nFN:Two\r\n"));
    // The bad bytes are in FN, the fourth line after BEGIN, VERSION and UID.
    PutCard("utf.vcf", Card("UID:x5\r\nFN:Bad \xff\xfe name\r\n"));
    PutCard("good.vcf", Card("UID:g1\r\nFN:Good Card\r\n"));
    RosterResult r = SyncNow();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "4 cards refused")) << r.out;
    EXPECT_TRUE(Has(r.out, "refused: no-end.vcf: line 1:")) << r.out;
    EXPECT_TRUE(Has(r.out, "refused: version.vcf: line 2:")) << r.out;
    EXPECT_TRUE(Has(r.out, "refused: two.vcf: holds more than one card")) << r.out;
    EXPECT_TRUE(Has(r.out, "refused: utf.vcf: line 4:")) << r.out;
    auto persons = PersonPaths();
    EXPECT_EQ(persons.count("Good Card"), 1u);
    EXPECT_EQ(persons.count("Half"), 0u);
    // Ann and Good Card. The folder holds 6 files, the four refused ones, the good one and Ann's,
    // because a refused card is never removed.
    EXPECT_EQ(persons.size(), 2u);
    EXPECT_EQ(CardFiles().size(), 6u);

    // A synced card that turns unreadable is left alone: its person is not trashed.
    std::string good = CardFiles()["good.vcf"];
    // A card that cannot be read must not be taken for a deleted one, or its person would go to
    // the trash.
    PutCard("good.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:g1\r\n");
    r = SyncNow();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(PersonPaths().count("Good Card"), 1u);
    EXPECT_TRUE(Trashed().empty());
    // With the old text back, the card matches the stored state again although the file itself is
    // new, so nothing is to be done.
    PutCard("good.vcf", good);
    EXPECT_TRUE(Has(SyncNow().out, "0 persons created, 0 updated, 0 moved"));
}

TEST_F(Sync, AUidThatIsNoFileNameNeverBecomesAPath)
{
    struct Case {
        const char* what;
        std::string uid;
    };
    // Each of these would be harmful or awkward as a file name, so the card's name is derived from
    // the UID instead of being the UID.
    const Case cases[] = {
        {"slashes", "../../outside"},
        {"a leading dot", ".hidden"},
        {"control characters", "a\tb"},
        {"very long", std::string(300, 'u')},
        {"a URN with colons", "urn:uuid:1234"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh("vdir" + std::to_string(n++));
        std::string path = Person("Odd Uid", {{"META:name", "Odd Uid"}, {"META:group", ""}});
        Set(path, "rosterweaver.uid", c.uid);
        RosterResult r = SyncNow();
        EXPECT_EQ(r.status, 0) << r.out;
        auto cards = CardFiles();
        ASSERT_EQ(cards.size(), 1u);
        const std::string& leaf = cards.begin()->first;
        // 36 characters in the shape of a UUID and 4 for ".vcf". The first character outside the
        // hex digits and dashes must therefore be the dot at index 36.
        EXPECT_EQ(leaf.size(), 36u + 4u) << leaf;  // a hash, shaped as a UUID
        EXPECT_EQ(leaf.find_first_not_of("0123456789abcdef-"), 36u) << leaf;
        // The vdir lies two folders below the home, so "../../outside" used as a path would have
        // put a card right into the home.
        EXPECT_FALSE(fs::exists(fs::path(fVdir).parent_path().parent_path() / "outside.vcf"));
        // The card keeps the UID it has, and matches its person by it.
        Set(path, "META:nickname", "odd");
        r = SyncNow();
        EXPECT_TRUE(Has(r.out, "1 card written, 0 deleted, 0 persons created")) << r.out;
        EXPECT_EQ(CardFiles().size(), 1u);
    }
    // A safe UID names its card.
    Fresh("safe");
    std::string path = Person("Safe", {{"META:name", "Safe"}, {"META:group", ""}});
    // Letters, digits, underscore, dash, dot and @ are kept as they are; the dot is refused only
    // at the start, as the case above shows.
    Set(path, "rosterweaver.uid", "Safe_uid-1@example.org");
    SyncNow();
    EXPECT_EQ(CardFiles().count("Safe_uid-1@example.org.vcf"), 1u);
}

TEST_F(Sync, APhotoWithoutRoomIsReported)
{
    // 6000 base64 characters decode to 4500 bytes, more than the person file can take here.
    std::string photo(6000, 'A');
    PutCard("photo.vcf", Card("UID:p1\r\nFN:Pia Photo\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + photo + "\r\n"));
    RosterResult r = SyncNow();
    // The person is still created and the status stays 0: the missing photo is a notice with the
    // card's name, not a failure.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "1 person created")) << r.out;
    EXPECT_TRUE(Has(r.out, "photo.vcf")) << r.out;
    EXPECT_TRUE(Has(r.out, "PHOTO")) << r.out;
    EXPECT_EQ(PersonPaths().count("Pia Photo"), 1u);
    // The card keeps its photo: the person's lack of room is no change.
    r = SyncNow();
    EXPECT_TRUE(Has(r.out, "0 cards written")) << r.out;
    EXPECT_TRUE(Has(CardFiles()["photo.vcf"], photo));
    // Nor does an edit of the person take the photo off the card.
    Set(PersonPaths()["Pia Photo"], "META:nickname", "Pia");
    r = SyncNow();
    EXPECT_TRUE(Has(r.out, "1 card written")) << r.out;
    EXPECT_TRUE(Has(CardFiles()["photo.vcf"], "Pia"));
    std::string unfolded = CardFiles()["photo.vcf"];
    // The rewritten card has its long lines folded by CR LF and a space, so these three characters
    // are taken out before the photo is compared. Above, the card had not been rewritten and could
    // be searched as it was.
    for (size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;)
        unfolded.erase(at, 3);
    EXPECT_TRUE(Has(unfolded, photo));
}

TEST_F(Sync, ADamagedStateStopsThePassBeforeItWrites)
{
    Ann();
    ASSERT_EQ(SyncNow().status, 0);
    std::string folder;
    ASSERT_EQ(SyncState::FolderPath(&folder), B_OK);
    // The name is built from the real path of the vdir, so the test has to resolve links the same
    // way to find the file.
    std::string state = folder + "/" + SyncState::LeafFor(fs::canonical(fVdir));
    ASSERT_TRUE(fs::exists(state));
    // Readable and writable by the owner alone.
    EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(state, std::ios::app) << "garbage line\n";
    // A trap: a pass that went on without a readable state, or with part of it, could act on this
    // missing card and trash Ann.
    fs::remove(fVdir + "/" + OnlyCard());
    RosterResult r = SyncNow();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "line 4")) << r.err;
    EXPECT_TRUE(Trashed().empty());
    EXPECT_EQ(PersonPaths().size(), 1u);
}

TEST_F(Sync, APassWaitsForAnotherProgramsPassOverTheSameVdir)
{
    Ann();
    ASSERT_EQ(SyncNow().status, 0);
    std::string folder;
    ASSERT_EQ(SyncState::FolderPath(&folder), B_OK);
    std::string lock = folder + "/" + SyncState::LeafFor(fs::canonical(fVdir)) + ".lock";
    // Close-on-exec matters: a lock of this kind lasts while any process holds the same open file,
    // so a child that inherited it would keep the lock it is waiting for, even after the close
    // below.
    int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as a pass of the window's would
    // Gives the waiting pass something to write, so that it can be seen both to hold back and to
    // finish the work later.
    Person("Bo Ek", {{"META:name", "Bo Ek"}, {"META:group", ""}});
    std::atomic<bool> done{false};
    RosterResult r;
    std::thread other([&] {
        // The result is written before done is set and read only after the join, so it needs no
        // lock of its own.
        r = RunProcess({"sync", "--vdir", fVdir});
        done = true;
    });
    usleep(400000);
    EXPECT_FALSE(done) << "the second pass did not wait";
    // Still Ann's card alone: the pass waits before it writes and not halfway through.
    EXPECT_EQ(CardFiles().size(), 1u);
    // Closing releases the lock. It must come before the join, which would otherwise wait for a
    // pass that cannot go on.
    close(fd);
    other.join();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "1 card written")) << r.out;
}

TEST_F(Sync, UsageErrors)
{
    // An empty message asks only for the status, as for the extra operand. An empty vdir is
    // treated like a missing one, and a folder that does not exist is a usage error too, so it
    // gives 2 and not 1.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"sync"}, "--vdir"},
        {{"sync", "--vdir", ""}, "--vdir"},
        {{"sync", "--vdir", "/nonexistent/folder"}, "is not a folder"},
        {{"sync", "--vdir", "x", "operand"}, ""},
    };
    for (const Case& c : cases) {
        RosterResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.size();
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    }
}

TEST_F(Sync, SaveWritesTheVdirIntoSyncConf)
{
    std::string conf = rw_test_home() + "/.config/rosterweaver/sync.conf";
    fs::create_directories(fs::path(conf).parent_path());
    // A comment, another setting and an old vdir: only the last may change, and the rest must keep
    // its text and order.
    std::ofstream(conf) << "# mine\nvdirsyncer = yes\nvdir = /old/place\n";
    RosterResult r = Run({"sync", "--vdir", fVdir, "--save"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The saved path is the resolved one, not the text given on the command line.
    EXPECT_EQ(ReadAll(conf), "# mine\nvdirsyncer = yes\nvdir = " + fs::canonical(fVdir).string() + "\n");
    // TearDown above does not clear the settings folder, so the file is removed here to keep it
    // from later tests.
    fs::remove(conf);
}

}  // namespace
