#include "tree/PeopleTreeView.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "model/GroupList.h"
#include "model/PersonSchema.h"
#include "model/TrashFolder.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Window.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"
#include "tree/AbstractItem.h"
#include "tree/GroupItem.h"
#include "tree/PersonItem.h"
#include "widgets/BareClassName.h"

namespace rw {

namespace {

// The attributes the tree shows of a person, in the order the query fetches
// them: the group list, the full name, and what the search looks through.
const char* const kTreeAttributes[] = {"META:group", "META:name", "META:nickname", "META:company", "META:notes"};

void AppendAttrText(BNode* node, const char* name, BString& to)
{
    std::string text;
    if (node->ReadAttrText(name, &text) == B_OK)
        to.Append(text.data(), int32(text.size()));
}

struct NodeRefHash {
    size_t operator()(const node_ref& n) const
    {
        return std::hash<uint64>()(uint64(n.node) * 0x9e3779b97f4a7c15ull ^ uint64(n.device));
    }
};

}  // namespace

struct TPeopleTreeView::Index {
    // Group names (labels without their counts), sorted.
    std::multimap<std::string, GroupItem*, std::less<>> groups;
    // Persons by row text (the text lives in the item, which outlives its
    // entry here) and by node.
    std::unordered_multimap<std::string_view, PersonItem*> persons;
    std::unordered_multimap<node_ref, PersonItem*, NodeRefHash> nodes;

    void Reserve(size_t count)
    {
        persons.reserve(persons.size() + count);
        nodes.reserve(nodes.size() + count);
    }
    void AddGroup(GroupItem* group) { groups.emplace(group->Label(), group); }
    void RemoveGroup(GroupItem* group)
    {
        auto [first, last] = groups.equal_range(std::string_view(group->Label()));
        for (auto it = first; it != last; ++it) {
            if (it->second == group) {
                groups.erase(it);
                return;
            }
        }
    }

    void AddPerson(PersonItem* person)
    {
        persons.emplace(std::string_view(person->Text()), person);
        if (*person->GetNodeRef() != node_ref())
            nodes.emplace(*person->GetNodeRef(), person);
    }
    template <typename Map, typename Key>
    static void Erase(Map& map, const Key& key, PersonItem* person)
    {
        auto [first, last] = map.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second == person) {
                map.erase(it);
                return;
            }
        }
    }
    void RemovePerson(PersonItem* person)
    {
        Erase(persons, std::string_view(person->Text()), person);
        if (*person->GetNodeRef() != node_ref())
            Erase(nodes, *person->GetNodeRef(), person);
    }
};

// #pragma mark - construction

TPeopleTreeView::TPeopleTreeView(BRect rect, const char* title)
    : BOutlineListView(rect, title, B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE),
      myIndex(std::make_unique<Index>())
{
}

TPeopleTreeView::~TPeopleTreeView()
{
    KillTreeBuilder();
    delete myQuery;
    myQuery = nullptr;
    // The list deletes the items it still holds.
}

void TPeopleTreeView::AttachedToWindow()
{
    BOutlineListView::AttachedToWindow();
    PrepareQuery();
}

void TPeopleTreeView::DetachedFromWindow()
{
    KillTreeBuilder();
    BOutlineListView::DetachedFromWindow();
}

// #pragma mark - building

void TPeopleTreeView::PrepareQuery()
{
    if (LockLooper()) {
        myGroupsRoot = new GroupItem("Groups", 0, false, 0);
        AddItem(myGroupsRoot);
        myOrphansRoot = new GroupItem("Orphans", 0, false, 0);
        AddItem(myOrphansRoot);
        myCount = 2;
        // Dimmed until the builder is done.
        myGroupsRoot->SetEnabled(false);
        myOrphansRoot->SetEnabled(false);
        UnlockLooper();
    }

    BVolume volume;
    BVolumeRoster().GetBootVolume(&volume);
    myQuery = new BQuery();
    myQuery->SetVolume(&volume);
    if (myQuery->SetTarget(BMessenger(Window())) != B_OK) {
        // The tree is still built once, just not kept live.
        BAlert* alert = new BAlert("Message", "Couldn't assign Query messenger ! the query will not be Live.",
                                   "Too bad !", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go();
    }
    myQuery->PushAttr(kPersonFields[F_GROUPNAME].attribute);
    myQuery->PushString("**");
    myQuery->PushOp(B_EQ);
    myQuery->PushAttr(kPersonFields[F_GROUPNAME].attribute);
    myQuery->PushString("**");
    myQuery->PushOp(B_NE);
    myQuery->PushOp(B_OR);
    // What the tree shows of a person, fetched with the answers: from the
    // index when it is current and holds them all (the program makes them
    // indices at start), so a warm start reopens no file.
    for (const char* name : kTreeAttributes)
        myQuery->AddFetchedAttribute(name);

    // The fetch starts the volume's engine on first use, which loads what the
    // index remembers: the builder does it, so the window's first frame
    // never waits for it.
    myQueryThread = spawn_thread(TreeBuilder, "Tree Builder", B_NORMAL_PRIORITY, this);
    if (myQueryThread >= 0)
        resume_thread(myQueryThread);
}

namespace {

// Answers read at a time: each batch is read ahead by several threads, then
// placed in the order the query gave it, one file per hold of the lock.
constexpr size_t kBatch = 512;
// Below this many files a batch is read by the builder alone.
constexpr size_t kFilesPerReader = 64;
constexpr unsigned kMaxReaders = 8;

struct ReadPerson {
    entry_ref ref;
    TPeopleTreeView::PersonFile person;
    bool read = false;
    // The row, made while the batch before is placed.
    std::unique_ptr<PersonItem> item;
    bool placed = false;
};

// The person as the query's fetched values give it; false when the index
// did not hold them all (the file is read then).
bool FromFetched(const BQuery& query, dev_t device, TPeopleTreeView::PersonFile* out)
{
    struct Value {
        status_t status;
        const char* text;
        size_t length;
        size_t stored;
    } v[std::size(kTreeAttributes)];
    for (size_t i = 0; i < std::size(kTreeAttributes); i++) {
        v[i] = Value{B_ERROR, nullptr, 0, 0};
        v[i].status = query.GetFetchedValue(int32(i), &v[i].text, &v[i].length, &v[i].stored);
        if (v[i].status != B_OK && v[i].status != B_ENTRY_NOT_FOUND)
            return false;
    }
    // As ReadPersonFile: a file without a group attribute is no person.
    if (v[0].status != B_OK)
        return false;
    out->groups.assign(v[0].text, v[0].length);
    out->groupSize = off_t(v[0].stored);
    TPeopleTreeView::PersonFields& p = out->person;
    p.hasName = v[1].status == B_OK && v[1].stored > 1;
    if (!p.hasName)
        return true;
    p.name.assign(v[1].text, v[1].length);
    p.descr.SetTo(p.name.c_str());
    for (size_t i = 2; i < std::size(kTreeAttributes); i++) {
        if (v[i].status == B_OK)
            p.descr.Append(v[i].text, int32(v[i].length));
    }
    p.nref = node_ref{device, query.LastNode()};
    return true;
}

void ReadPeople(std::vector<ReadPerson>& batch, size_t first, size_t step)
{
    for (size_t i = first; i < batch.size(); i += step) {
        if (batch[i].read)
            continue;
        BFile file;
        if (file.SetTo(&batch[i].ref, B_READ_ONLY) == B_OK)
            batch[i].read = TPeopleTreeView::ReadPersonFile(&file, &batch[i].person);
    }
}

// The next batch of answers: the persons as the query's values give them,
// and those it has no values for read from their files by several threads.
bool CollectBatch(BQuery* query, unsigned readers, std::vector<ReadPerson>& batch)
{
    batch.clear();
    entry_ref ref;
    size_t unread = 0;
    bool more = true;
    while (batch.size() < kBatch && (more = query->GetNextRef(&ref) == B_OK)) {
        batch.emplace_back();
        batch.back().read = FromFetched(*query, ref.device, &batch.back().person);
        unread += batch.back().read ? 0 : 1;
        batch.back().ref = std::move(ref);
    }
    unsigned threads = unsigned(std::min<size_t>(readers, unread / kFilesPerReader));
    threads = std::max(threads, 1u);
    if (unread)
        platform::RunParallel(threads, [&](size_t t) { ReadPeople(batch, unsigned(t), threads); });
    // The rows are made here too: the placing, under the window's lock, is
    // the longer half of the work.
    for (ReadPerson& one : batch) {
        TPeopleTreeView::PersonFields& fields = one.person.person;
        if (one.read && fields.hasName)
            one.item = std::make_unique<PersonItem>(fields.name.c_str(), &one.ref, fields.nref, fields.descr, 0, true);
    }
    return more;
}

}  // namespace

int32 TreeBuilder(void* data)
{
    TPeopleTreeView* tree = static_cast<TPeopleTreeView*>(data);
    BQuery* query = tree->GetQuery();
    query->Fetch();
    const unsigned readers = std::max(1u, std::min(kMaxReaders, std::thread::hardware_concurrency()));
    // Files are read with no lock held; the window's lock is taken only to
    // put what was read into the tree. A failed LockLooper() means the
    // thread was killed (or the window is gone): stop at once.
    //
    // While one batch is placed, the next is collected on another thread
    // (at 100,000 persons the placing is a third of the start). The first
    // is collected here: it may wait for the index, and a kill must end
    // that wait.
    std::vector<ReadPerson> batches[2];
    std::vector<TPeopleTreeView::Placed> placing;
    TrashFolder trash;
    size_t now = 0;
    bool more = CollectBatch(query, readers, batches[now]);
    // Room for every person at once, when the index told how many there
    // are: grown as they come, the tables were rebuilt a dozen times.
    if (size_t count = query->CountKnownAnswers()) {
        if (!tree->LockLooper())
            return 0;
        tree->ReservePeople(count);
        tree->UnlockLooper();
    }
    bool killed = false;
    while (!batches[now].empty()) {
        std::vector<ReadPerson>& batch = batches[now];
        std::vector<ReadPerson>& following = batches[now ^ 1];
        platform::RunParallel(2, [&](size_t piece) {
            if (piece == 1) {
                if (more)
                    more = CollectBatch(query, readers, following);
                else
                    following.clear();
                return;
            }
            // A batch per hold of the window's lock, placed in one insertion
            // a group (a fraction of a millisecond), so the window still
            // answers within a frame while the tree fills.
            placing.clear();
            for (ReadPerson& one : batch) {
                one.placed = one.read && !trash.Holds(one.ref);
                if (one.placed)
                    placing.push_back(TPeopleTreeView::Placed{&one.person, &one.ref, one.item.get()});
            }
            if (placing.empty())
                return;
            if (!tree->LockLooper()) {
                killed = true;
                return;
            }
            tree->PlacePeople(placing);
            tree->UnlockLooper();
            // The tree has the rows now.
            for (ReadPerson& one : batch)
                if (one.placed)
                    (void)one.item.release();
        });
        if (killed)
            return 0;
        now ^= 1;
    }
    // A kill makes the lock refuse, so the build ends here too.
    if (!tree->LockLooper())
        return 0;
    tree->FinishBuild();
    tree->UnlockLooper();
    return 0;
}

void TPeopleTreeView::ReservePeople(size_t count)
{
    myIndex->Reserve(count);
}

void TPeopleTreeView::FinishBuild()
{
    if (myGroupsRoot->GetCount() > 1)
        SortItemsUnder(myGroupsRoot, false, CompareStringItems);
    myGroupsRoot->SetEnabled(true);
    myOrphansRoot->SetEnabled(true);
    Expand(myGroupsRoot);
    InvalidateItem(0);
    InvalidateItem(IndexOf(myOrphansRoot));
    SetMessages();
}

void TPeopleTreeView::KillTreeBuilder()
{
    if (myQueryThread < 0)
        return;
    kill_thread(myQueryThread);  // an ended thread answers B_BAD_THREAD_ID
    myQueryThread = -1;
}

void TPeopleTreeView::SetMessages()
{
    SetSelectionMessage(new BMessage(M_TREE_SELECT));
    SetInvocationMessage(new BMessage(M_TREE_INVOKE));
    SetTarget(BMessenger(Window()));
    BMessage enable(M_SEARCH_ENABLE);
    if (BWindow* window = Window())
        window->MessageReceived(&enable);
}

bool TPeopleTreeView::ReadPersonFile(BFile* file, PersonFile* out)
{
    size_t stored = 0;
    if (file->ReadAttrText(kPersonFields[F_GROUPNAME].attribute, &out->groups, &stored) != B_OK)
        return false;
    out->groupSize = off_t(stored);
    ReadPersonFields(file, &out->person);
    return true;
}

void TPeopleTreeView::ReadPersonFields(BNode* node, PersonFields* out)
{
    size_t size = 0;
    // Judged by the stored size alone, as the group list is: a value of
    // two zero bytes is a name, if an empty-looking one.
    out->hasName = node->ReadAttrText(kFullNameAttribute, &out->name, &size) == B_OK && size > 1;
    if (!out->hasName)
        return;
    out->descr.SetTo(out->name.c_str());
    AppendAttrText(node, kPersonFields[F_NICKNAME].attribute, out->descr);
    AppendAttrText(node, kPersonFields[F_WCOMPANYNAME].attribute, out->descr);
    AppendAttrText(node, kPersonFields[F_NOTES].attribute, out->descr);
    node_ref nref;
    if (node->GetNodeRef(&nref) == B_OK)
        out->nref = nref;
}

void TPeopleTreeView::AddPersonInGroup(BFile* file, entry_ref* ref, GroupItem* group, bool withsearch)
{
    PersonFields fields;
    ReadPersonFields(file, &fields);
    AddPerson(fields, ref, group, withsearch);
}

GroupItem* TPeopleTreeView::GroupFor(const PersonFile& file)
{
    GroupItem* group = myOrphansRoot;
    if (file.groupSize > 1) {
        for (std::string_view name : SplitGroupList(file.groups)) {
            std::string owned(name);
            group = FindGroup(owned.c_str());
            if (!group)
                group = AddGroup(owned.c_str());
        }
    }
    return group;
}

GroupItem* TPeopleTreeView::PlacePerson(PersonFile& file, entry_ref* ref, bool withsearch)
{
    GroupItem* group = GroupFor(file);
    AddPerson(file.person, ref, group, withsearch);
    return group;
}

void TPeopleTreeView::PlacePeople(const std::vector<Placed>& people)
{
    // Each group's new items in the order they show: AddUnder puts every
    // one first, so the one placed last comes first.
    std::vector<std::pair<GroupItem*, std::vector<BListItem*>>> byGroup;
    std::unordered_map<GroupItem*, size_t> slot;
    std::vector<PersonItem*> added;
    added.reserve(people.size());
    for (const auto& [file, ref, item] : people) {
        GroupItem* group = GroupFor(*file);
        PersonFields& fields = file->person;
        if (!fields.hasName) {
            delete item;
            continue;
        }
        PersonItem* person = item ? item : new PersonItem(fields.name.c_str(), ref, fields.nref, fields.descr, 0, true);
        auto [at, fresh] = slot.emplace(group, byGroup.size());
        if (fresh)
            byGroup.emplace_back(group, std::vector<BListItem*>());
        byGroup[at->second].second.push_back(person);
        group->IncrementCount();
        IncrementPeopleCount();
        added.push_back(person);
    }
    for (auto& [group, items] : byGroup) {
        std::reverse(items.begin(), items.end());
        AddListUnder(items, group);
    }
    for (PersonItem* person : added)
        myIndex->AddPerson(person);
}

GroupItem* TPeopleTreeView::AddGroup(const char* name)
{
    myGroupsRoot->IncrementCount();
    InvalidateItem(0);
    GroupItem* group = new GroupItem(name, 0, false, 0);
    AddUnder(group, myGroupsRoot);
    IncrementCount();
    myIndex->AddGroup(group);
    return group;
}

void TPeopleTreeView::AddPerson(PersonFields& fields, entry_ref* ref, GroupItem* group, bool withsearch)
{
    if (!fields.hasName)
        return;
    if (withsearch && FindPerson(fields.name.c_str()))
        return;
    PersonItem* person = new PersonItem(fields.name.c_str(), ref, fields.nref, fields.descr, 0, true);
    AddUnder(person, group);
    group->IncrementCount();
    IncrementPeopleCount();
    myIndex->AddPerson(person);
}

void TPeopleTreeView::UpdateCounts()
{
    myCount = FullListCountItems();
    myPeopleCount = myCount - myGroupsRoot->GetCount() - 2;
}

int CompareStringItems(const BListItem* i1, const BListItem* i2)
{
    // strcmp compares as unsigned bytes.
    return strcmp(static_cast<const BStringItem*>(i1)->Text(), static_cast<const BStringItem*>(i2)->Text());
}

// #pragma mark - live updates

void TPeopleTreeView::MessageReceived(BMessage* msg)
{
    if (msg->what != B_QUERY_UPDATE) {
        BOutlineListView::MessageReceived(msg);
        return;
    }
    int32 opcode = 0;
    msg->FindInt32("opcode", &opcode);
    if (opcode == B_ENTRY_CREATED)
        PersonCreated(msg);
    else
        PersonRemoved(msg);
}

void TPeopleTreeView::PersonCreated(BMessage* msg)
{
    int32 device = 0;
    int64 directory = 0;
    const char* name = nullptr;
    if (msg->FindInt32("device", &device) != B_OK || msg->FindInt64("directory", &directory) != B_OK
        || msg->FindString("name", &name) != B_OK)
        return;
    entry_ref ref(dev_t(device), ino_t(directory), name);
    if (TrashFolder().Holds(ref))
        return;  // moved to the trash: gone from the address book
    BFile file;
    if (file.SetTo(&ref, B_READ_ONLY) != B_OK)
        return;
    PersonFile person;
    if (!ReadPersonFile(&file, &person))
        return;
    GroupItem* group = PlacePerson(person, &ref, true);
    InvalidateItem(IndexOf(group));
}

void TPeopleTreeView::PersonRemoved(BMessage* msg)
{
    int32 device = 0;
    int64 node = 0;
    if (msg->FindInt32("device", &device) != B_OK || msg->FindInt64("node", &node) != B_OK)
        return;
    node_ref nref{dev_t(device), ino_t(node)};
    int32 index = FindPersonFromNode(&nref);
    if (index == 0)
        return;
    PersonItem* person = static_cast<PersonItem*>(FullListItemAt(index));
    GroupItem* group = static_cast<GroupItem*>(Superitem(person));
    myIndex->RemovePerson(person);
    RemoveItem(index);
    DecrementPeopleCount();
    group->DecrementCount();
    InvalidateItem(IndexOf(group));
    if (group->GetCount() == 0 && group != myOrphansRoot) {
        myIndex->RemoveGroup(group);
        RemoveItem(group);
        delete group;
        DecrementCount();
        myGroupsRoot->DecrementCount();
        if (myGroupsRoot->GetCount() == 0)
            myGroupsRoot->SetEnabled(false);
        InvalidateItem(0);
    }
    delete person;
}

// #pragma mark - lookups

GroupItem* TPeopleTreeView::FindGroup(const char* group)
{
    if (!group || !myGroupsRoot)
        return nullptr;
    std::string_view prefix(group);
    GroupItem* best = nullptr;
    int32 bestIndex = 0;
    auto consider = [&](GroupItem* candidate) {
        int32 index = FullListIndexOf(candidate);
        if (!best || index < bestIndex) {
            best = candidate;
            bestIndex = index;
        }
    };
    if (prefix.empty()) {
        // Every row text begins with nothing: the first group.
        if (myGroupsRoot->GetCount() == 0)
            return nullptr;
        return static_cast<GroupItem*>(ItemUnderAt(myGroupsRoot, true, 0));
    }
    // Names that begin with the text: their row text does too.
    for (auto it = myIndex->groups.lower_bound(prefix);
         it != myIndex->groups.end() && std::string_view(it->first).substr(0, prefix.size()) == prefix; ++it)
        consider(it->second);
    // Names shorter than the text: only a row text "name (n)" can begin with
    // it, so the text continues the name with a blank.
    for (size_t k = 0; k < prefix.size(); k++) {
        if (prefix[k] != ' ')
            continue;
        auto [first, last] = myIndex->groups.equal_range(prefix.substr(0, k));
        for (auto it = first; it != last; ++it) {
            if (strncmp(it->second->Text(), group, prefix.size()) == 0)
                consider(it->second);
        }
    }
    return best;
}

PersonItem* TPeopleTreeView::FindPerson(const char* name)
{
    if (!name)
        return nullptr;
    auto [first, last] = myIndex->persons.equal_range(std::string_view(name));
    PersonItem* best = nullptr;
    int32 bestIndex = 0;
    for (auto it = first; it != last; ++it) {
        if (!best) {
            best = it->second;
            if (std::next(it) == last)
                break;  // the only one: no need for its position
            bestIndex = FullListIndexOf(best);
            continue;
        }
        int32 index = FullListIndexOf(it->second);
        if (index < bestIndex) {
            best = it->second;
            bestIndex = index;
        }
    }
    return best;
}

PersonItem* TPeopleTreeView::FindPersonInGroup(const char* people, GroupItem* group)
{
    if (!people || !group)
        return nullptr;
    int32 count = group->GetCount();
    for (int32 i = 0; i < count; i++) {
        AbstractItem* item = static_cast<AbstractItem*>(ItemUnderAt(group, true, i));
        if (!item)
            break;
        if (strcmp(item->Text(), people) == 0)
            return item->IsPerson() ? static_cast<PersonItem*>(item) : nullptr;
    }
    return nullptr;
}

int32 TPeopleTreeView::FindIncompletePerson(const char* string, int32 start, int32 rewind)
{
    if (rewind != 0 || !string)
        return 0;
    int32 found = FullListFindFrom(start, [string](BListItem* listItem) {
        auto* item = static_cast<AbstractItem*>(listItem);
        return item->IsPerson() && static_cast<PersonItem*>(item)->GetDescr()->IFindFirst(string) >= 0;
    });
    return std::max<int32>(found, 0);
}

int32 TPeopleTreeView::FindPersonFromNode(node_ref* node)
{
    if (!node || *node == node_ref())
        return 0;
    auto [first, last] = myIndex->nodes.equal_range(*node);
    int32 best = 0;
    for (auto it = first; it != last; ++it) {
        int32 index = FullListIndexOf(it->second);
        if (index > 0 && (best == 0 || index < best))
            best = index;
    }
    return best;
}

// #pragma mark - expansion

void TPeopleTreeView::CollapseAllGroups()
{
    if (!LockLooper())
        return;
    int32 count = myGroupsRoot->GetCount();
    for (int32 i = 0; i < count; i++)
        Collapse(ItemUnderAt(myGroupsRoot, true, i));
    Collapse(myOrphansRoot);
    UnlockLooper();
}

void TPeopleTreeView::ExpandAllGroups()
{
    if (!LockLooper())
        return;
    int32 count = myGroupsRoot->GetCount();
    for (int32 i = 0; i < count; i++)
        Expand(ItemUnderAt(myGroupsRoot, true, i));
    Expand(myOrphansRoot);
    UnlockLooper();
}

void TPeopleTreeView::ExpandGroupFromPerson(int32 index)
{
    BListItem* item = FullListItemAt(index);
    BListItem* super = item ? Superitem(item) : nullptr;
    // A group under "Groups" is the superitem's superitem being that root;
    // anything else (a root, a group, an orphan) opens "Orphans".
    BListItem* target = (super && super != myGroupsRoot && Superitem(super) == myGroupsRoot) ? super
                                                                                               : myOrphansRoot;
    Expand(target);
    if (LockLooper()) {
        Invalidate();
        UnlockLooper();
    }
}

const char* TPeopleTreeView::platform_class_name() const
{
    return BareClassName(BOutlineListView::platform_class_name());
}

}  // namespace rw
