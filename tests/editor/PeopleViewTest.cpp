// The person editor as a document: the launch arguments, and TPeopleView on a
// headless window. The file format it reads and writes is tested with the
// model (model/PersonFileTest.cpp).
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

#include "FaultGuard.h"
#include "PeopleViewHost.h"
#include "PersonDir.h"
#include "TestAttributes.h"
#include "TestHome.h"
#include "model/PersonSchema.h"
#include "model/PersonFile.h"
#include "editor/PersonLaunch.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

using namespace rw;

namespace fs = std::filesystem;
using peopletest::AnswerAlert;
using peopletest::EditorHost;

using rwtest::FaultGuard;
using rwtest::GetX;
using rwtest::ListX;
using rwtest::PersonDir;
using rwtest::SetX;
using rwtest::Z;

TEST(PersonLaunchTest, MailAddressCannotAddHeaderFields)
{
    // The characters that would end the address or start a header field (? & #), the percent sign
    // and control characters become %XX. Blanks, angle brackets, "=" and UTF-8 bytes stay as they
    // are. Escaping "%" itself keeps "100%@b.c" from being read as the start of an escape.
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
        // The starting value shows that an accepted address really is written to url. What a
        // refused one leaves there isn't checked.
        std::string url = "stale";
        EXPECT_EQ(BrowserArgument(c.text, &url), c.url != nullptr) << c.text;
        if (c.url) {
            EXPECT_EQ(url, c.url) << c.text;
        }
    }
}

// ---------------------------------------------------------------------------
// TPeopleView on a window.

namespace {

// A person file as another program would make it, with `values` for some of
// the 40 fields (and the full name when given).
std::string MakePerson(const PersonDir& dir, const std::string& name,
                       const std::vector<std::pair<int32, std::string>>& values,
                       const char* fullName = nullptr)
{
    // The attributes are written directly and not through the editor, so loading is tested apart
    // from saving. A field left out of `values` has no attribute at all, which differs from one
    // given as an empty string.
    std::string path = dir.File(name);
    for (const auto& [field, value] : values)
        SetX(path, kPersonFields[field].attribute, Z(value));
    if (fullName)
        SetX(path, kFullNameAttribute, Z(fullName));
    return path;
}

std::string Attr(const std::string& path, const char* attr)
{
    // The marker keeps a missing attribute apart from an empty one. The value is returned as
    // stored, so callers compare it with Z(...) and not with the bare text.
    std::string value;
    if (!GetX(path, attr, &value))
        return "<absent>";
    return value;
}

}  // namespace

TEST(PeopleViewTest, AFileMadeByAnotherProgramOpensWithEveryFieldInPlace)
{
    PersonDir dir;
    std::vector<std::pair<int32, std::string>> values;
    // Every field gets a text of its own, made from its attribute's name, so two fields loaded in
    // each other's place would show up.
    for (int32 i = 0; i < F_END; i++)
        values.emplace_back(i, std::string("value of ") + kPersonFields[i].attribute);
    // The full name is exactly the first and last name joined by a blank, so it agrees with the
    // two fields.
    std::string path = MakePerson(dir, "Someone", values, "value of META:firstname value of META:lastname");
    EditorHost host(path);
    for (int32 i = 0; i < F_END; i++)
        EXPECT_EQ(host.Text(i), values[i].second) << kPersonFields[i].attribute;
    EXPECT_FALSE(host.Modified());
    // F_END is one past the last field. Indexes outside the range on either side give null and not
    // an empty text.
    EXPECT_EQ(host.Locked([&] { return host.View()->GetField(F_END); }), nullptr);
    EXPECT_EQ(host.Locked([&] { return host.View()->GetField(-1); }), nullptr);
}

TEST(PeopleViewTest, AFileWithOnlyAFullNameShowsItSplitAndUnchanged)
{
    // The full name is used only to fill in missing or empty names. It is split at its last blank,
    // so "Mary Ann van Lee" gives "Mary Ann van" and "Lee", and a name without a blank goes wholly
    // into the first name.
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
        // A fresh folder for each case keeps exactly one file in it, which the at(0) below relies
        // on.
        PersonDir dir;
        std::string path = MakePerson(dir, "p", c.names, c.fullName);
        EditorHost host(path);
        EXPECT_EQ(host.Text(F_FIRSTNAME), c.first) << c.what;
        EXPECT_EQ(host.Text(F_LASTNAME), c.last) << c.what;
        // Filling the two fields from the full name is part of loading and must not count as an
        // edit.
        EXPECT_FALSE(host.Modified()) << c.what;

        // The split names are the baseline: an edit elsewhere and a revert
        // come back to them, and a save keeps the full name as it was.
        host.Type(F_NICKNAME, "Nick");
        host.Send(M_REVERT);
        EXPECT_EQ(host.Text(F_FIRSTNAME), c.first) << c.what;
        EXPECT_EQ(host.Text(F_LASTNAME), c.last) << c.what;
        EXPECT_FALSE(host.Modified()) << c.what;
        host.Type(F_NICKNAME, "Nick");
        host.Send(M_SAVE);
        // Saving may rename the file after the person, so its present name is read from the folder
        // and not taken from `path`.
        std::string saved = dir.Path() + "/" + dir.Names().at(0);
        EXPECT_EQ(Attr(saved, "META:firstname"), Z(c.first)) << c.what;
        EXPECT_EQ(Attr(saved, "META:lastname"), Z(c.last)) << c.what;
        // The case without a full name has nothing to preserve, so what the save writes there is
        // left unchecked.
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

TEST(PeopleViewTest, AFullNameThatSaysMoreThanTheTwoNamesIsKeptUntilTheyChange)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "ann", {{F_FIRSTNAME, "Ann"}, {F_LASTNAME, "Lee"}}, "Dr. Ann Lee");
    {
        // The inner block closes this editor before the saved file is opened in a second one.
        EditorHost host(path);
        host.Type(F_NICKNAME, "Annie");
        host.Send(M_SAVE);
    }
    std::string saved = dir.Path() + "/" + dir.Names().at(0);
    EXPECT_EQ(Attr(saved, "META:name"), Z("Dr. Ann Lee"));
    EditorHost host(saved);
    // Only a changed first or last name rebuilds the full name. "Dr. Ann Lee" survived the
    // nickname edit above, but with the new last name it becomes "Ann Stone" and the title is
    // gone.
    host.Type(F_LASTNAME, "Stone", true);
    host.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Ann Stone"});
    EXPECT_EQ(Attr(dir.Path() + "/Ann Stone", "META:name"), Z("Ann Stone"));
}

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
    // The 40 fields and the full name make 41. The file began with a single attribute, so the save
    // also wrote the fields nobody touched.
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
    // The editor has to follow its file through the rename. If it still wrote to "Untitled", this
    // edit wouldn't arrive in "Ann Lee".
    host.Type(F_NOTES, "met at the fair");
    host.Send(M_SAVE);
    EXPECT_EQ(Attr(saved, "META:notes"), Z("met at the fair"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Ann Lee"});
}

TEST(PeopleViewTest, NamesakesGetNumberedNames)
{
    PersonDir dir;
    // Each editor is closed before the next file is opened. The first save takes the plain name
    // and numbering starts at 2, so "three" ends up as "Ann Lee 3".
    for (const char* file : {"one", "two", "three"}) {
        EditorHost host(MakePerson(dir, file, {{F_FIRSTNAME, "Ann"}, {F_LASTNAME, "Lee"}}));
        host.Send(M_SAVE);
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Ann Lee", "Ann Lee 2", "Ann Lee 3"}));

    // "Ann Lee 2" saved again while Ann Lee exists keeps its number.
    EditorHost again(dir.Path() + "/Ann Lee 2");
    // The file's own name must not count as taken when a free one is sought, or each save would
    // move it on to another number.
    again.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Ann Lee", "Ann Lee 2", "Ann Lee 3"}));
}

TEST(PeopleViewTest, NewFileWritesTheUnsavedPersonIntoIt)
{
    PersonDir dir;
    // This editor starts without a file, so what is typed exists only in its fields until
    // NewFile() is called.
    EditorHost host;
    host.Type(F_FIRSTNAME, "Bo");
    EXPECT_TRUE(host.Modified());
    std::string created = dir.File("chosen name");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(created.c_str(), &ref), B_OK);
    // NewFile() binds the editor to the file and saves at once, without an M_SAVE. The save also
    // renames the file, so "chosen name" doesn't stay.
    host.Locked([&] { host.View()->NewFile(&ref); });
    EXPECT_FALSE(host.Modified());
    // Only a first name: the full name and the file name end in a space.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Bo "});
    EXPECT_EQ(Attr(dir.Path() + "/Bo ", "META:name"), Z("Bo "));
    EXPECT_EQ(ListX(dir.Path() + "/Bo ").size(), 41u);
}

TEST(PeopleViewTest, ANameTheFileSystemRefusesKeepsThePresentName)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {});
    EditorHost host(path);
    // A slash separates folders in a path and can't be part of a file name, so "AC/DC Fan" is
    // impossible as a name for the file.
    host.Type(F_FIRSTNAME, "AC/DC", true);
    host.Type(F_LASTNAME, "Fan", true);
    host.Send(M_SAVE);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Untitled"});
    // The attributes are complete under the old file name. A refused rename doesn't make the save
    // a failed one, so the fields count as saved.
    EXPECT_EQ(Attr(path, "META:name"), Z("AC/DC Fan"));
    EXPECT_FALSE(host.Modified());
    EXPECT_EQ(platform::TopModalWindow(), -1);  // saved: nothing to tell
}

TEST(PeopleViewTest, AFailedWriteIsToldAndNothingTypedIsLost)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {{F_FIRSTNAME, "Ann"}});
    EditorHost host(path);
    host.Type(F_LASTNAME, "Lee");
    host.Type(F_NOTES, "a long story");
    {
        // The block limits the fault to this one save, because the save further down has to
        // succeed on the same editor.
        FaultGuard guard;
        // Only the notes are refused, with the error for a full disk. The other attributes can
        // still be written, which gives the save something to take back.
        platform::SetAttributeWriteFault(
            [](const char*, const char* attr) { return strcmp(attr, "META:notes") == 0 ? ENOSPC : 0; });
        // The message is posted directly because Send() would wait for the window to become idle,
        // and the save is held up by its alert until AnswerAlert() presses the button.
        BMessage save(M_SAVE);
        host.Window()->PostMessage(&save, host.View());
        std::string alert = AnswerAlert();
        // The alert has to name both the file and the reason. ENOSPC from the system arrives as
        // B_DEVICE_FULL.
        EXPECT_NE(alert.find(path), std::string::npos) << alert;
        EXPECT_NE(alert.find(status_text(B_DEVICE_FULL)), std::string::npos) << alert;
        // The save goes on after the alert is closed, so the checks wait until it is through.
        host.Idle();
    }
    // All or nothing: what was written before the failure went back, the
    // file is as it was, and every edit still counts as changed.
    EXPECT_TRUE(host.Modified());
    // Modified() speaks for the editor as a whole, so the two typed fields are asked one by one. A
    // save that marked fields as unchanged while writing would show here.
    EXPECT_TRUE(host.Locked([&] { return host.Field(F_NOTES)->Changed(); }));
    EXPECT_TRUE(host.Locked([&] { return host.Field(F_LASTNAME)->Changed(); }));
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

TEST(PeopleViewTest, AFileSystemWithoutAttributesKeepsEveryFieldChanged)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {});
    EditorHost host(path);
    host.Type(F_FIRSTNAME, "Ann");
    // Declared after the host, the guard is destroyed before it, so the fault is lifted before the
    // window closes.
    FaultGuard guard;
    // Here every write is refused, whichever attribute comes first, unlike the fault on the notes
    // alone above.
    platform::SetAttributeWriteFault([](const char*, const char*) { return ENOTSUP; });
    BMessage save(M_SAVE);
    host.Window()->PostMessage(&save, host.View());
    std::string alert = AnswerAlert();
    EXPECT_NE(alert.find(status_text(B_ATTR_NOT_SUPPORTED)), std::string::npos) << alert;
    host.Idle();
    EXPECT_TRUE(host.Locked([&] { return host.Field(F_FIRSTNAME)->Changed(); }));
}

TEST(PeopleViewTest, AFileRemovedMeanwhileIsNotASavedPerson)
{
    PersonDir dir;
    std::string path = MakePerson(dir, "Untitled", {{F_FIRSTNAME, "Ann"}});
    EditorHost host(path);
    host.Type(F_LASTNAME, "Lee", true);
    fs::remove(path);  // another program removes the file
    // Posted without Send(), since the alert must be answered before the window can become idle.
    BMessage save(M_SAVE);
    host.Window()->PostMessage(&save, host.View());
    std::string alert = AnswerAlert();
    EXPECT_NE(alert.find(status_text(B_ENTRY_NOT_FOUND)), std::string::npos) << alert;
    host.Idle();
    EXPECT_TRUE(host.Modified());
    // The save must not bring the file back. An empty folder shows that nothing was created under
    // the old name or the new one.
    EXPECT_EQ(dir.Names(), std::vector<std::string>());
}

TEST(PeopleViewTest, SetFieldAddsToTheFieldOrReplacesIt)
{
    // With `update` the text replaces the field and becomes its saved state, so nothing counts as
    // changed. Without it the text goes in at the selection as an edit: after "Friends" a comma is
    // put between, while an empty or wholly selected field simply becomes "Work".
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
            // Selects the whole text or puts the caret at its end. For an empty field the two are
            // the same.
            box->Select(c.selectAll ? 0 : box->TextLength(), box->TextLength());
        });
        // From the test's own thread, as the application's thread calls it.
        char work[] = "Work";
        // SetField() is called here without Locked(), so it must manage the window's lock itself.
        host.View()->SetField(F_GROUPNAME, work, c.update);
        EXPECT_EQ(host.Text(F_GROUPNAME), c.expected) << c.present << c.selectAll << c.update;
        EXPECT_EQ(host.Modified(), c.changed) << c.present << c.selectAll << c.update;
    }
}

TEST(PeopleViewTest, RevertTakesEveryTabBackToTheLoadedValues)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_HCITY, "Springfield"}}));
    host.Send(M_REVERT);  // nothing changed: nothing happens
    EXPECT_EQ(host.Text(F_FIRSTNAME), "Ann");
    // This adds to the name and makes it "Anne". The edits touch the General, Personal and
    // Internet tabs, so a revert limited to the shown tab would fail.
    host.Type(F_FIRSTNAME, "e");
    host.Type(F_HCITY, "Shelbyville", true);
    host.Type(F_IJABBER, "ann@jabber");
    EXPECT_TRUE(host.Modified());
    host.Send(M_REVERT);
    EXPECT_EQ(host.Text(F_FIRSTNAME), "Ann");
    EXPECT_EQ(host.Text(F_HCITY), "Springfield");
    // The file has no attribute for this field, so its loaded value is the empty text.
    EXPECT_EQ(host.Text(F_IJABBER), "");
    EXPECT_FALSE(host.Modified());
}

TEST(PeopleViewTest, SelectAllActsOnTheFocusedFieldOnly)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_NICKNAME, "Annie"}}));
    // A text field of the window outside the editor, like the search field.
    BTextControl* search = nullptr;
    host.Locked([&] {
        // Once added, the control belongs to the window and is deleted with it.
        search = new BTextControl(BRect(5, 5, 200, 25), "search", "search for", "x", nullptr);
        host.Window()->AddChild(search);
        // Clears the selections in all fields first. One left over from loading or focusing would
        // make TextSelected() true without M_SELECT having done anything.
        for (int32 i = 0; i < F_END; i++)
            host.Field(i)->TextView()->Select(0, 0);
        search->TextView()->MakeFocus(true);
        search->TextView()->Select(0, 0);
    });
    host.Send(M_SELECT);
    // The message went to the editor while the focus was outside it, so no field of the editor may
    // take the selection.
    EXPECT_FALSE(host.Locked([&] { return host.View()->TextSelected(); }));

    host.Locked([&] {
        host.Field(F_NICKNAME)->TextView()->MakeFocus(true);
        // Starts from a bare caret inside the text, so the selection from 0 to 5, the whole of
        // "Annie", can only come from the message.
        host.Field(F_NICKNAME)->TextView()->Select(1, 1);
    });
    host.Send(M_SELECT);
    int32 start = -1, finish = -1;
    host.Locked([&] { host.Field(F_NICKNAME)->TextView()->GetSelection(&start, &finish); });
    EXPECT_EQ(start, 0);
    EXPECT_EQ(finish, 5);
    EXPECT_TRUE(host.Locked([&] { return host.View()->TextSelected(); }));
}

TEST(PeopleViewTest, TheTitleFollowsTheNames)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}, {F_LASTNAME, "Lee"}}));
    auto title = [&] { return std::string(host.Window()->Title()); };
    host.Clear(F_FIRSTNAME);
    // The title joins first name, blank and last name even when one is empty. An empty first name
    // leaves two blanks before "Lee", and an empty last name leaves one at the end, as in "Bo "
    // below. Only when both are empty does "Unknown person" take their place.
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 -  Lee");
    host.Clear(F_LASTNAME);
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 - Unknown person");
    host.Type(F_FIRSTNAME, "Bo");
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 - Bo ");
    // Other fields leave it alone.
    host.Type(F_TITLE, "Dr.");
    EXPECT_EQ(title(), "Roster Weaver 3.0dr8 - Bo ");
}

TEST(PeopleViewTest, ADropOutsideTheFieldsShowsTheDropAlert)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_FIRSTNAME, "Ann"}}));
    // The drop point is given in window coordinates: with the frame starting at (5, 41) it is
    // (205, 291).
    BRect frame = EditorHost::EditorFrame();
    // Below the group field of the General tab: no control there.
    rwtest::Headless()->InjectDropText(host.Id(), BPoint(frame.left + 200, frame.top + 250), "dropped");
    EXPECT_EQ(AnswerAlert(), "soon i will do something with what you dropped :)");
    host.Idle();
    // The dropped text must not end up in any field, not even the focused first name.
    EXPECT_FALSE(host.Modified());
    EXPECT_EQ(host.Text(F_FIRSTNAME), "Ann");
}

namespace {

// Stand-ins for the freedesktop helpers, first on PATH, that write their
// arguments into a log each.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fBin = rw_test_home() + "/bin";
        // Clears out logs of an earlier test, which Arguments() would otherwise take for a
        // finished run.
        fs::remove_all(fBin);
        fs::create_directories(fBin);
        for (const char* program : {kMailProgram, kBrowserProgram}) {
            std::string script = fBin + "/" + program;
            // The script writes the number of arguments and then each one on its own line, so a
            // call with one address gives "1" and the address. It writes to a .tmp file and
            // renames that when done, so a log that exists is also complete.
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"" << Log(program)
                                  << ".tmp\"\nmv \"" << Log(program) << ".tmp\" \"" << Log(program) << "\"\n";
            fs::permissions(script, fs::perms::owner_all);
        }
        // The old value is copied into a string at once, because setenv() may invalidate the
        // pointer getenv() returned.
        const char* path = getenv("PATH");
        fOldPath = path ? path : "";
        setenv("PATH", (fBin + ":" + fOldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", fOldPath.c_str(), 1); }

    std::string Log(const char* program) const { return fBin + "/" + program + ".log"; }
    // The arguments of the one run of `program`, once it wrote them.
    std::vector<std::string> Arguments(const char* program) const
    {
        std::string log = Log(program);
        // The program runs as a process of its own, and the window being idle doesn't mean it has
        // finished. If no log comes, this is recorded as a failure and the list returned is empty.
        EXPECT_TRUE(rwtest::WaitUntil([&] { return fs::exists(log); })) << program;
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Taking the log away lets the next call wait for a new run instead of reading this one
        // again.
        fs::remove(log);
        return lines;
    }

    std::string fBin;
    std::string fOldPath;
};

}  // namespace

TEST_F(LaunchTest, MailGoesToTheMailClientAsOneMailtoArgument)
{
    PersonDir dir;
    // The "?" in the private address would start a header field that adds a hidden recipient. It
    // has to arrive as %3F and so stay part of the address.
    EditorHost host(MakePerson(dir, "p", {{F_IEMAIL3, "ann@example.org?bcc=eve@example.org"},
                                          {F_WEMAIL, "ann@work.example"}}));
    host.Send(M_LAUNCH_IMAIL3);
    // The leading "1" proves the address was passed as one argument and not split or joined by
    // others.
    EXPECT_EQ(Arguments(kMailProgram),
              (std::vector<std::string>{"1", "mailto:ann@example.org%3Fbcc=eve@example.org"}));
    host.Send(M_LAUNCH_WMAIL);
    EXPECT_EQ(Arguments(kMailProgram), (std::vector<std::string>{"1", "mailto:ann@work.example"}));
}

TEST_F(LaunchTest, OnlyWebAddressesReachTheBrowser)
{
    PersonDir dir;
    EditorHost host(MakePerson(dir, "p", {{F_HURL, "file:///etc/passwd"}, {F_WURL, "example.org/ann"}}));
    // A launch that doesn't happen can't be waited for, so the allowed address is sent after the
    // refused one. Its run gives Arguments() something to wait for, and the log must then hold
    // that address alone.
    host.Send(M_LAUNCH_HURL);  // refused: never started
    host.Send(M_LAUNCH_WURL);
    EXPECT_EQ(Arguments(kBrowserProgram), (std::vector<std::string>{"1", "http://example.org/ann"}));
}
