// The outline list at the people tree's scale, each figure beside a floor
// measured in the same run:
//   - 100,000 AddUnder under 20 groups, then 100,000 FullListItemAt at
//     random full-list indexes, against the same number of push_back into a
//     std::vector and indexed reads (the items are made the same way in both);
//   - drawing one screen of rows of that list, scrolled to its middle.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/interface/DisplayLink.h"
#include "platform/interface/OutlineListView.h"
#include "platform/interface/ScrollView.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace {

constexpr int kPersons = 100000;
// With the root row, the full list holds 1 + 20 + 100,000 = 100,021 items, which is the bound used
// for the random indexes below.
constexpr int kGroups = 20;

// The fixed seed makes equal arguments give equal indexes, so a floor and the benchmark set
// against it read the same positions. The bound must be above zero, as it is the divisor.
std::vector<int32> RandomIndexes(int32 count, int32 bound)
{
    std::mt19937 random(7);
    std::vector<int32> out(static_cast<size_t>(count));
    for (auto& i : out)
        i = int32(random() % uint32(bound));
    return out;
}

const std::vector<std::string>& Names()
{
    static std::vector<std::string> names = [] {
        std::vector<std::string> n;
        // 7919 shares no factor with 100,000, so each number from 0 to 99,999 turns up once but
        // out of order: i = 1 gives 7919 and i = 13 gives 2947. The largest product is about 792
        // million, which still fits an int.
        for (int i = 0; i < kPersons; i++)
            n.push_back("Person " + std::to_string(i * 7919 % kPersons));
        return n;
    }();
    return names;
}

void VectorFloor(benchmark::State& state)
{
    // Fetched before the timed loop, so making the name strings is not part of either build
    // figure.
    const auto& names = Names();
    std::vector<int32> reads = RandomIndexes(kPersons, kPersons + kGroups + 1);
    for (auto _ : state) {
        std::vector<BListItem*> items;
        items.push_back(new BStringItem("Groups"));
        for (int g = 0; g < kGroups; g++)
            items.push_back(new BStringItem(("Group " + std::to_string(g)).c_str()));
        for (int i = 0; i < kPersons; i++)
            items.push_back(new BStringItem(names[size_t(i)].c_str()));
        // Adding up the pointers and handing the sum to DoNotOptimize keeps the compiler from
        // dropping the reads. The sum itself means nothing.
        uintptr_t sum = 0;
        for (int32 i : reads)
            sum += reinterpret_cast<uintptr_t>(items[size_t(i)]);
        benchmark::DoNotOptimize(sum);
        // Deleting the items is kept off the clock, since the figure is for building and reading.
        state.PauseTiming();
        for (BListItem* item : items)
            delete item;
        state.ResumeTiming();
    }
}

void OutlineAddUnderAndLookups(benchmark::State& state)
{
    const auto& names = Names();
    std::vector<int32> reads = RandomIndexes(kPersons, kPersons + kGroups + 1);
    for (auto _ : state) {
        // The list is never put in a window here, so the time is that of keeping the list and not
        // of drawing it.
        auto* list = new BOutlineListView(BRect(0, 0, 299, 599), "tree");
        auto* root = new BStringItem("Groups");
        list->AddItem(root);
        std::vector<BListItem*> groups;
        for (int g = 0; g < kGroups; g++) {
            // The arguments are outline level 0 and collapsed. Persons under a collapsed group are
            // not shown as rows, but they still count in the full list that the lookups index.
            groups.push_back(new BStringItem(("Group " + std::to_string(g)).c_str(), 0, false));
            list->AddUnder(groups.back(), root);
        }
        // Persons are dealt out in turn, 5,000 to a group: person 21 goes under Group 1. Except
        // under the last group, each one has to go in ahead of the groups that follow, where the
        // vector floor only appends.
        for (int i = 0; i < kPersons; i++)
            list->AddUnder(new BStringItem(names[size_t(i)].c_str()), groups[size_t(i % kGroups)]);
        uintptr_t sum = 0;
        for (int32 i : reads)
            sum += reinterpret_cast<uintptr_t>(list->FullListItemAt(i));
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        delete list;
        state.ResumeTiming();
    }
}

// The lookups alone, on a list built once: random full-list indexes, and
// the in-order scan that the tree's linear lookups make.
BOutlineListView* SharedTree()
{
    // Built on the first call and kept until the program ends. The lookup benchmarks share it and
    // must only read it; their calls before the timed loop keep the build off the clock.
    static BOutlineListView* list = [] {
        auto* l = new BOutlineListView(BRect(0, 0, 299, 599), "tree");
        auto* root = new BStringItem("Groups");
        l->AddItem(root);
        std::vector<BListItem*> groups;
        for (int g = 0; g < kGroups; g++) {
            groups.push_back(new BStringItem(("Group " + std::to_string(g)).c_str(), 0, false));
            l->AddUnder(groups.back(), root);
        }
        for (int i = 0; i < kPersons; i++)
            l->AddUnder(new BStringItem(Names()[size_t(i)].c_str()), groups[size_t(i % kGroups)]);
        return l;
    }();
    return list;
}

void VectorReadsFloor(benchmark::State& state)
{
    std::vector<BListItem*> items;
    // The pointers are copied in full-list order, so a given index finds the same item here and in
    // the tree. Only the way to reach it differs.
    for (int32 i = 0; i < SharedTree()->FullListCountItems(); i++)
        items.push_back(SharedTree()->FullListItemAt(i));
    std::vector<int32> reads = RandomIndexes(kPersons, int32(items.size()));
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32 i : reads)
            sum += reinterpret_cast<uintptr_t>(items[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
}

void OutlineRandomLookups(benchmark::State& state)
{
    BOutlineListView* list = SharedTree();
    std::vector<int32> reads = RandomIndexes(kPersons, list->FullListCountItems());
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32 i : reads)
            sum += reinterpret_cast<uintptr_t>(list->FullListItemAt(i));
        benchmark::DoNotOptimize(sum);
    }
}

void OutlineInOrderLookups(benchmark::State& state)
{
    BOutlineListView* list = SharedTree();
    for (auto _ : state) {
        uintptr_t sum = 0;
        // One pass makes 100,021 lookups against the floor's 100,000, which is close enough for
        // the printed ratio. The count is read once for each pass, not at each step.
        for (int32 i = 0, n = list->FullListCountItems(); i < n; i++)
            sum += reinterpret_cast<uintptr_t>(list->FullListItemAt(i));
        benchmark::DoNotOptimize(sum);
    }
}

// One screen of rows of the full tree, all groups open, scrolled halfway.
void DrawOneScreen(benchmark::State& state)
{
    // Chosen before the window is made, so that the window opens on the headless display.
    platform::UseHeadlessDisplay();
    auto* window = new BWindow(BRect(50, 50, 349, 649), "bench", B_TITLED_WINDOW, 0);
    BRect frame = window->Bounds();
    frame.InsetBy(2, 2);
    // Leaves room at the right for the vertical bar that the scroll view adds around the list.
    frame.right -= B_V_SCROLL_BAR_WIDTH;
    auto* list = new BOutlineListView(frame, "tree", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES);
    auto* root = new BStringItem("Groups");
    list->AddItem(root);
    std::vector<BListItem*> groups;
    for (int g = 0; g < kGroups; g++) {
        groups.push_back(new BStringItem(("Group " + std::to_string(g)).c_str()));
        list->AddUnder(groups.back(), root);
    }
    for (int i = 0; i < kPersons; i++)
        list->AddUnder(new BStringItem(Names()[size_t(i)].c_str()), groups[size_t(i % kGroups)]);
    window->AddChild(new BScrollView("scroll", list, B_FOLLOW_ALL_SIDES, 0, false, true));
    window->Show();
    // The display id stays 0 until the window is on the display. Waiting for it keeps the opening
    // of the window out of the timed redraws.
    while (window->platform_display_id() == 0)
        snooze(1000);
    window->Lock();
    // The scroll and the update after it come before the loop, so the first draw at the new
    // position is not timed.
    list->platform_scroll_to(list->platform_content_height() / 2);
    window->UpdateIfNeeded();
    for (auto _ : state) {
        // Invalidate marks the list as needing a redraw and UpdateIfNeeded carries it out at once.
        // Without the first call the second would find nothing to draw.
        list->Invalidate();
        window->UpdateIfNeeded();
    }
    // This counts the rows that are open in the whole list, not the few that fit on the screen.
    state.counters["rows"] = double(list->CountItems());
    window->Quit();
}

// A fixed iteration count becomes part of the reported name, as in "VectorFloor/iterations:5".
// Main looks results up by these names, so a count changed here must be changed there too.
BENCHMARK(VectorFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OutlineAddUnderAndLookups)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(VectorReadsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(OutlineRandomLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(OutlineInOrderLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawOneScreen)->Unit(benchmark::kMillisecond)->Iterations(50);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints through the base class first, then stores the times. If a name is reported more than
    // once, the last value stays.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    // Holds each time in the unit its benchmark was registered with, which is milliseconds
    // throughout this program. The ratios need both sides in the same unit.
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A command-line filter can leave a benchmark out, and then find returns end(). Each figure is
    // printed only if the runs it needs are there.
    auto floor = reporter.seconds.find("VectorFloor/iterations:5");
    auto outline = reporter.seconds.find("OutlineAddUnderAndLookups/iterations:5");
    auto draw = reporter.seconds.find("DrawOneScreen/iterations:50");
    auto reads = reporter.seconds.find("VectorReadsFloor");
    for (const char* name : {"OutlineRandomLookups", "OutlineInOrderLookups"}) {
        auto it = reporter.seconds.find(name);
        if (reads != reporter.seconds.end() && it != reporter.seconds.end())
            std::printf("%s / indexed vector reads: %.1f\n", name, it->second / reads->second);
    }
    if (floor != reporter.seconds.end() && outline != reporter.seconds.end())
        std::printf("outline build + lookups / vector floor: %.2f\n", outline->second / floor->second);
    if (draw != reporter.seconds.end())
        std::printf("one screen of rows at 100,000 rows: %.3f ms\n", draw->second);
    benchmark::Shutdown();
    return 0;
}
