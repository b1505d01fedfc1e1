// Which scale factor the desktop asks for (the variables, the X resource
// database, their order, values that are not numbers), how point edges map
// to pixel edges, and pointer positions from the screen brought to points.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/display/DisplayScale.h"
#include "platform/display/HeadlessDisplay.h"

using namespace platform;

namespace {

// One row of the table: the inputs ChooseScale reads, then the scale and the name of the source it
// must report. The first field labels the row when a check fails.
struct ScaleCase {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string resources;
    float scale;
    const char* source;
};

// Runs ChooseScale on one row, with the row's map in place of the process environment, so the
// result does not depend on the machine's own variables. An absent name gives null while a name
// set to nothing gives an empty string, as getenv does. The pointers stay good during the call
// because the row outlives it.
ScaleChoice Choose(const ScaleCase& c, bool desktop = true)
{
    return ChooseScale(
        [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        },
        c.resources, desktop);
}

TEST(DisplayScale, TheDesktopsSettingsInTheirOrder)
{
    // Left open after the tab so that each row can append its own value, and led by another
    // resource so that the setting has to be found past the first line.
    const std::string xft = "Xft.antialias:\t1\nXft.dpi:\t";
    // Dots per inch are divided by 96, then the factor is rounded to the nearest half and held
    // between 1 and 4: 110 / 96 is about 1.15 and gives 1, 120 / 96 is 1.25 and gives 1.5. The
    // first source with a usable number wins, in the order RW_SCALE, GDK_SCALE, QT_SCALE_FACTOR,
    // Xft.dpi. A number brought into range still counts as found, so 0.5 gives 1 under its own
    // source name, not under the default.
    const ScaleCase cases[] = {
        {"nothing set", {}, "", 1, "default"},
        {"GDK_SCALE", {{"GDK_SCALE", "2"}}, "", 2, "GDK_SCALE"},
        {"QT_SCALE_FACTOR", {{"QT_SCALE_FACTOR", "1.5"}}, "", 1.5f, "QT_SCALE_FACTOR"},
        {"Xft.dpi 144", {}, xft + "144\nXft.hinting:\t1\n", 1.5f, "Xft.dpi"},
        {"Xft.dpi 192", {}, xft + "192\n", 2, "Xft.dpi"},
        {"Xft.dpi 96", {}, xft + "96\n", 1, "Xft.dpi"},
        {"Xft.dpi 120 is 1.25: halves go up", {}, xft + "120\n", 1.5f, "Xft.dpi"},
        {"Xft.dpi 110 is 1.15: down to 1", {}, xft + "110\n", 1, "Xft.dpi"},
        {"Xft.dpi 168 is 1.75: up to 2", {}, xft + "168\n", 2, "Xft.dpi"},
        {"Xft.dpi 72 is below 1: kept at 1", {}, xft + "72\n", 1, "Xft.dpi"},
        {"Xft.dpi with blanks, last line, no newline", {}, "Xft.dpi : 144 ", 1.5f, "Xft.dpi"},
        {"the last Xft.dpi wins", {}, "Xft.dpi:\t96\nXft.dpi:\t192\n", 2, "Xft.dpi"},
        {"other names are not Xft.dpi", {}, "Xft.dpiX:\t192\n*dpi:\t192\nXft.dpi.x:\t192\n", 1, "default"},
        {"Xft.dpi not a number", {}, xft + "lots\n", 1, "default"},
        {"Xft.dpi empty", {}, "Xft.dpi:\n", 1, "default"},
        {"GDK_SCALE before QT_SCALE_FACTOR and Xft.dpi",
         {{"GDK_SCALE", "2"}, {"QT_SCALE_FACTOR", "1.5"}}, xft + "96\n", 2, "GDK_SCALE"},
        {"QT_SCALE_FACTOR before Xft.dpi", {{"QT_SCALE_FACTOR", "1.5"}}, xft + "192\n", 1.5f, "QT_SCALE_FACTOR"},
        {"our own RW_SCALE first", {{"RW_SCALE", "1"}, {"GDK_SCALE", "2"}}, xft + "192\n", 1, "RW_SCALE"},
        {"GDK_SCALE garbage: the next source", {{"GDK_SCALE", "abc"}, {"QT_SCALE_FACTOR", "2"}}, "", 2,
         "QT_SCALE_FACTOR"},
        {"garbage everywhere is 1",
         {{"RW_SCALE", "x"}, {"GDK_SCALE", "abc"}, {"QT_SCALE_FACTOR", "1,5"}}, xft + "?\n", 1, "default"},
        {"empty GDK_SCALE", {{"GDK_SCALE", ""}}, "", 1, "default"},
        {"GDK_SCALE with blanks", {{"GDK_SCALE", " 2 "}}, "", 2, "GDK_SCALE"},
        {"a fraction of GDK_SCALE is kept", {{"GDK_SCALE", "1.5"}}, "", 1.5f, "GDK_SCALE"},
        {"QT_SCALE_FACTOR 1.25 goes up", {{"QT_SCALE_FACTOR", "1.25"}}, "", 1.5f, "QT_SCALE_FACTOR"},
        {"above 4 is 4", {{"GDK_SCALE", "10"}}, "", 4, "GDK_SCALE"},
        {"below 1 is 1", {{"QT_SCALE_FACTOR", "0.5"}}, "", 1, "QT_SCALE_FACTOR"},
    };
    for (const ScaleCase& c : cases) {
        ScaleChoice choice = Choose(c);
        // Halves are exact in a float, so plain equality is enough.
        EXPECT_EQ(choice.scale, c.scale) << c.what;
        EXPECT_EQ(choice.source, c.source) << c.what;
    }
}

TEST(DisplayScale, OnlyPlainPositiveDecimalsAreNumbers)
{
    struct Case {
        const char* text;
        float value;
    };
    // Zero is the answer for text that is not a number, so a written 0 and garbage look alike to
    // the caller. Blanks around the digits are accepted; signs, exponents, hex and a decimal comma
    // are not, and the overlong value gives zero instead of a cap.
    const Case cases[] = {
        {"2", 2},     {"1.5", 1.5f}, {" 144\t", 144}, {"2.", 2},   {".5", 0.5f},
        {"0", 0},     {"-2", 0},     {"+2", 0},       {"2e0", 0},  {"1,5", 0},
        {"1.5.1", 0}, {".", 0},      {"", 0},         {"nan", 0},  {"inf", 0},
        {"2x", 0},    {"0x2", 0},    {"99999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseScaleNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(DisplayScale, WindowsInMemoryHeedOnlyOurOwnSetting)
{
    const ScaleCase desktop{"desktop", {{"GDK_SCALE", "2"}, {"QT_SCALE_FACTOR", "2"}}, "Xft.dpi:\t192\n", 1,
                            "default"};
    // Without a desktop the other toolkits' variables and the resource database are passed over,
    // though all of them ask for 2 here.
    EXPECT_EQ(Choose(desktop, false).scale, 1);
    const ScaleCase ours{"ours", {{"RW_SCALE", "2"}, {"GDK_SCALE", "3"}}, "", 2, "RW_SCALE"};
    EXPECT_EQ(Choose(ours, false).scale, 2);
}

TEST(DisplayScale, PointEdgesGoToPixelEdges)
{
    // A run of points covers the pixels from its first edge to its last:
    // consecutive points tile the pixels, each as wide as the scale rounds.
    for (float scale : {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f}) {
        int32 covered = 0;
        for (int32 p = 0; p < 100; p++) {
            // At 1.5 a point is one or two pixels wide; the total of 150 checked after the loop
            // then forces fifty of each.
            int32 a = DeviceEdge(p, scale), b = DeviceEdge(p + 1, scale);
            EXPECT_EQ(a, covered) << "scale " << scale << " point " << p;
            EXPECT_GE(b - a, int32(scale)) << "scale " << scale << " point " << p;
            EXPECT_LE(b - a, int32(scale) + 1) << "scale " << scale << " point " << p;
            covered = b;
        }
        EXPECT_EQ(covered, int32(100 * scale)) << scale;
        // And back: the points that cover a run of pixels.
        EXPECT_EQ(PointLength(DeviceLength(628, scale), scale), 628) << scale;
    }
    EXPECT_EQ(DeviceLength(628, 2), 1256);
    EXPECT_EQ(DeviceLength(416, 2), 832);
    EXPECT_EQ(PointLength(1257, 2), 629);  // an odd width keeps its last pixel
    EXPECT_EQ(DeviceEdge(-3, 2), -6);
}

TEST(DisplayScale, PointerPositionsFromTheScreenAreBroughtToPoints)
{
    HeadlessDisplay display;
    display.SetScale(2);
    EXPECT_EQ(display.Scale(), 2);
    std::vector<DisplayEvent> seen;
    display.SetEventSink([&](const DisplayEvent& e) {
        seen.push_back(e);
        return false;
    });
    WindowParams params;
    // Both edges belong to the frame, so it is 628 by 416 points, or 1256 by 832 pixels at scale
    // 2; the x of 1255 injected below is the last pixel column.
    params.frame = BRect(10, 10, 627 + 10, 415 + 10);
    ASSERT_EQ(display.CreateWindow(1, params), B_OK);
    const DisplayEventType types[] = {DisplayEventType::MouseDown, DisplayEventType::MouseMoved,
                                      DisplayEventType::MouseUp};
    for (DisplayEventType type : types) {
        DisplayEvent e;
        e.type = type;
        e.window = 1;
        e.x = 1255;
        e.y = 201;
        display.InjectFromDevice(e);
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const DisplayEvent& e : seen) {
        // 1255 / 2: the half point is kept, not rounded to a whole one.
        EXPECT_EQ(e.x, 627.5f);
        EXPECT_EQ(e.y, 100.5f);
    }
    // The window's frame stays in points.
    EXPECT_EQ(display.WindowFrame(1), params.frame);
    display.SetScale(0);  // not a scale: back to 1
    EXPECT_EQ(display.Scale(), 1);
}

}  // namespace
