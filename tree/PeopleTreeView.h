// The people tree: every person file of the boot volume under the groups its
// "META:group" attribute names, and the files with an empty group under
// "Orphans". A background thread ("Tree Builder") fills it from a live query;
// the query's later updates reach the window, which passes them here.
//
// Lookups answer exactly as a scan of the full list in order would (the first
// match in full-list order), but through indexes kept beside the list, so that
// their cost does not grow with the number of persons:
//  - groups by name (their label without the count, which never changes):
//    a group's row text begins with a piece of text when its name begins
//    with it, or when its name is a proper prefix of the text that the row
//    text continues with " (n)"; both sets are found in the sorted names, and
//    the first of them under "Groups" is the one with the smallest list index;
//  - persons by row text and persons by node: every item with that key, the
//    answer being the one with the smallest full-list index.
// Keys never change while an item is in the list (a person's row text and
// node, a group's name), so counts, labels and sorting need no bookkeeping;
// only insertion and removal do, and both go through this class.
#pragma once

#include <memory>
#include <string>

#include "platform/interface/OutlineListView.h"
#include "platform/kernel/OS.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/NodeRef.h"
#include "platform/support/String.h"

class BFile;
class BListItem;
class BMessage;
class BNode;
class BQuery;

namespace rw {

class GroupItem;
class PersonItem;

int32 TreeBuilder(void* data);
int CompareStringItems(const BListItem* i1, const BListItem* i2);

class TPeopleTreeView : public BOutlineListView {
public:
    TPeopleTreeView(BRect rect, const char* title);
    ~TPeopleTreeView() override;
    // Named without the application's namespace, the name scripts look for.
    const char* platform_class_name() const override;

    void MessageReceived(BMessage* msg) override;
    void AttachedToWindow() override;
    // Ends the builder before the view leaves its window, so that the thread
    // never outlives the window it locks.
    void DetachedFromWindow() override;

    void PrepareQuery();
    void AddPersonInGroup(BFile* file, entry_ref* ref, GroupItem* group, bool withsearch);
    void KillTreeBuilder();
    void SetMessages();

    // Lookups; the caller holds the window's lock.
    GroupItem* FindGroup(const char* group);
    PersonItem* FindPerson(const char* name);
    PersonItem* FindPersonInGroup(const char* people, GroupItem* group);
    int32 FindIncompletePerson(const char* string, int32 start, int32 rewind);
    int32 FindPersonFromNode(node_ref* node);

    void CollapseAllGroups();
    void ExpandAllGroups();
    void ExpandGroupFromPerson(int32 index);

    void UpdateCounts();
    int32 GetCount() const { return myCount; }
    int32 GetPeopleCount() const { return myPeopleCount; }
    void IncrementCount() { myCount++; }
    void DecrementCount() { myCount--; }
    void IncrementPeopleCount() { myPeopleCount++; myCount++; }
    void DecrementPeopleCount() { myPeopleCount--; myCount--; }

    BQuery* GetQuery() { return myQuery; }
    GroupItem* GetPeopleGroupsRoot() { return myGroupsRoot; }
    GroupItem* GetPeopleOrphansRoot() { return myOrphansRoot; }

    // What is read of one person file, outside any lock.
    struct PersonFields {
        bool hasName = false;  // a name of more than one stored byte
        std::string name;
        BString descr;         // name, nickname, company, notes run together
        node_ref nref;
    };
    struct PersonFile {
        off_t groupSize = 0;
        std::string groups;    // the group list's text
        PersonFields person;
    };
    // Reads the group list and the person's fields; false when the file has
    // no "META:group" attribute.
    static bool ReadPersonFile(BFile* file, PersonFile* out);

private:
    friend int32 TreeBuilder(void* data);
    struct Index;

    static void ReadPersonFields(BNode* node, PersonFields* out);
    // Places a person read by ReadPersonFile: its groups looked up or made,
    // the person added under the last. Returns the group it went to.
    GroupItem* PlacePerson(PersonFile& file, entry_ref* ref, bool withsearch);
    // What PlacePerson of each in turn (without the search) gives, with one
    // insertion a group: the building of the tree. `item`, when given, is
    // the person's row made beforehand (on another thread), which the tree
    // takes.
    struct Placed {
        PersonFile* file;
        entry_ref* ref;
        PersonItem* item;
    };
    void PlacePeople(const std::vector<Placed>& people);
    GroupItem* AddGroup(const char* name);
    // The group a person goes under (made when new): the last of its list,
    // or the orphans.
    GroupItem* GroupFor(const PersonFile& file);
    void AddPerson(PersonFields& fields, entry_ref* ref, GroupItem* group, bool withsearch);
    void PersonCreated(BMessage* msg);
    void PersonRemoved(BMessage* msg);
    void FinishBuild();
    // Room in the tree's lookups for `count` more persons.
    void ReservePeople(size_t count);

    int32 myCount = 0;
    int32 myPeopleCount = 0;
    thread_id myQueryThread = -1;
    GroupItem* myGroupsRoot = nullptr;
    GroupItem* myOrphansRoot = nullptr;
    BQuery* myQuery = nullptr;
    std::unique_ptr<Index> myIndex;
};

}  // namespace rw
