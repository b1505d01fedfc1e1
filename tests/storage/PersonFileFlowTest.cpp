// The way the application saves a person: create the file in a chosen
// folder, type it, write every attribute, close, rename after the person
// without replacing anyone, reopen through the entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "StorageTestDir.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/NodeInfo.h"

namespace {

// Renames entry to name, or "name 2", "name 3"... when taken; the own present
// name counts as free.
status_t RenameAfter(BEntry& entry, const std::string& name)
{
    std::string candidate = name;
    status_t status = entry.Rename(candidate.c_str());
    for (int counter = 2; status == B_FILE_EXISTS && counter < 100; counter++) {
        candidate = name + " " + std::to_string(counter);
        status = entry.Rename(candidate.c_str());
    }
    return status;
}

std::unique_ptr<BFile> SavePerson(BEntry& entry, const std::string& fullName)
{
    entry_ref ref;
    EXPECT_EQ(entry.GetRef(&ref), B_OK);
    {
        BFile file(&ref, B_READ_WRITE);
        EXPECT_EQ(file.InitCheck(), B_OK);
        for (int i = 0; i < 40; i++) {
            std::string attr = "META:field" + std::to_string(i);
            std::string value = i == 0 ? fullName : "";
            EXPECT_EQ(file.WriteAttr(attr.c_str(), B_STRING_TYPE, 0, value.c_str(), value.size() + 1),
                      ssize_t(value.size() + 1));
        }
        EXPECT_EQ(file.WriteAttr("META:name", B_STRING_TYPE, 0, fullName.c_str(), fullName.size() + 1),
                  ssize_t(fullName.size() + 1));
    }
    EXPECT_EQ(RenameAfter(entry, fullName), B_OK);
    return std::make_unique<BFile>(&entry, B_READ_WRITE);
}

TEST(PersonFileFlowTest, SavingTwoNamesakesNumbersTheSecond)
{
    StorageTestDir home;
    BDirectory homeDir(home.Path().c_str());
    BDirectory people;
    ASSERT_EQ(homeDir.CreateDirectory("people", &people), B_OK);

    std::string names[2];
    for (int person = 0; person < 2; person++) {
        std::string leaf = "draft" + std::to_string(person);
        BFile created;
        ASSERT_EQ(people.CreateFile(leaf.c_str(), &created, false), B_OK);
        BNodeInfo info(&created);
        ASSERT_EQ(info.SetType("application/x-person"), B_OK);
        BEntry entry;
        ASSERT_EQ(people.FindEntry(leaf.c_str(), &entry), B_OK);

        std::unique_ptr<BFile> reopened = SavePerson(entry, "Ann Lee");
        EXPECT_EQ(reopened->InitCheck(), B_OK);
        // Saving again without changes keeps the name, numbered or not.
        reopened.reset();
        reopened = SavePerson(entry, "Ann Lee");
        EXPECT_EQ(reopened->InitCheck(), B_OK);
        names[person] = entry.Name();
    }
    EXPECT_EQ(names[0], "Ann Lee");
    EXPECT_EQ(names[1], "Ann Lee 2");
    EXPECT_EQ(people.CountEntries(), 2);
    std::string path = home / "people/Ann Lee 2";
    EXPECT_EQ(SystemAttr(path, "META:name"), std::string("Ann Lee", 8));
    EXPECT_EQ(SystemAttr(path, "META:field39"), std::string(1, '\0'));
    EXPECT_EQ(SystemAttr(path, "mime_type"), "application/x-person");
}

}  // namespace
