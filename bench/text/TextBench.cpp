// Text drawing and measuring, warm, with Latin names as the floor measured
// in the same run:
//   - one screen of 30 list rows of names in mixed scripts (fallback faces,
//     shaping, right-to-left runs) against 30 rows of Latin names;
//   - the same two screens at two pixels a point (glyphs rasterised at
//     24 pixels, four times the pixels to fill) against the Latin screen at
//     one;
//   - StringWidth of a 40-character mixed string against a 40-character
//     Latin one, warm (the shaped string is cached) and first seen (a new
//     string every time, so each is shaped);
//   - one Right-arrow step of the caret, with the redraw it causes, in a
//     field holding a 40-character name that mixes Hebrew and Latin (the
//     caret follows the bidi layout) against the same in a Latin name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Font.h"
#include "platform/interface/ListView.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace {

constexpr int kRows = 30;

const std::vector<std::string> kMixedNames = {
    "山田 太郎", "דוד לוי", "محمد علي", "देवनागरी शर्मा", "สมชาย ใจดี", "Zoë Ωmega 日本語 עברית",
};
const std::vector<std::string> kLatinNames = {
    "Yamada Taro", "David Levi", "Mohammed Ali", "Devanagari Sharma", "Somchai Jaidee", "Zoe Omega Nihongo",
};

// 40 characters each.
const char* const kMixedString = "Zoë 山田太郎 דוד לוי محمد علي देवना สมชาย ok";
const char* const kLatinString = "Yahoo Messenger, First name: Cell Phone!";

void DrawRows(benchmark::State& state, const std::vector<std::string>& names, float scale = 1)
{
    platform::UseHeadlessDisplay();
    platform::OpenDisplay();
    platform::CurrentHeadlessDisplay()->SetScale(scale);
    auto* window = new BWindow(BRect(50, 50, 349, 50 + kRows * 16), "bench", B_TITLED_WINDOW, 0);
    auto* list = new BListView(window->Bounds(), "rows");
    for (int i = 0; i < kRows; i++)
        list->AddItem(new BStringItem(names[size_t(i) % names.size()].c_str()));
    window->AddChild(list);
    window->Show();
    while (window->platform_display_id() == 0)
        snooze(1000);
    window->Lock();
    window->UpdateIfNeeded();  // warm: faces loaded, glyphs cached
    for (auto _ : state) {
        list->Invalidate();
        window->UpdateIfNeeded();
    }
    window->Quit();
    platform::CurrentHeadlessDisplay()->SetScale(1);
}

void LatinRows(benchmark::State& state)
{
    DrawRows(state, kLatinNames);
}

void MixedRows(benchmark::State& state)
{
    DrawRows(state, kMixedNames);
}

void LatinRows2x(benchmark::State& state)
{
    DrawRows(state, kLatinNames, 2);
}

void MixedRows2x(benchmark::State& state)
{
    DrawRows(state, kMixedNames, 2);
}

void Width(benchmark::State& state, const char* text)
{
    const BFont font;
    benchmark::DoNotOptimize(font.StringWidth(text));  // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(font.StringWidth(text));
}

void LatinWidth(benchmark::State& state)
{
    Width(state, kLatinString);
}

void MixedWidth(benchmark::State& state)
{
    Width(state, kMixedString);
}

// A string not measured before: the mixed one is shaped each time.
void FirstWidth(benchmark::State& state, const char* text)
{
    const BFont font;
    int64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string fresh = text + std::to_string(n++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(font.StringWidth(fresh.c_str()));
    }
}

void LatinFirstWidth(benchmark::State& state)
{
    FirstWidth(state, kLatinString);
}

void MixedFirstWidth(benchmark::State& state)
{
    FirstWidth(state, kMixedString);
}

// 40 characters each, starting with Latin so that Home puts the caret at
// the left.
const char* const kMixedDirectionName = "Dana Cohen \xD7\x93\xD7\xA0\xD7\x94 \xD7\x9B\xD7\x94\xD7\x9F, Tel Aviv "
                                        "\xD7\xAA\xD7\x9C \xD7\x90\xD7\x91\xD7\x99\xD7\x91 421";
const char* const kLatinFieldName = "Dana Cohen Dana Cohen, Tel Aviv Tel A 42";

void CaretSteps(benchmark::State& state, const char* text)
{
    platform::UseHeadlessDisplay();
    auto* window = new BWindow(BRect(50, 50, 449, 79), "bench", B_TITLED_WINDOW, 0);
    auto* view = new BTextView(window->Bounds(), "field", BRect(), B_FOLLOW_ALL, B_WILL_DRAW);
    window->AddChild(view);
    window->Show();
    while (window->platform_display_id() == 0)
        snooze(1000);
    window->Lock();
    view->SetText(text);
    view->MakeFocus(true);
    const char right = B_RIGHT_ARROW, home = B_HOME;
    view->KeyDown(&home, 1);
    window->UpdateIfNeeded();  // warm
    int32 steps = 0;
    for (auto _ : state) {
        view->KeyDown(&right, 1);
        window->UpdateIfNeeded();
        if (++steps % 40 == 0) {
            state.PauseTiming();
            view->KeyDown(&home, 1);
            window->UpdateIfNeeded();
            state.ResumeTiming();
        }
    }
    window->Quit();
}

void LatinCaretStep(benchmark::State& state)
{
    CaretSteps(state, kLatinFieldName);
}

void MixedDirectionCaretStep(benchmark::State& state)
{
    CaretSteps(state, kMixedDirectionName);
}

BENCHMARK(LatinRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixedRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(LatinRows2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixedRows2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(LatinWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixedWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(LatinFirstWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixedFirstWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(LatinCaretStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(MixedDirectionCaretStep)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.seconds;
    if (s.count("LatinRows") && s.count("MixedRows"))
        std::printf("30 mixed-script rows / 30 Latin rows: %.2f (mixed: %.3f ms a screen)\n",
                    s["MixedRows"] / s["LatinRows"], s["MixedRows"] / 1000);
    if (s.count("LatinRows") && s.count("LatinRows2x") && s.count("MixedRows2x"))
        std::printf("at 2 pixels a point / Latin rows at 1: Latin %.2f, mixed %.2f (%.3f and %.3f ms a screen)\n",
                    s["LatinRows2x"] / s["LatinRows"], s["MixedRows2x"] / s["LatinRows"], s["LatinRows2x"] / 1000,
                    s["MixedRows2x"] / 1000);
    if (s.count("LatinWidth") && s.count("MixedWidth"))
        std::printf("StringWidth of 40 mixed characters / 40 Latin: %.2f\n", s["MixedWidth"] / s["LatinWidth"]);
    if (s.count("LatinFirstWidth") && s.count("MixedFirstWidth"))
        std::printf("StringWidth first seen, mixed / Latin: %.2f\n", s["MixedFirstWidth"] / s["LatinFirstWidth"]);
    if (s.count("LatinCaretStep") && s.count("MixedDirectionCaretStep"))
        std::printf("caret step with redraw, mixed-direction field / Latin field: %.2f (mixed: %.1f us)\n",
                    s["MixedDirectionCaretStep"] / s["LatinCaretStep"], s["MixedDirectionCaretStep"]);
    benchmark::Shutdown();
    return 0;
}
