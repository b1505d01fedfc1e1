// The person editor as a document: the file format it reads and writes, the
// naming of the file after the person, the launch arguments, and TPeopleView
// on a headless window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "PeopleViewHost.h"
#include "TestHome.h"
#include "model/PersonSchema.h"
#include "model/PersonFile.h"
#include "editor/PersonLaunch.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

namespace fs = std::filesystem;
using peopletest::AnswerAlert;
using peopletest::EditorHost;

namespace {

// A fresh folder of the test home per test.
class PersonDir {
public:
    // The folder is named after the running test's suite and name, so different tests do not share
    // one, but two PersonDir objects in one test would. The second would wipe the files of the
    // first, so tests that loop create one per pass and let it go before the next. Clearing first
    // also drops what an aborted run left behind.
    PersonDir()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fPath = rw_test_home() + "/people-" + info->test_suite_name() + "-" + info->name();
        fs::remove_all(fPath);
        fs::create_directories(fPath);
    }
    // Objects declared after the folder in a test, such as an editor, are destroyed before it, so
    // the files outlive the editor that has them open.
    ~PersonDir() { fs::remove_all(fPath); }
    // Returns the full path for a name in the folder and by default makes an empty file there.
    // With create set to false it only builds the path.
    std::string File(const std::string& name, bool create = true) const
    {
        std::string path = fPath + "/" + name;
        // Opening for output truncates, so a file that already has this name loses its content.
        // The temporary stream closes at the end of the statement.
        if (create)
            std::ofstream(path).flush();
        return path;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fPath))
            names.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted by byte value.
        // Expected lists must be written in that order: " " comes before "  2" because it is a
        // prefix of it.
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// What another program sees of a file's attributes.
bool GetX(const std::string& path, const char* attr, std::string* value)
{
    // Linux keeps attributes of ordinary programs under the "user." prefix. The person attributes
    // are named without it, so these helpers add it and go straight to the system calls, past the
    // code under test.
    std::string name = std::string("user.") + attr;
    // A call with size 0 only asks for the length of the value. A negative answer means the
    // attribute is absent or cannot be read, which differs from a stored value of zero bytes: that
    // gives 0 and counts as found.
    ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
        return false;
    value->assign(size_t(size), '\0');
    // The second length must match the first, so a value that shrank between the two calls, or a
    // failed read, gives false rather than a padded string.
    return getxattr(path.c_str(), name.c_str(), value->data(), value->size()) == size;
}

// The bytes are stored exactly as given, with no terminating zero added; callers that want one put
// it into the string. The ASSERT leaves only this function on failure: the test is marked failed
// but carries on.
void SetX(const std::string& path, const char* attr, const std::string& bytes)
{
    std::string name = std::string("user.") + attr;
    ASSERT_EQ(setxattr(path.c_str(), name.c_str(), bytes.data(), bytes.size(), 0), 0) << attr;
}

// Returns the full names, prefix included. The system hands them over back to back, each ended by
// a zero byte.
std::vector<std::string> ListX(const std::string& path)
{
    std::vector<std::string> names;
    char buffer[16384];
    // On failure, or when the names do not fit the buffer, the size is -1; the loop then does not
    // run and the list is empty.
    ssize_t size = listxattr(path.c_str(), buffer, sizeof(buffer));
    for (ssize_t at = 0; at < size;) {
        names.emplace_back(buffer + at);
        // Steps over the name and its zero. With "user.a" and "user.b" the size is 14 and the
        // position goes 0, 7, 14, where the loop ends.
        at += ssize_t(names.back().size()) + 1;
    }
    return names;
}

// Removes the attribute write fault when the test ends, however it ends.
struct FaultGuard {
    // An empty function takes the hook out again. Hooks may refer to locals of the test, so the
    // guard is declared after those locals and is therefore destroyed before them.
    ~FaultGuard() { platform::SetAttributeWriteFault({}); }
};

}  // namespace

// Values are planted with raw system calls and read back through ReadPersonText, so the reader is
// tested against bytes that WritePerson would not produce, such as a missing terminator or data
// after the first zero.
TEST(PersonFileTest, ReadsValuesAsAnotherProgramWroteThem)
{
    PersonDir dir;
    std::string path = dir.File("p");
    struct Case {
        const char* attr;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"META:a", std::string("Ann\0", 4), "Ann"},               // the usual form
        {"META:b", "Lee", "Lee"},                                  // no terminating zero
        {"META:c", std::string("\0", 1), ""},                      // stored empty field
        {"META:d", "", ""},                                        // zero bytes
        {"META:e", std::string("ab\0cd", 5), "ab"},                // ends at the first zero
        {"META:f", "\xff\xfe bad utf-8", "\xff\xfe bad utf-8"},    // bytes kept as they are
    };
    for (const Case& c : cases)
        SetX(path, c.attr, c.stored);
    BNode node(path.c_str());
    for (const Case& c : cases) {
        // The old content shows whether the reader replaces the string. For the two empty cases a
        // reader that merely left it alone would give "stale".
        std::string text = "stale";
        EXPECT_TRUE(ReadPersonText(&node, c.attr, &text)) << c.attr;
        EXPECT_EQ(text, c.expected) << c.attr;
    }
    std::string text = "stale";
    EXPECT_FALSE(ReadPersonText(&node, "META:absent", &text));
    // A missing attribute gives false and also empties the string, so a caller that ignores the
    // result still does not see an older value.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ReadPersonText(nullptr, "META:a", &text));
    // A node that was not set to any file must fail like the null node above.
    BNode unset;
    EXPECT_FALSE(ReadPersonText(&unset, "META:a", &text));
}

// The fault hook serves as a recorder here: it notes each attribute name and returns 0, which lets
// the write proceed. The 40 fields and the full name make 41 writes.
TEST(PersonFileTest, WritesAllFortyOneAttributesInOrder)
{
    PersonDir dir;
    std::string path = dir.File("p");
    std::vector<std::string> order;
    std::mutex orderLock;
    FaultGuard guard;
    platform::SetAttributeWriteFault([&](const char*, const char* attr) {
        // The lock keeps the list intact should the hook be called from more than one thread.
        std::lock_guard<std::mutex> g(orderLock);
        order.emplace_back(attr);
        return 0;
    });

    // Entries not set below stay null. WritePerson takes null as an empty field and still writes
    // it, which the comparison over all fields further down checks.
    const char* values[F_END] = {};
    values[F_FIRSTNAME] = "Ann";
    values[F_LASTNAME] = "Lee";
    values[F_IYAHOO] = "annlee";
    values[F_WEMAIL] = "ann@work.example";
    BFile file(path.c_str(), B_READ_WRITE);
    PersonWriteResult result = WritePerson(&file, values);
    EXPECT_TRUE(result.Complete());
    EXPECT_TRUE(result.fullNameWritten);
    for (int i = 0; i < F_END; i++)
        EXPECT_TRUE(result.fieldWritten[i]) << i;
    // Recording ends before the list is examined; the guard would only do this at the end of the
    // test.
    platform::SetAttributeWriteFault({});

    // The order: the two names, the full name, the group, then the rest
    // with the messengers as Jabber, MSN, Yahoo.
    ASSERT_EQ(order.size(), 41u);
    EXPECT_EQ(order[0], "META:firstname");
    EXPECT_EQ(order[1], "META:lastname");
    EXPECT_EQ(order[2], "META:name");
    EXPECT_EQ(order[3], "META:group");
    EXPECT_EQ(order[4], "META:title");
    EXPECT_EQ(order[36], "META:jabber");
    EXPECT_EQ(order[37], "META:msn");
    EXPECT_EQ(order[38], "META:yahoo");
    EXPECT_EQ(order[39], "META:url3");
    EXPECT_EQ(order[40], "META:notes");

    // What another program sees: every field, empty ones as one zero byte,
    // the full name, and nothing else.
    std::vector<std::string> names = ListX(path);
    EXPECT_EQ(names.size(), 41u);
    for (int i = 0; i < F_END; i++) {
        std::string value;
        ASSERT_TRUE(GetX(path, kPersonFields[i].attribute, &value)) << kPersonFields[i].attribute;
        std::string expected = values[i] ? values[i] : "";
        // The zero byte has to be built with an explicit length: made from the literal alone, the
        // string would end at the zero and be empty. A null or empty field is thus expected as
        // exactly one byte.
        EXPECT_EQ(value, expected + std::string("\0", 1)) << kPersonFields[i].attribute;
    }
    std::string value;
    ASSERT_TRUE(GetX(path, "META:name", &value));
    // Seven characters and the terminating zero make 8 bytes; the 17 and 7 below count the same
    // way.
    EXPECT_EQ(value, std::string("Ann Lee\0", 8));
    // The work address lives in META:email2, so the attribute name cannot be derived from the
    // field's constant; kPersonFields holds the pairing.
    ASSERT_TRUE(GetX(path, "META:email2", &value));
    EXPECT_EQ(value, std::string("ann@work.example\0", 17));
    ASSERT_TRUE(GetX(path, "META:yahoo", &value));
    EXPECT_EQ(value, std::string("annlee\0", 7));
}

// The two names are joined by one blank even if either is empty or null, so no names at all give a
// single space. File names and window titles elsewhere in these tests show the same leading or
// trailing blank.
TEST(PersonFileTest, FullNameIsBuiltWhateverTheNames)
{
    struct Case {
        const char* first;
        const char* last;
        std::string expected;
    } cases[] = {
        {"Ann", "Lee", "Ann Lee"},
        {"", "", " "},
        {"Ann", "", "Ann "},
        {"", "Lee", " Lee"},
        {nullptr, nullptr, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonFullName(c.first, c.last), c.expected);
    std::string longName(255, 'x');
    // 255 + 1 + 255 = 511: two long names are joined without being cut.
    EXPECT_EQ(PersonFullName(longName.c_str(), longName.c_str()).size(), 511u);
}

// Two of the 41 writes are made to fail. The result must name the first in writing order, flag
// each failed field, and show that the writer went on after the failure.
TEST(PersonFileTest, AFailedWriteIsReportedAndTheOthersStillWritten)
{
    PersonDir dir;
    std::string path = dir.File("p");
    FaultGuard guard;
    platform::SetAttributeWriteFault([](const char*, const char* attr) {
        // The hook's return value is an errno code that the write then fails with; 0 lets it
        // through. ENOSPC comes back from WritePerson as B_DEVICE_FULL.
        return strcmp(attr, "META:city") == 0 || strcmp(attr, "META:notes") == 0 ? ENOSPC : 0;
    });
    const char* values[F_END] = {};
    values[F_HCITY] = "Springfield";
    BFile file(path.c_str(), B_READ_WRITE);
    PersonWriteResult result = WritePerson(&file, values);
    EXPECT_FALSE(result.Complete());
    EXPECT_EQ(result.firstError, B_DEVICE_FULL);
    // META:notes fails too, but it is the last attribute written, so the report keeps META:city.
    EXPECT_STREQ(result.firstFailed, "META:city");
    EXPECT_FALSE(result.fieldWritten[F_HCITY]);
    EXPECT_FALSE(result.fieldWritten[F_NOTES]);
    EXPECT_TRUE(result.fieldWritten[F_HSTATE]);
    EXPECT_TRUE(result.fullNameWritten);
    // 41 attributes less the two refused ones. WritePerson itself leaves the others on the file;
    // undoing a partial write is seen only in the editor's save, tested further down.
    EXPECT_EQ(ListX(path).size(), 39u);

    // No node at all: nothing is written, and the result says so.
    PersonWriteResult none = WritePerson(nullptr, values);
    EXPECT_EQ(none.firstError, B_NO_INIT);
    EXPECT_FALSE(none.fullNameWritten);
}

// RenameAfterPerson tries the plain name, then the name with a blank and 2, 3 and so on. With "Ann
// Lee" and "Ann Lee 2" taken, "Untitled" becomes "Ann Lee 3". Any refusal other than a taken name
// ends the search, and its status is returned.
TEST(PersonFileTest, RenameTakesTheFirstFreeNumberedName)
{
    PersonDir dir;
    struct Case {
        std::vector<std::string> existing;  // the first is the file renamed
        const char* name;
        status_t status;
        std::vector<std::string> after;
    } cases[] = {
        // Already named after the person: no rename at all.
        {{"Ann Lee"}, "Ann Lee", B_OK, {"Ann Lee"}},
        {{"Untitled"}, "Ann Lee", B_OK, {"Ann Lee"}},
        {{"Untitled", "Ann Lee"}, "Ann Lee", B_OK, {"Ann Lee", "Ann Lee 2"}},
        {{"Untitled", "Ann Lee", "Ann Lee 2"}, "Ann Lee", B_OK, {"Ann Lee", "Ann Lee 2", "Ann Lee 3"}},
        // A file that got a number keeps it while the plain name is taken.
        {{"Ann Lee 2", "Ann Lee"}, "Ann Lee", B_OK, {"Ann Lee", "Ann Lee 2"}},
        // Empty names: the name is one space, then two spaces and a number.
        {{"Untitled", " "}, " ", B_OK, {" ", "  2"}},
        {{"Untitled", "Ann "}, "Ann ", B_OK, {"Ann ", "Ann  2"}},
        // Names the file system refuses end the attempt; the name stays.
        {{"Untitled"}, "AC/DC Fan", B_BAD_VALUE, {"Untitled"}},
        {{"Untitled"}, nullptr, B_NAME_TOO_LONG, {"Untitled"}},
    };
    // 300 bytes exceed the 255 that common Linux file systems allow for a name. The null name in
    // the table marks the row that gets this string, which must outlive the loop because only its
    // pointer is stored.
    std::string longName(300, 'n');
    for (Case& c : cases) {
        if (!c.name)
            c.name = longName.c_str();
        // The cases share one folder, so it is emptied before each. Names() returns a copy, which
        // makes removing files during the loop harmless.
        for (const std::string& name : dir.Names())
            fs::remove(dir.Path() + "/" + name);
        for (const std::string& name : c.existing)
            dir.File(name);
        BEntry entry((dir.Path() + "/" + c.existing[0]).c_str());
        std::string taken;
        EXPECT_EQ(RenameAfterPerson(&entry, c.name, &taken), c.status) << c.name;
        EXPECT_EQ(dir.Names(), c.after) << c.name;
        if (c.status == B_OK) {
            // After a rename the entry must point at the new name, and the name handed back must
            // be that same one, number included.
            EXPECT_EQ(taken, entry.Name());
        }
    }
}

// In a mailto URL "?" starts the header fields and "&" separates them, so both are
// percent-encoded, as are "#", "%" and control bytes including 0x7F. Encoding "%" keeps a typed
// "%3F" as literal text. Blanks, angle brackets, "=" and bytes above 0x7F pass through unchanged.
TEST(PersonLaunchTest, MailAddressCannotAddHeaderFields)
{
    struct Case {
        const char* address;
        const char* argument;
    } cases[] = {
        {"ann@example.org", "mailto:ann@example.org"},
        {"", "mailto:"},
        {"Ann Lee <ann@example.org>", "mailto:Ann Lee <ann@example.org>"},
        {"ann@example.org?subject=hi&body=x", "mailto:ann@example.org%3Fsubject=hi%26body=x"},
        {"a@b.c?cc=boss@b.c", "mailto:a@b.c%3Fcc=boss@b.c"},
        {"100%@b.c", "mailto:100%25@b.c"},
        {"a@b.c#frag", "mailto:a@b.c%23frag"},
        {"a@b.c\r\nBcc: x@y.z", "mailto:a@b.c%0D%0ABcc: x@y.z"},
        {"a\tb\x7f", "mailto:a%09b%7F"},
        {"j\xc3\xb6rg@b.c", "mailto:j\xc3\xb6rg@b.c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailtoArgument(c.address), c.argument) << c.address;
}

TEST(PersonLaunchTest, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char* text;
        const char* url;  // null: not opened
    } cases[] = {
        {"http://example.org/x", "http://example.org/x"},
        {"https://example.org", "https://example.org"},
        {"HTTPS://Example.org", "HTTPS://Example.org"},
        {"example.org/page?a=1", "http://example.org/page?a=1"},
        {"www.example.org", "http://www.example.org"},
        {"localhost:8080", "http://localhost:8080"},
        {"example.org:8080/x", "http://example.org:8080/x"},
        {"example.org/a b\n", "http://example.org/a%20b%0A"},
        {"", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:ann@example.org", nullptr},
        {"ftp://example.org", nullptr},
        {"http:example.org", nullptr},
        {"https://", nullptr},
    };
    for (const Case& c : cases) {
        std::string url = "stale";
        EXPECT_EQ(BrowserArgument(c.text, &url), c.url != nullptr) << c.text;
        // For refused text only the false result is checked; what the string then holds is left
        // open.
        if (c.url) {
            EXPECT_EQ(url, c.url) << c.text;
        }
    }
}

// ---------------------------------------------------------------------------
// TPeopleView on a window.

namespace {

// Gives the stored form of a field: its text and one zero byte. An empty text becomes a single
// zero, which is not the same as an absent attribute.
std::string Z(const std::string& text)
{
    return text + '\0';
}

// A person file as another program would make it, with `values` for some of
// the 40 fields (and the full name when given).
std::string MakePerson(const PersonDir& dir, const std::string& name,
                       const std::vector<std::pair<int32, std::string>>& values,
                       const char* fullName = nullptr)
{
    // Fields not listed get no attribute at all, so a test can tell a missing one from an empty
    // one, which it lists with "".
    std::string path = dir.File(name);
    for (const auto& [field, value] : values)
        SetX(path, kPersonFields[field].attribute, Z(value));
    // The full name is not one of the 40 fields, so it has its own parameter; null leaves the
    // attribute off the file.
    if (fullName)
        SetX(path, kFullNameAttribute, Z(fullName));
    return path;
}

// Returns the raw bytes, so expected values are wrapped in Z(). The "<absent>" answer has no
// terminating zero and so cannot equal any wrapped value.
std::string Attr(const std::string& path, const char* attr)
{
    std::string value;
    if (!GetX(path, attr, &value))
        return "<absent>";
    return value;
}

}  // namespace

// Each field holds its own attribute name as text, so two fields swapped in the loading code would
// show up as a mismatch naming the attribute.
TEST(PeopleViewTest, AFileMadeByAnotherProgramOpensWithEveryFieldInPlace)
{
    PersonDir dir;
    std::vector<std::pair<int32, std::string>> values;
    for (int32 i = 0; i < F_END; i++)
        values.emplace_back(i, std::string("value of ") + kPersonFields[i].attribute);
    std::string path = MakePerson(dir, "Someone", values, "value of META:firstname value of META:lastname");
    EditorHost host(path);
    for (int32 i = 0; i < F_END; i++)
        EXPECT_EQ(host.Text(i), values[i].second) << kPersonFields[i].attribute;
    EXPECT_FALSE(host.Modified());
    // F_END is one past the last valid index and -1 one before the first; both must give null, not
    // a neighbouring field.
    EXPECT_EQ(host.Locked([&] { return host.View()->GetField(F_END); }), nullptr);
    EXPECT_EQ(host.Locked([&] { return host.View()->GetField(-1); }), nullptr);
}

// When both name fields are missing or empty, the full name is split at its last blank for
// display: "Mary Ann van Lee" shows as "Mary Ann van" and "Lee". The split must not count as an
// edit, so the person opens unmodified.
TEST(PeopleViewTest, AFileWithOnlyAFullNameShowsItSplitAndUnchanged)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int32, std::string>> names;
        const char* fullName;
        const char* first;
        const char* last;
    } cases[] = {
        {"no name attributes", {}, "Ann Lee", "Ann", "Lee"},
        {"empty name attributes", {{F_FIRSTNAME, ""}, {F_LASTNAME, ""}}, "Ann Lee", "Ann", "Lee"},
        {"split at the last blank", {}, "Mary Ann van Lee", "Mary Ann van", "Lee"},
        {"no blank", {}, "Cher", "Cher", ""},
        {"no full name either", {}, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        PersonDir dir;
        std::string path = MakePerson(dir, "p", c.names, c.fullName);
        EditorHost host(path);
        EXPECT_EQ(host.Text(F_FIRSTNAME), c.first) << c.what;
        EXPECT_EQ(host.Text(F_LASTNAME), c.last) << c.what;
        EXPECT_FALSE(host.Modified()) << c.what;

        // The split names are the baseline: an edit elsewhere and a revert
        // come back to them, and a save keeps the full name as it was.
        host.Type(F_NICKNAME, "Nick");
        host.Send(M_REVERT);
        EXPECT_EQ(host.Text(F_FIRSTNAME), c.first) << c.what;
        EXPECT_EQ(host.Text(F_LASTNAME), c.last) << c.what;
        EXPECT_FALSE(host.Modified()) << c.what;
        // Typed a second time because the revert above took the first one away, and the save needs
        // a real edit.
        host.Type(F_NICKNAME, "Nick");
        host.Send(M_SAVE);
        // Saving may rename the file, so its present name is looked up. The folder holds just this
        // one file.
        std::string saved = dir.Path() + "/" + dir.Names().at(0);
        EXPECT_EQ(Attr(saved, "META:firstname"), Z(c.first)) << c.what;
        EXPECT_EQ(Attr(saved, "META:lastname"), Z(c.last)) << c.what;
        // Without a full name at the start there is nothing to preserve, so that row does not
        // check what the save stored.
        if (c.fullName) {
            EXPECT_EQ(Attr(saved, "META:name"), Z(c.fullName)) << c.what;
        }
        EXPECT_EQ(Attr(saved, "META:nickname"), Z("Nick")) << c.what;
    }
    // A new person has no file to take a name from.
    EditorHost unbound;
    EXPECT_EQ(unbound.Text(F_LASTNAME), "");
    EXPECT_FALSE(unbound.Modified());
}

// Saving an edit to another field must not rebuild META:name from the two names, or "Dr." would be
// lost. Once a name field changes, the stored full name is outdated and is built anew: "Ann" and
// "Stone" give "Ann Stone", without the title.
TEST(PeopleViewTest, AFullNameThatSaysMoreThanTheTwoNamesIsKeptUntilTheyChange)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "ann", {{F_FIRSTNAME, "Ann"}, {F_LASTNAME, "Lee"}}, "Dr. Ann Lee");
    {
        EditorHost host(path);
        host.Type(F_NICKNAME, "Annie");
        host.Send(M_SAVE);
    }
    std::string saved = dir.Path() + "/" + dir.Names().at(0);
    EXPECT_EQ(Attr(saved, "META:name"), Z("Dr. Ann Lee"));
    // A second editor on the saved file, opened after the block above closed the first, so that it
    // starts from what is stored and not from state kept in memory.
    EditorHost host(saved);
    // With true as the third argument the typed text replaces the field's content: "Lee" becomes
    // "Stone", not "LeeStone".
    host.Type(F_LASTNAME, "Stone", true);
    host.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Ann Stone"});
    EXPECT_EQ(Attr(dir.Path() + "/Ann Stone", "META:name"), Z("Ann Stone"));
}

// Covers the whole save: attributes are written, the changed state is cleared, and the file is
// renamed after the person. The editor must then follow the file to its new name, or the second
// save would go to a path that is gone.
TEST(PeopleViewTest, SavingWritesEveryAttributeAndNamesTheFile)
{
    PersonDir dir;
    // Some attributes are missing: their fields load empty and are written
    // as the empty string.
    std::string path = MakePerson(dir, "Untitled", {{F_HCITY, "Springfield"}});
    EditorHost host(path);
    EXPECT_EQ(host.Text(F_NOTES), "");
    host.Type(F_FIRSTNAME, "Ann", true);
    host.Type(F_LASTNAME, "Lee", true);
    host.Type(F_IYAHOO, "annlee");
    EXPECT_TRUE(host.Modified());
    host.Send(M_SAVE);
    EXPECT_FALSE(host.Modified());

    std::string saved = dir.Path() + "/Ann Lee";
    ASSERT_EQ(dir.Names(), std::vector<std::string>{"Ann Lee"});
    // The file started with one attribute; a save writes the 40 fields and the full name, whether
    // or not they were edited.
    EXPECT_EQ(ListX(saved).size(), 41u);
    EXPECT_EQ(Attr(saved, "META:name"), Z("Ann Lee"));
    EXPECT_EQ(Attr(saved, "META:firstname"), Z("Ann"));
    EXPECT_EQ(Attr(saved, "META:city"), Z("Springfield"));
    EXPECT_EQ(Attr(saved, "META:yahoo"), Z("annlee"));
    EXPECT_EQ(Attr(saved, "META:notes"), Z(""));
    EXPECT_EQ(Attr(saved, "META:email2"), Z(""));

    // Saving again writes the same and keeps the name; an edit goes into
    // the file that carries the name now.
    host.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Ann Lee"});
    host.Type(F_NOTES, "met at the fair");
    host.Send(M_SAVE);
    EXPECT_EQ(Attr(saved, "META:notes"), Z("met at the fair"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Ann Lee"});
}

// Each editor is closed before the next one opens, so the numbering comes from the files in the
// folder and not from editors still open. "one", "two" and "three" become "Ann Lee", "Ann Lee 2"
// and "Ann Lee 3" in turn.
TEST(PeopleViewTest, NamesakesGetNumberedNames)
{
    PersonDir dir;
    for (const char* file : {"one", "two", "three"}) {
        EditorHost host(MakePerson(dir, file, {{F_FIRSTNAME, "Ann"}, {F_LASTNAME, "Lee"}}));
        host.Send(M_SAVE);
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Ann Lee", "Ann Lee 2", "Ann Lee 3"}));

    // "Ann Lee 2" saved again while Ann Lee exists keeps its number.
    EditorHost again(dir.Path() + "/Ann Lee 2");
    again.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Ann Lee", "Ann Lee 2", "Ann Lee 3"}));
}

// An editor opened without a file is given one later. NewFile both binds the editor to the file
// and saves into it, so no M_SAVE is sent, and the rename after the person replaces even the name
// that was chosen.
TEST(PeopleViewTest, NewFileWritesTheUnsavedPersonIntoIt)
{
    PersonDir dir;
    EditorHost host;
    host.Type(F_FIRSTNAME, "Bo");
    EXPECT_TRUE(host.Modified());
    std::string created = dir.File("chosen name");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(created.c_str(), &ref), B_OK);
    host.Locked([&] { host.View()->NewFile(&ref); });
    EXPECT_FALSE(host.Modified());
    // Only a first name: the full name and the file name end in a space.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Bo "});
    EXPECT_EQ(Attr(dir.Path() + "/Bo ", "META:name"), Z("Bo "));
    EXPECT_EQ(ListX(dir.Path() + "/Bo ").size(), 41u);
}

// The slash cannot be part of a file name, so the rename fails after the attributes were stored.
// The save still counts as done: the field text goes into META:name, the file stays "Untitled",
// and no alert appears.
TEST(PeopleViewTest, ANameTheFileSystemRefusesKeepsThePresentName)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {});
    EditorHost host(path);
    host.Type(F_FIRSTNAME, "AC/DC", true);
    host.Type(F_LASTNAME, "Fan", true);
    host.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Untitled"});
    EXPECT_EQ(Attr(path, "META:name"), Z("AC/DC Fan"));
    EXPECT_FALSE(host.Modified());
    EXPECT_EQ(platform::TopModalWindow(), -1);  // saved: nothing to tell
}

// The save must report a failed write, put the file back, and keep the edits in the editor so that
// a later save can succeed. META:notes is the last attribute written, so the other 40 have already
// gone out when it fails.
TEST(PeopleViewTest, AFailedWriteIsToldAndNothingTypedIsLost)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {{F_FIRSTNAME, "Ann"}});
    EditorHost host(path);
    host.Type(F_LASTNAME, "Lee");
    host.Type(F_NOTES, "a long story");
    {
        // The block limits the fault to the first save; the one at the end of the test has to run
        // without it.
        FaultGuard guard;
        platform::SetAttributeWriteFault(
            [](const char*, const char* attr) { return strcmp(attr, "META:notes") == 0 ? ENOSPC : 0; });
        // Posting returns at once, which leaves this thread free to answer the alert that the save
        // brings up.
        BMessage save(M_SAVE);
        host.Window()->PostMessage(&save, host.View());
        std::string alert = AnswerAlert();
        // The alert has to name both the file and the cause, the latter as the system's text for
        // the status.
        EXPECT_NE(alert.find(path), std::string::npos) << alert;
        EXPECT_NE(alert.find(status_text(B_DEVICE_FULL)), std::string::npos) << alert;
        host.Idle();
    }
    // All or nothing: what was written before the failure went back, the
    // file is as it was, and every edit still counts as changed.
    EXPECT_TRUE(host.Modified());
    EXPECT_TRUE(host.Locked([&] { return host.Field(F_NOTES)->Changed(); }));
    EXPECT_TRUE(host.Locked([&] { return host.Field(F_LASTNAME)->Changed(); }));
    // Going back means two things: an attribute that existed regains its old value, and those that
    // did not exist are removed again, not left empty.
    EXPECT_EQ(Attr(path, "META:firstname"), Z("Ann"));
    EXPECT_EQ(Attr(path, "META:lastname"), "<absent>");
    EXPECT_EQ(Attr(path, "META:name"), "<absent>");
    EXPECT_EQ(Attr(path, "META:notes"), "<absent>");
    // Not a saved person: the file is not renamed after it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Untitled"});

    // With room again the next save completes as usual.
    host.Send(M_SAVE);
    EXPECT_FALSE(host.Modified());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Ann Lee"});
    EXPECT_EQ(Attr(dir.Path() + "/Ann Lee", "META:notes"), Z("a long story"));
}

// Here every write is refused, from the first one on. ENOTSUP must reach the user as
// B_ATTR_NOT_SUPPORTED, and the typed name must stay marked as changed.
TEST(PeopleViewTest, AFileSystemWithoutAttributesKeepsEveryFieldChanged)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {});
    EditorHost host(path);
    host.Type(F_FIRSTNAME, "Ann");
    FaultGuard guard;
    platform::SetAttributeWriteFault([](const char*, const char*) { return ENOTSUP; });
    BMessage save(M_SAVE);
    host.Window()->PostMessage(&save, host.View());
    std::string alert = AnswerAlert();
    EXPECT_NE(alert.find(status_text(B_ATTR_NOT_SUPPORTED)), std::string::npos) << alert;
    host.Idle();
    EXPECT_TRUE(host.Locked([&] { return host.Field(F_FIRSTNAME)->Changed(); }));
}

// With its file gone, the save must fail and not create a new file in its place, so the folder
// stays empty and the edit stays unsaved.
TEST(PeopleViewTest, AFileRemovedMeanwhileIsNotASavedPerson)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {{F_FIRSTNAME, "Ann"}});
    EditorHost host(path);
    host.Type(F_LASTNAME, "Lee", true);
    fs::remove(path);  // another program removes the file
    BMessage save(M_SAVE);
    host.Window()->PostMessage(&save, host.View());
    std::string alert = AnswerAlert();
    EXPECT_NE(alert.find(status_text(B_ENTRY_NOT_FOUND)), std::string::npos) << alert;
    host.Idle();
    EXPECT_TRUE(host.Modified());
    EXPECT_EQ(dir.Names(), std::vector<std::string>());
}

// Without update the text goes in as an edit: at the end of existing text after a comma, or in
// place of a selection, and the person becomes modified. With update it replaces the whole field
// as a newly loaded value, so "Friends" becomes "Work" and nothing counts as changed.
TEST(PeopleViewTest, SetFieldAddsToTheFieldOrReplacesIt)
{
    struct Case {
        const char* present;
        bool selectAll;
        bool update;
        const char* expected;
        bool changed;
    } cases[] = {
        {"Friends", false, false, "Friends,Work", true},
        {"Friends", true, false, "Work", true},
        {"", false, false, "Work", true},
        {"Friends", false, true, "Work", false},
        {"", false, true, "Work", false},
    };
    for (const Case& c : cases) {
        PersonDir dir;
        EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_GROUPNAME, c.present}}));
        host.Locked([&] {
            BTextView* box = host.Field(F_GROUPNAME)->TextView();
            // Either the whole text is selected or the selection is empty with the caret at the
            // end. For "Friends" that is 0 to 7 or 7 to 7, which decides between replacing and
            // adding.
            box->Select(c.selectAll ? 0 : box->TextLength(), box->TextLength());
        });
        // From the test's own thread, as the application's thread calls it.
        char work[] = "Work";
        host.View()->SetField(F_GROUPNAME, work, c.update);
        EXPECT_EQ(host.Text(F_GROUPNAME), c.expected) << c.present << c.selectAll << c.update;
        EXPECT_EQ(host.Modified(), c.changed) << c.present << c.selectAll << c.update;
    }
}

// The edits cover the three starting points: text added to a value, a value replaced, and a field
// whose attribute is absent from the file, which must go back to empty.
TEST(PeopleViewTest, RevertTakesEveryTabBackToTheLoadedValues)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_HCITY, "Springfield"}}));
    host.Send(M_REVERT);  // nothing changed: nothing happens
    EXPECT_EQ(host.Text(F_FIRSTNAME), "Ann");
    host.Type(F_FIRSTNAME, "e");
    host.Type(F_HCITY, "Shelbyville", true);
    host.Type(F_IJABBER, "ann@jabber");
    EXPECT_TRUE(host.Modified());
    host.Send(M_REVERT);
    EXPECT_EQ(host.Text(F_FIRSTNAME), "Ann");
    EXPECT_EQ(host.Text(F_HCITY), "Springfield");
    EXPECT_EQ(host.Text(F_IJABBER), "");
    EXPECT_FALSE(host.Modified());
}

// M_SELECT goes to the editor's view, but it may act only on an editor field that has the focus.
// With the focus in another text field of the same window, no editor field may become selected.
TEST(PeopleViewTest, SelectAllActsOnTheFocusedFieldOnly)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_NICKNAME, "Annie"}}));
    // A text field of the window outside the editor, like the search field.
    BTextControl* search = nullptr;
    host.Locked([&] {
        search = new BTextControl(BRect(5, 5, 200, 25), "search", "search for", "x", nullptr);
        host.Window()->AddChild(search);
        // Every field starts with an empty selection, so TextSelected() can only become true
        // through the command under test.
        for (int32 i = 0; i < F_END; i++)
            host.Field(i)->TextView()->Select(0, 0);
        search->TextView()->MakeFocus(true);
        search->TextView()->Select(0, 0);
    });
    host.Send(M_SELECT);
    EXPECT_FALSE(host.Locked([&] { return host.View()->TextSelected(); }));

    host.Locked([&] {
        host.Field(F_NICKNAME)->TextView()->MakeFocus(true);
        // The caret is put inside the text, so the range 0 to 5 found afterwards, the full length
        // of "Annie", must come from the command.
        host.Field(F_NICKNAME)->TextView()->Select(1, 1);
    });
    host.Send(M_SELECT);
    int32 start = -1, finish = -1;
    host.Locked([&] { host.Field(F_NICKNAME)->TextView()->GetSelection(&start, &finish); });
    EXPECT_EQ(start, 0);
    EXPECT_EQ(finish, 5);
    EXPECT_TRUE(host.Locked([&] { return host.View()->TextSelected(); }));
}

// The title uses the joined full name with its blank, so an empty first name leaves two spaces
// before "Lee" and an empty last name a trailing one. Only when both are empty does "Unknown
// person" take its place.
TEST(PeopleViewTest, TheTitleFollowsTheNames)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_LASTNAME, "Lee"}}));
    // Reads the title anew at each call, so every check sees the state after the last edit.
    auto title = [&] { return std::string(host.Window()->Title()); };
    host.Clear(F_FIRSTNAME);
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 -  Lee");
    host.Clear(F_LASTNAME);
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 - Unknown person");
    host.Type(F_FIRSTNAME, "Bo");
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 - Bo ");
    // Other fields leave it alone.
    host.Type(F_TITLE, "Dr.");
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 - Bo ");
}

// A drop that hits no text field must reach the view itself, which answers with an alert and
// leaves the person untouched.
TEST(PeopleViewTest, ADropOutsideTheFieldsShowsTheDropAlert)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}}));
    BRect frame = EditorHost::EditorFrame();
    // Below the group field of the General tab: no control there.
    rwtest::Headless()->InjectDropText(host.Id(), BPoint(frame.left + 200, frame.top + 250), "dropped");
    EXPECT_EQ(AnswerAlert(), "soon i will do something with what you dropped :)");
    host.Idle();
    EXPECT_FALSE(host.Modified());
    EXPECT_EQ(host.Text(F_FIRSTNAME), "Ann");
}

namespace {

// Stand-ins for the freedesktop helpers, first on PATH, that write their
// arguments into a log each.
class LaunchTest : public ::testing::Test {
protected:
    // Writes one shell script per program and puts their folder in front of PATH. The editor's
    // launches then run the scripts, which log the argument count on the first line and each
    // argument on a line of its own.
    void SetUp() override
    {
        fBin = rw_test_home() + "/bin";
        fs::remove_all(fBin);
        fs::create_directories(fBin);
        for (const char* program : {kMailProgram, kBrowserProgram}) {
            std::string script = fBin + "/" + program;
            // The log is written under a temporary name and then renamed within the same folder.
            // The rename happens in one step, so once the .log file exists it is complete and can
            // be read without waiting further.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" << Log(program)
                                  << ".tmp\"\nmv \"" << Log(program) << ".tmp\" \"" << Log(program) << "\"\n";
            // The scripts need the execute permission to be started through PATH.
            fs::permissions(script, fs::perms::owner_all);
        }
        const char* path = getenv("PATH");
        fOldPath = path ? path : "";
        // The old PATH stays behind the new folder because the scripts themselves need mv.
        setenv("PATH", (fBin + ":" + fOldPath).c_str(), 1);
    }
    // The environment belongs to the whole process, so later tests would otherwise keep finding
    // the scripts.
    void TearDown() override { setenv("PATH", fOldPath.c_str(), 1); }

    std::string Log(const char* program) const { return fBin + "/" + program + ".log"; }
    // The arguments of the one run of `program`, once it wrote them.
    std::vector<std::string> Arguments(const char* program) const
    {
        std::string log = Log(program);
        // A program that was not started makes this fail after the wait, but the function goes on
        // and returns an empty list, so the caller's comparison fails too.
        EXPECT_TRUE(rwtest::WaitUntil([&] { return fs::exists(log); })) << program;
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Removing the log lets the next call wait for a new run of the same program instead of
        // reading this one again.
        fs::remove(log);
        return lines;
    }

    std::string fBin;
    std::string fOldPath;
};

}  // namespace

// The leading "1" is the argument count: the address arrives as one argument. The "?" in the
// stored address is encoded on the way, so "bcc" stays part of the address text.
TEST_F(LaunchTest, MailGoesToTheMailClientAsOneMailtoArgument)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_IEMAIL3, "ann@example.org?bcc=eve@example.org"},
                                          {F_WEMAIL, "ann@work.example"}}));
    host.Send(M_LAUNCH_IMAIL3);
    EXPECT_EQ(Arguments(kMailProgram),
              (std::vector<std::string>{"1", "mailto:ann@example.org%3Fbcc=eve@example.org"}));
    host.Send(M_LAUNCH_WMAIL);
    EXPECT_EQ(Arguments(kMailProgram), (std::vector<std::string>{"1", "mailto:ann@work.example"}));
}

TEST_F(LaunchTest, OnlyWebAddressesReachTheBrowser)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_HURL, "file:///etc/passwd"}, {F_WURL, "example.org/ann"}}));
    host.Send(M_LAUNCH_HURL);  // refused: never started
    host.Send(M_LAUNCH_WURL);
    EXPECT_EQ(Arguments(kBrowserProgram), (std::vector<std::string>{"1", "http://example.org/ann"}));
}
