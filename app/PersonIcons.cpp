/*
 * Turns two pictures typed as character art into arrays of colour map indices during compilation,
 * so nothing is decoded at run time. FromArt passes each character through ColorOf, which gets its
 * index from Cube or Grey, and the public names are references to the finished arrays. A picture
 * is changed by editing its art, with characters that have a case in ColorOf.
 */
#include "app/PersonIcons.h"

#include <cstddef>

namespace rw {

namespace {

// Indices of the system colour map: the 6x6x6 cube (levels 0, 51, ... 255)
// and the grey ramp after it (6, 12, ... 246 without 102 and 204).
constexpr uint8 Cube(int r, int g, int b) { return uint8(36 * r + 6 * g + b); }
// Takes multiples of 6 from 6 to 246, except 102 and 204. The two comparisons close the gaps those
// leave: 42 gives k = 7 and index 222, while 246 gives k = 41 and 216 + 40 - 2 = 254, just below
// the transparent 255.
constexpr uint8 Grey(int value)
{
    int k = value / 6;
    return uint8(216 + (k - 1) - (k > 17) - (k > 34));
}

void UnknownArtCharacter() {}  // not constexpr: a stray character stops the build

constexpr uint8 ColorOf(char c)
{
    switch (c) {
    case '.': return 255;            // transparent
    case 'K': return Grey(42);       // outline
    // 36 * 2 + 6 * 1 + 0 = index 78, which is red 102, green 51, blue 0.
    case 'H': return Cube(2, 1, 0);  // hair
    case 'h': return Cube(3, 2, 1);  // hair, lit
    case 'S': return Cube(5, 4, 3);  // skin
    case 's': return Cube(4, 3, 2);  // skin, shaded
    case 'W': return Cube(5, 5, 5);  // collar
    case 'L': return Cube(2, 3, 5);  // shirt, lit
    case 'B': return Cube(1, 2, 4);  // shirt
    case 'D': return Cube(0, 1, 3);  // shirt, shaded
    default: UnknownArtCharacter(); return 0;
    }
}

// A function cannot return a bare array, so FromArt returns it wrapped in this struct.
template <size_t N>
struct Icon {
    uint8 data[N];
};

// N + 1 counts the string's closing zero. Art that is one character short or long has another
// array type and does not compile.
template <size_t N>
constexpr Icon<N> FromArt(const char (&art)[N + 1])
{
    Icon<N> icon{};
    for (size_t i = 0; i < N; i++)
        icon.data[i] = ColorOf(art[i]);
    return icon;
}

// Light falls from the upper left.
constexpr char kLargeArt[] =
    "................................"
    "..............KKKK.............."
    "............KKHHHHKK............"
    "...........KHHHHHHHHK..........."
    "..........KHhhhHHHHHHK.........."
    ".........KHhhhHHHHHHHHK........."
    ".........KHHhHHHHHHHHHK........."
    "........KHHHSSSSSSSSHHHK........"
    "........KHHSSSSSSSSSSHHK........"
    "........KHSSSSSSSSSSSsHK........"
    "........KHSSSSSSSSSSSsHK........"
    ".........KSSSSSSSSSSSsK........."
    ".........KSSSSSSSSSSssK........."
    ".........KSSSSSSSSSSssK........."
    "..........KSSSSSSSSssK.........."
    "...........KSSSSSSssK..........."
    "............KKSSSSKK............"
    ".............KssssK............."
    "...........KKWssssWKK..........."
    "........KKKLLWWssWWBDKKK........"
    ".......KLLLLLLWWWWBBBBDDK......."
    "......KLLLLLLLLWWBBBBBBDDK......"
    ".....KBLLLLLLLLBBBBBBBBBDDK....."
    "....KBBLLLLLLBBBBBBBBBBBBDDK...."
    "...KBBBBBBBBBBBBBBBBBBBBBBDDK..."
    "...KBBBBBBBBBBBBBBBBBBBBBBDDK..."
    "..KBBBBBBBBBBBBBBBBBBBBBBBBDDK.."
    "..KBBBBBBBBBBBBBBBBBBBBBBBBDDK.."
    "..KBBBBBBBBBBBBBBBBBBBBBBBBDDK.."
    "..KBBBBBBBBBBBBBBBBBBBBBBBBDDK.."
    "..KDDDDDDDDDDDDDDDDDDDDDDDDDDK.."
    "...KKKKKKKKKKKKKKKKKKKKKKKKKK...";

constexpr char kSmallArt[] =
    "......KKKK......"
    ".....KHHHHK....."
    "....KHhhHHHK...."
    "....KHSSSSHK...."
    "....KSSSSSsK...."
    "....KSSSSSsK...."
    ".....KSSSsK....."
    "......KssK......"
    "....KKWssWKK...."
    "...KLLLWWBBDK..."
    "..KLLLLBBBBBDK.."
    ".KBLLBBBBBBBBDK."
    ".KBBBBBBBBBBBDK."
    ".KBBBBBBBBBBBDK."
    ".KDDDDDDDDDDDDK."
    "..KKKKKKKKKKKK..";

// Being constexpr forces the conversion into the build, which is what lets a stray character stop
// it.
constexpr Icon<1024> kLarge = FromArt<1024>(kLargeArt);
constexpr Icon<256> kSmall = FromArt<256>(kSmallArt);

}  // namespace

const uint8 (&kLargePersonIcon)[1024] = kLarge.data;
const uint8 (&kSmallPersonIcon)[256] = kSmall.data;

}  // namespace rw
