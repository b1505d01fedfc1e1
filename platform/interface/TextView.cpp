/*
 * Edits and draws one line of UTF-8 text, held in fText, with fAnchor and fCaret as byte offsets
 * of the selection's two ends. Typed and pasted text passes through InsertUserText, which cleans
 * it, then Insert, which applies the byte limit, then Replace, which changes fText and reports
 * through Changed. TextX and OffsetAt turn offsets into positions and back, by measured width for
 * plain left-to-right text and through VisualLayout once a right-to-left character is present.
 * Text from an input method stays apart in fComposition and is only painted until it is committed
 * as key input.
 */
#include "platform/interface/TextView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/interface/Clipboard.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Font.h"
#include "platform/interface/FontEngine.h"
#include "platform/interface/Window.h"
#include "platform/interface/Graphemes.h"
#include "platform/support/Json.h"
#include "platform/support/Utf8.h"

namespace {

constexpr const char* kPlainTextType = "text/plain";

const rgb_color kTextColor = make_color(0, 0, 0);
const rgb_color kBackgroundColor = make_color(255, 255, 255);
const rgb_color kSelectionColor = make_color(176, 200, 240);
const rgb_color kInactiveSelectionColor = make_color(216, 216, 216);
const rgb_color kFocusColor = make_color(0, 0, 229);
const rgb_color kCompositionColor = make_color(0, 0, 0);

// Word characters for double-click selection: ASCII letters, digits and the
// underscore, and every byte of a non-ASCII character (most of which are
// letters of some script).
bool IsWordByte(uchar c)
{
    return c >= 0x80 || std::isalnum(c) || c == '_';
}

enum class CharClass { kWord, kSpace, kOther };

CharClass ClassOf(uchar c)
{
    if (IsWordByte(c))
        return CharClass::kWord;
    if (c == ' ' || c == '\t')
        return CharClass::kSpace;
    return CharClass::kOther;
}

// A negative length gives an empty view; cast directly to size_t it would become a huge one.
std::string_view Bytes(const char* text, int32 length)
{
    return std::string_view(text, size_t(std::max(length, int32(0))));
}

}  // namespace

// Character boundaries are the UTF-8 module's, the ones the font engine
// draws by, so that what the caret steps over is exactly one glyph on the
// screen.
int32 BTextView::CharLengthAt(const char* text, int32 length, int32 offset)
{
    // A negative offset would turn into a huge size_t, so it is answered here, as in the helpers
    // below.
    if (offset < 0)
        return 0;
    return int32(platform::utf8::LengthAt(Bytes(text, length), size_t(offset)));
}

int32 BTextView::NextCharBoundary(const char* text, int32 length, int32 offset)
{
    if (offset < 0)
        return 0;
    return int32(platform::utf8::Next(Bytes(text, length), size_t(offset)));
}

int32 BTextView::PreviousCharBoundary(const char* text, int32 length, int32 offset)
{
    if (offset <= 0)
        return 0;
    return int32(platform::utf8::Previous(Bytes(text, length), size_t(offset)));
}

int32 BTextView::FitAtBoundary(const char* text, int32 length, int32 maxBytes)
{
    // Insert trims text to the remaining room with this, and takes a result of 0 to mean that
    // nothing fits.
    if (maxBytes <= 0)
        return 0;
    return int32(platform::utf8::CutLength(Bytes(text, length), size_t(maxBytes)));
}

// A valid textRect is kept as given; an invalid one, such as BRect(), makes TextRect() follow the
// view's bounds.
BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags),
      fTextRect(textRect),
      fOwnTextRect(textRect.IsValid())
{
    SetViewColor(kBackgroundColor);
    SetLowColor(kBackgroundColor);
    SetHighColor(kTextColor);
}

BTextView::~BTextView() = default;

void BTextView::AttachedToWindow()
{
    BView::AttachedToWindow();
    ClampScroll();
}

// Geometry.

BRect BTextView::TextRect() const
{
    // Without a rectangle of its own the view computes one from the bounds at each call, so a
    // resize needs no update here. Two pixels stay free at the left and right.
    if (fOwnTextRect)
        return fTextRect;
    BRect r = Bounds();
    r.InsetBy(2, 0);
    return r;
}

void BTextView::SetTextRect(BRect rect)
{
    fTextRect = rect;
    // Passing an invalid rectangle goes back to the one derived from the bounds.
    fOwnTextRect = rect.IsValid();
    ClampScroll();
    Invalidate();
}

float BTextView::LineHeight() const
{
    font_height h;
    GetFontHeight(&h);
    // Rounded up so that fractional metrics still get whole pixels: 9.3 + 2.4 + 0.5 = 12.2 becomes
    // 13.
    return std::ceil(h.ascent + h.descent + h.leading);
}

float BTextView::Baseline() const
{
    font_height h;
    GetFontHeight(&h);
    BRect r = TextRect();
    // The line sits in the middle of the text rectangle.
    float room = r.Height() + 1 - (h.ascent + h.descent);
    // Leading is left out of the centring. In a rectangle 16 pixels high with ascent 9 and descent
    // 3, room is 4 and the baseline lies 2 + 9 = 11 below the top.
    return r.top + std::floor(room / 2) + h.ascent;
}

float BTextView::TextX(int32 offset) const
{
    // Offset 0 is at x 0 only in left-to-right text; a line that begins with a right-to-left run
    // starts at that run's right edge, so it has to be looked up.
    if (offset <= 0 && !HasRightToLeft())
        return 0;
    if (HasRightToLeft()) {
        Visual visual = VisualLayout();
        // Stops exist only at cluster starts and at the end of the text, so an offset inside a
        // cluster must be moved to its start before the search.
        offset = Snap(offset);
        for (const CaretStop& stop : visual.stops)
            if (stop.offset == offset)
                return stop.x;
        return 0;
    }
    return StringWidth(fText.c_str(), std::min(offset, TextLength()));
}

float BTextView::TextWidth() const
{
    return StringWidth(fText.c_str(), TextLength());
}

bool BTextView::HasRightToLeft() const
{
    // Hebrew, Arabic and the other right-to-left scripts: everything from
    // U+0590 to U+08FF, their presentation forms, and the historic ones.
    for (size_t i = 0; i < fText.size(); i++) {
        uchar c = uchar(fText[i]);
        // Continuation bytes, 0x80 to 0xBF, are below the limit too, so well-formed text is
        // decoded only at lead bytes. Alef, U+05D0, is D7 90: it is decoded at D7, and 90 is
        // skipped.
        if (c < 0xD6)
            continue;  // ASCII, and lead bytes below U+0580
        platform::utf8::Character ch = platform::utf8::DecodeAt(fText, i);
        uint32 cp = ch.codePoint;
        // VisualLayout repeats these ranges in strongRtl. Change both together, or text may be
        // measured by one rule and given its direction by another.
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
            (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF))
            return true;
    }
    return false;
}

// Where each cluster is drawn, from the glyphs the font engine places (in
// visual order), and from that where the caret goes between clusters: at
// the leading edge of the cluster after it (its right edge in a
// right-to-left run), or at the trailing edge of the last one at the end.
BTextView::Visual BTextView::VisualLayout() const
{
    Visual visual;
    BFont font;
    GetFont(&font);
    std::vector<platform::PlacedGlyph> glyphs;
    platform::FontEngine::Default().Layout(font.FaceId(), font.Size(), fText.c_str(), TextLength(), &glyphs);

    // Byte offsets of the clusters in text order. They are ascending, which the binary search
    // below depends on.
    std::vector<int32> starts;
    for (int32 i = 0; i < TextLength(); i = Next(i))
        starts.push_back(i);
    size_t n = starts.size();
    visual.clusters.resize(n);
    for (size_t k = 0; k < n; k++) {
        visual.clusters[k].start = starts[k];
        visual.clusters[k].finish = k + 1 < n ? starts[k + 1] : TextLength();
    }
    for (const platform::PlacedGlyph& g : glyphs) {
        // Finds the cluster that holds the glyph's byte: the last start not greater than it. With
        // starts 0, 2 and 4, byte 3 gives upper_bound 4 and so the cluster at 2. The glyph of an
        // accent thus widens the cluster of its letter.
        auto it = std::upper_bound(starts.begin(), starts.end(), g.byte);
        if (it == starts.begin())
            continue;
        Cluster& c = visual.clusters[size_t(it - starts.begin() - 1)];
        float left = float(g.x);
        float right = float(g.x + (g.glyph ? g.glyph->advance : 0));
        // Left greater than right stands for a cluster without a glyph so far, so a new Cluster
        // has to begin that way. The first glyph sets both edges and later ones can only widen
        // them.
        if (c.left > c.right) {
            c.left = left;
            c.right = right;
        } else {
            c.left = std::min(c.left, left);
            c.right = std::max(c.right, right);
        }
    }
    // Clusters that draw nothing (controls) sit where the one before ends.
    for (size_t k = 0; k < n; k++) {
        Cluster& c = visual.clusters[k];
        if (c.left <= c.right)
            continue;
        float x = k > 0 ? (visual.clusters[k - 1].rtl ? visual.clusters[k - 1].left : visual.clusters[k - 1].right) : 0;
        c.left = c.right = x;
    }
    // A cluster's direction: that of its letter; for blanks, digits and
    // punctuation, where its neighbours went.
    auto strongRtl = [&](const Cluster& c, bool* strong) {
        uint32 cp = platform::utf8::DecodeAt(fText, size_t(c.start)).codePoint;
        bool rtl = (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
                   (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
                   (cp >= 0x1E800 && cp <= 0x1EFFF);
        // Below U+00C0 only ASCII letters count as strong; from there up every character does. The
        // digit 5, 0x35, is below 0x41, so it takes its direction from its neighbours.
        bool digitOrNeutral = cp < 0x41 || (cp > 0x5A && cp < 0x61) || (cp > 0x7A && cp < 0xC0);
        *strong = rtl || !digitOrNeutral;
        return rtl;
    };
    for (size_t k = 0; k < n; k++) {
        bool strong = false;
        Cluster& c = visual.clusters[k];
        c.rtl = strongRtl(c, &strong);
        if (strong)
            continue;
        // Position decides here, not the neighbour's rtl flag, so the order of the loop does not
        // matter. A blank from 20 to 24 has its centre at 22; if the next cluster's centre is at
        // 15, the text runs leftwards and the blank is right-to-left. The last cluster looks back
        // instead, and a lone one stays left-to-right.
        float centre = (c.left + c.right) / 2;
        if (k + 1 < n)
            c.rtl = (visual.clusters[k + 1].left + visual.clusters[k + 1].right) / 2 < centre;
        else if (k > 0)
            c.rtl = (visual.clusters[k - 1].left + visual.clusters[k - 1].right) / 2 > centre;
    }
    for (size_t k = 0; k < n; k++) {
        const Cluster& c = visual.clusters[k];
        // The stops stay in text order. A right-to-left cluster drawn from 30 to 38 has its caret
        // at 38, since reading enters it from the right.
        visual.stops.push_back({c.start, c.rtl ? c.right : c.left});
    }
    // Empty text still gets one stop, so there is a place for the caret.
    if (n == 0)
        visual.stops.push_back({0, 0});
    else
        visual.stops.push_back(
            {TextLength(), visual.clusters[n - 1].rtl ? visual.clusters[n - 1].left : visual.clusters[n - 1].right});
    return visual;
}

int32 BTextView::VisualNeighbour(int32 offset, bool right) const
{
    Visual visual = VisualLayout();
    std::vector<CaretStop> order = visual.stops;
    // Sorting by x turns text order into screen order; the stable sort keeps stops at the same x
    // in text order. For stops at offsets 0, 2 and 4 with x 30, 20 and 10 the order becomes 4, 2,
    // 0, so moving right from 2 leads to 0. At either end the offset is returned unchanged and the
    // caret stays.
    std::stable_sort(order.begin(), order.end(), [](const CaretStop& a, const CaretStop& b) { return a.x < b.x; });
    offset = Snap(offset);
    for (size_t i = 0; i < order.size(); i++) {
        if (order[i].offset != offset)
            continue;
        if (right)
            return i + 1 < order.size() ? order[i + 1].offset : offset;
        return i > 0 ? order[i - 1].offset : offset;
    }
    return offset;
}

float BTextView::TextOrigin() const
{
    BRect r = TextRect();
    float width = TextWidth();
    float room = r.Width() + 1;
    // Alignment counts only while the text is narrower than the room; longer text is placed by the
    // scroll offset alone.
    if (width < room) {
        // The extra pixel is for the caret behind the text. With left 2, room 100 and width 40 the
        // text starts at 61, and the caret after it falls on 101, the last column of the
        // rectangle.
        if (fAlignment == B_ALIGN_RIGHT)
            return r.left + room - width - 1;
        if (fAlignment == B_ALIGN_CENTER)
            return r.left + std::floor((room - width) / 2);
    }
    return r.left - fScrollX;
}

BPoint BTextView::PointAt(int32 offset, float* height) const
{
    if (height)
        *height = LineHeight();
    font_height h;
    GetFontHeight(&h);
    // The top of the line at the given offset, not its baseline; Draw takes its line top from
    // here.
    return BPoint(TextOrigin() + TextX(Snap(offset)), Baseline() - h.ascent);
}

int32 BTextView::OffsetAt(BPoint point) const
{
    float x = point.x - TextOrigin();
    if (HasRightToLeft()) {
        // The nearest caret stop, wherever the runs put it.
        Visual visual = VisualLayout();
        int32 best = 0;
        float distance = 1e9f;
        // Only a strictly smaller distance replaces the best stop, so of two equally near the one
        // earlier in the text wins.
        for (const CaretStop& stop : visual.stops)
            if (std::fabs(stop.x - x) < distance) {
                distance = std::fabs(stop.x - x);
                best = stop.offset;
            }
        return best;
    }
    if (x <= 0)
        return 0;
    int32 length = TextLength();
    int32 i = 0;
    float left = 0;
    while (i < length) {
        int32 next = Next(i);
        // The whole prefix is measured each time, the way TextX places the caret, so a click and
        // the drawn caret agree.
        float right = TextX(next);
        // The nearer edge of the character under the point.
        if (x < right) {
            // For a character from 10 to 18, x = 13 is 3 from the left and 5 from the right and
            // gives its start; x = 14 is a tie and gives the next offset.
            return (x - left < right - x) ? i : next;
        }
        left = right;
        i = next;
    }
    return length;
}

// Brings fScrollX back into range. It has to run after whatever can narrow the text or widen the
// room: a change of text, font, text rectangle or frame.
void BTextView::ClampScroll()
{
    BRect r = TextRect();
    float room = r.Width() + 1;
    // One pixel more than the text, for the caret after the last character.
    float maxScroll = std::max(0.0f, TextWidth() + 1 - room);
    // With room 100 and text 130 wide the scroll may reach 130 + 1 - 100 = 31; text that fits
    // forces it to 0.
    fScrollX = std::clamp(fScrollX, 0.0f, maxScroll);
}

void BTextView::ScrollToOffset(int32 offset)
{
    BRect r = TextRect();
    float room = r.Width() + 1;
    float x = TextX(Snap(offset));
    float old = fScrollX;
    // Scrolls no further than needed. With room 100, an offset at x 130 gives 130 - 100 + 1 = 31,
    // which puts the caret at 99, the last visible column.
    if (x - fScrollX < 0)
        fScrollX = x;
    else if (x - fScrollX > room - 1)
        fScrollX = x - room + 1;
    ClampScroll();
    if (fScrollX != old)
        Invalidate();
}

void BTextView::ScrollToSelection()
{
    ScrollToOffset(fCaret);
}

// Offsets.

int32 BTextView::Snap(int32 offset) const
{
    // Limits any offset to the text, then moves it back to the start of its cluster, so the caret
    // cannot end up between a letter and its accent. Callers may pass offsets that are out of
    // range.
    int32 length = TextLength();
    if (offset <= 0)
        return 0;
    if (offset >= length)
        return length;
    return int32(platform::graphemes::ClusterStart(fText, size_t(offset)));
}

// The caret and Backspace step by what a reader sees as one character: a
// letter and its accents go together.
int32 BTextView::Next(int32 offset) const
{
    if (offset < 0)
        return 0;
    return int32(platform::graphemes::Next(fText, size_t(offset)));
}

int32 BTextView::Previous(int32 offset) const
{
    if (offset <= 0)
        return 0;
    return int32(platform::graphemes::Previous(fText, size_t(offset)));
}

void BTextView::WordAt(int32 offset, int32* start, int32* finish) const
{
    int32 length = TextLength();
    if (length == 0) {
        *start = *finish = 0;
        return;
    }
    // A click after the last character takes the word before it.
    if (offset >= length)
        offset = Previous(length);
    // The first byte of a cluster decides its class, so the offset has to be at a cluster start.
    offset = Snap(offset);
    CharClass cls = ClassOf(uchar(fText[offset]));
    // Each punctuation character is a selection of its own; runs are gathered only for words and
    // blanks.
    if (cls == CharClass::kOther) {
        *start = offset;
        *finish = Next(offset);
        return;
    }
    // Grows both ways while the class stays the same. In "foo bar", offset 5 runs back to 4 and
    // forward to 7 and takes "bar"; offset 3 takes just the blank.
    int32 s = offset;
    while (s > 0) {
        int32 p = Previous(s);
        if (ClassOf(uchar(fText[p])) != cls)
            break;
        s = p;
    }
    int32 f = offset;
    while (f < length && ClassOf(uchar(fText[f])) == cls)
        f = Next(f);
    *start = s;
    *finish = f;
}

// Text.

void BTextView::SetText(const char* text)
{
    SetText(text, text ? int32(std::strlen(text)) : 0);
}

void BTextView::SetText(const char* text, int32 length)
{
    // Null text is treated as empty. The byte limit is not applied here; it belongs to Insert.
    if (!text || length < 0)
        length = 0;
    std::string newText(text ? text : "", size_t(length));
    // Compared before the move below replaces the old text. Setting equal text still resets caret
    // and scroll but does not run the modification hook.
    bool changed = newText != fText;
    fText = std::move(newText);
    fAnchor = fCaret = TextLength();
    fScrollX = 0;
    if (IsFocus())
        ScrollToOffset(fCaret);
    ClampScroll();
    Invalidate();
    if (changed)
        Changed();
}

void BTextView::GetText(int32 offset, int32 length, char* buffer) const
{
    if (!buffer)
        return;
    // The offset is limited first because the limit for the length depends on it. From 10 bytes of
    // text, offset 8 and length 5 copy 2 bytes. The buffer needs one byte more than the copied
    // length for the terminating zero.
    offset = std::clamp(offset, int32(0), TextLength());
    length = std::clamp(length, int32(0), TextLength() - offset);
    std::memcpy(buffer, fText.data() + offset, size_t(length));
    buffer[length] = '\0';
}

uchar BTextView::ByteAt(int32 offset) const
{
    if (offset < 0 || offset >= TextLength())
        return 0;
    return uchar(fText[size_t(offset)]);
}

void BTextView::Insert(const char* text)
{
    Insert(text, text ? int32(std::strlen(text)) : 0);
}

void BTextView::Insert(const char* text, int32 length)
{
    if (!text || length <= 0)
        return;
    int32 start, finish;
    GetSelection(&start, &finish);
    // The selection is about to be replaced, so its bytes count as free: with a limit of 10, 9
    // bytes of text and 4 selected, room is 10 - (9 - 4) = 5. It goes negative when the text is
    // already longer than the limit.
    int32 room = fMaxBytes - (TextLength() - (finish - start));
    length = FitAtBoundary(text, length, std::max(room, int32(0)));
    // When nothing fits, the selection must stay, so this returns before Replace would remove it.
    if (length == 0)
        return;
    Replace(start, finish, text, length);
}

void BTextView::Delete()
{
    int32 start, finish;
    GetSelection(&start, &finish);
    Delete(start, finish);
}

void BTextView::Delete(int32 start, int32 finish)
{
    // Snapping both ends keeps a deletion from cutting a cluster in two; after the swap they may
    // be given in either order.
    start = Snap(start);
    finish = Snap(finish);
    if (start > finish)
        std::swap(start, finish);
    if (start == finish)
        return;
    Replace(start, finish, "", 0);
}

void BTextView::Replace(int32 start, int32 finish, const char* text, int32 length)
{
    // Needs 0 <= start <= finish <= the text's length. It does not check this itself; Insert and
    // Delete pass offsets already in order and in range.
    fText.replace(size_t(start), size_t(finish - start), text, size_t(length));
    fAnchor = fCaret = start + length;
    ClampScroll();
    if (IsFocus())
        ScrollToOffset(fCaret);
    Invalidate();
    // Last, so that the hook sees the new text, caret and scroll, and may itself change the text.
    Changed();
}

void BTextView::InsertUserText(const char* text, int32 length)
{
    // The text is one line: line breaks and tabs become blanks, other
    // control characters (which would take no room and hide) are dropped.
    std::string clean;
    clean.reserve(size_t(length));
    for (int32 i = 0; i < length; i++) {
        uchar c = uchar(text[i]);
        // In a CR LF pair the CR is skipped and the LF makes the blank, so "a\r\nb" becomes "a b"
        // with one blank, not two.
        if (c == '\r') {
            if (i + 1 < length && text[i + 1] == '\n')
                continue;
            clean += ' ';
        } else if (c == '\n' || c == '\t') {
            clean += ' ';
        } else if (c >= 0x20 && c != 0x7f) {
            clean += char(c);
        }
    }
    // Input made up only of dropped characters must not replace the selection.
    if (clean.empty())
        return;
    Insert(clean.data(), int32(clean.size()));
}

void BTextView::Changed()
{
    if (fModified)
        fModified();
}

// Selection.

void BTextView::SetCaretAndAnchor(int32 anchor, int32 caret)
{
    anchor = Snap(anchor);
    caret = Snap(caret);
    // Dragging calls this for every mouse move; an unchanged selection needs no scrolling or
    // redraw.
    if (anchor == fAnchor && caret == fCaret)
        return;
    fAnchor = anchor;
    fCaret = caret;
    if (IsFocus())
        ScrollToOffset(fCaret);
    Invalidate();
}

void BTextView::Select(int32 start, int32 finish)
{
    start = Snap(start);
    finish = Snap(finish);
    if (start > finish)
        std::swap(start, finish);
    SetCaretAndAnchor(start, finish);
    // Show the start too when the selection fits in the box.
    if (IsFocus()) {
        // The start first, the caret last: if both do not fit, the second call wins and the
        // caret's end stays in view.
        ScrollToOffset(fAnchor);
        ScrollToOffset(fCaret);
    }
}

void BTextView::GetSelection(int32* start, int32* finish) const
{
    if (start)
        *start = std::min(fAnchor, fCaret);
    if (finish)
        *finish = std::max(fAnchor, fCaret);
}

void BTextView::SelectAll()
{
    SetCaretAndAnchor(0, TextLength());
}

void BTextView::SetMaxBytes(int32 max)
{
    // Text already longer than the new limit is not cut; the limit takes effect at the next
    // Insert.
    fMaxBytes = std::max(max, int32(0));
}

void BTextView::MakeEditable(bool editable)
{
    if (fEditable == editable)
        return;
    fEditable = editable;
    Invalidate();
}

void BTextView::MakeSelectable(bool selectable)
{
    if (fSelectable == selectable)
        return;
    fSelectable = selectable;
    // Without selection there may be no range left over, so it collapses to the caret.
    if (!selectable)
        fAnchor = fCaret;
    Invalidate();
}

void BTextView::SetAlignment(alignment flag)
{
    if (fAlignment == flag)
        return;
    fAlignment = flag;
    Invalidate();
}

void BTextView::SetFont(const BFont* font, uint32 mask)
{
    BView::SetFont(font, mask);
    ClampScroll();
    Invalidate();
}

void BTextView::SetModificationHook(std::function<void()> modified)
{
    fModified = std::move(modified);
}

void BTextView::SetCommitHook(std::function<void()> commit)
{
    fCommit = std::move(commit);
}

// Clipboard.

void BTextView::Copy(BClipboard* clipboard)
{
    int32 start, finish;
    GetSelection(&start, &finish);
    // With nothing selected this returns before Clear, so the clipboard keeps what it holds.
    if (!clipboard || start == finish)
        return;
    if (!clipboard->Lock())
        return;
    clipboard->Clear();
    if (BMessage* data = clipboard->Data()) {
        data->AddData(kPlainTextType, B_MIME_TYPE, fText.data() + start, finish - start);
        clipboard->Commit();
    }
    clipboard->Unlock();
}

void BTextView::Cut(BClipboard* clipboard)
{
    // In a read-only field Cut still copies, and just leaves the text alone.
    if (!fEditable) {
        Copy(clipboard);
        return;
    }
    int32 start, finish;
    GetSelection(&start, &finish);
    if (start == finish)
        return;
    // Copy reads the current selection, so it has to run before Delete collapses it.
    Copy(clipboard);
    Delete(start, finish);
}

void BTextView::Paste(BClipboard* clipboard)
{
    if (!clipboard || !fEditable)
        return;
    std::string text;
    if (!clipboard->Lock())
        return;
    // The found data belongs to the clipboard's message, so it is copied into a string while the
    // lock is held. Inserting waits until after Unlock, so the modification hook does not run
    // under the lock.
    const void* data = nullptr;
    ssize_t size = 0;
    if (BMessage* clip = clipboard->Data()) {
        if (clip->FindData(kPlainTextType, B_MIME_TYPE, &data, &size) == B_OK && data && size > 0)
            text.assign(static_cast<const char*>(data), size_t(size));
    }
    clipboard->Unlock();
    if (!text.empty())
        InsertUserText(text.data(), int32(text.size()));
}

bool BTextView::AcceptsPaste(BClipboard* clipboard)
{
    // Lock is tried last, so the early return leaves no lock behind.
    if (!clipboard || !fEditable || !clipboard->Lock())
        return false;
    bool has = false;
    if (BMessage* clip = clipboard->Data())
        has = clip->HasData(kPlainTextType, B_MIME_TYPE);
    clipboard->Unlock();
    return has;
}

void BTextView::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case B_CUT:
            Cut(be_clipboard);
            break;
        case B_COPY:
            Copy(be_clipboard);
            break;
        case B_PASTE:
            Paste(be_clipboard);
            break;
        case B_SELECT_ALL:
            if (fSelectable)
                SelectAll();
            break;
        case platform::kMsgComposition:
            // A composition that arrives after the focus has left is ignored, or it would show up
            // in the wrong field.
            if (fEditable && IsFocus())
                SetComposition(message->GetString("text", ""), message->GetInt32("cursor", 0));
            break;
        default:
            BView::MessageReceived(message);
            break;
    }
}

// Input.

uint32 BTextView::CurrentModifiers() const
{
    // The keys come from the message the looper is handling now, so outside message handling the
    // result is 0. The value is accepted as either a signed or an unsigned field.
    BLooper* looper = Looper();
    BMessage* message = looper ? looper->CurrentMessage() : nullptr;
    if (!message)
        return 0;
    int32 value = 0;
    if (message->FindInt32("modifiers", &value) == B_OK)
        return uint32(value);
    uint32 unsignedValue = 0;
    if (message->FindUInt32("modifiers", &unsignedValue) == B_OK)
        return unsignedValue;
    return 0;
}

void BTextView::MakeFocus(bool focus)
{
    // A field that can be neither edited nor selected has no use for the focus and refuses it.
    if (focus && !fEditable && !fSelectable)
        return;
    bool had = IsFocus();
    BView::MakeFocus(focus);
    // IsFocus() is asked again because the base call may not have given the focus.
    if (focus && IsFocus()) {
        // Focusing a field selects its text, also when it had the focus
        // already (Search in a field that holds the last search text), so
        // what is typed next replaces it.
        if (fSelectable)
            SelectAll();
        // SelectAll does nothing when all the text was selected before, yet losing the focus had
        // set the scroll to 0, so the caret is brought into view here.
        if (!had)
            ScrollToOffset(fCaret);
        Invalidate();
    } else if (!focus) {
        // A composition stays with the field it was begun in; moving on
        // drops it.
        DropComposition();
        // Forgets the last reported caret place, so that PlaceInputMethod reports again on the
        // next focus even if the caret is in the same spot.
        fInputRect = BRect();
        // The window records the new focus before it tells the old one, so
        // IsFocus() is already false here: redraw without caret and frame.
        fTracking = false;
        fScrollX = 0;
        Invalidate();
    }
}

void BTextView::KeyDown(const char* bytes, int32 numBytes)
{
    if (!bytes || numBytes <= 0) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    uchar key = uchar(bytes[0]);
    bool shift = (CurrentModifiers() & B_SHIFT_KEY) != 0;
    int32 start, finish;
    // Taken once, before any case changes the text; the cases below work with these values.
    GetSelection(&start, &finish);
    int32 length = TextLength();

    // Caret moves: with Shift the caret end moves and the anchor stays.
    auto moveTo = [&](int32 offset) {
        // In a field without selection, Shift is ignored and the caret simply moves.
        if (shift && fSelectable)
            SetCaretAndAnchor(fAnchor, offset);
        else
            SetCaretAndAnchor(offset, offset);
    };

    // Escape while composing drops the composition and nothing else (it
    // does not also close the dialog the field is in).
    if (numBytes == 1 && key == B_ESCAPE && !fComposition.empty()) {
        DropComposition();
        return;
    }
    // Arrows, Home, End and the like arrive as single control bytes, the same range that
    // InsertUserText would drop or turn into blanks.
    if (numBytes == 1 && (key < 0x20 || key == 0x7f)) {
        switch (key) {
            // The arrows move the way they point: backwards through the
            // text in a right-to-left run.
            case B_LEFT_ARROW:
                // A plain arrow with a selection goes to its edge instead of stepping: from 2 to 5
                // selected, Left leads to 2 and Right to 5. With Shift the caret end steps on.
                if (!shift && start != finish)
                    moveTo(start);
                else if (HasRightToLeft())
                    moveTo(VisualNeighbour(fCaret, false));
                else
                    moveTo(Previous(fCaret));
                return;
            case B_RIGHT_ARROW:
                if (!shift && start != finish)
                    moveTo(finish);
                else if (HasRightToLeft())
                    moveTo(VisualNeighbour(fCaret, true));
                else
                    moveTo(Next(fCaret));
                return;
            case B_UP_ARROW:
            case B_HOME:
                moveTo(0);
                return;
            case B_DOWN_ARROW:
            case B_END:
                moveTo(length);
                return;
            case B_BACKSPACE:
                if (!fEditable)
                    return;
                if (start != finish)
                    Delete(start, finish);
                else if (start > 0)
                    Delete(Previous(start), start);
                return;
            case B_DELETE:
                if (!fEditable)
                    return;
                if (start != finish)
                    Delete(start, finish);
                else if (start < length)
                    Delete(start, Next(start));
                return;
            case B_ENTER:
                // Without a commit hook Enter is not used up here but goes on to BView, as do the
                // other control keys not handled above.
                if (fCommit) {
                    fCommit();
                    return;
                }
                break;
            default:
                break;
        }
        BView::KeyDown(bytes, numBytes);
        return;
    }
    // A Command (Ctrl) key press that no shortcut took is not typing; AltGr
    // may report Ctrl and Alt together and still type.
    uint32 modifiers = CurrentModifiers();
    // Ctrl alone counts as a command and goes to BView; Ctrl with Alt, as AltGr may report, leaves
    // this false and the text is inserted.
    bool command = (modifiers & B_COMMAND_KEY) && !(modifiers & B_OPTION_KEY);
    if (!fEditable || command) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    // Committed text ends the composition it came from; the input method
    // sends a new one if the user composes on.
    if (!fComposition.empty()) {
        // Cleared here and not through DropComposition, which would also tell the display to
        // cancel input that has just been committed.
        fComposition.clear();
        fCompositionCursor = 0;
        Invalidate();
    }
    InsertUserText(bytes, numBytes);
}

// Input methods.

void BTextView::SetComposition(const std::string& text, int32 cursor)
{
    // One line, like typed text: control characters have no place in it.
    std::string clean;
    int32 cleanCursor = 0;
    for (size_t i = 0; i < text.size(); i++) {
        // The cursor is a byte offset into the raw text and has to move back by the bytes dropped
        // before it. For "a", a tab and "b" with cursor 2, clean holds only "a" at that point, so
        // the result is 1.
        if (int32(i) == cursor)
            cleanCursor = int32(clean.size());
        uchar c = uchar(text[i]);
        if (c >= 0x20 && c != 0x7f)
            clean += char(c);
    }
    // The loop does not reach a cursor at or behind the end of the text, so it is set here.
    if (cursor >= int32(text.size()))
        cleanCursor = int32(clean.size());
    // An unchanged composition causes no redraw.
    if (clean == fComposition && cleanCursor == fCompositionCursor)
        return;
    fComposition = std::move(clean);
    fCompositionCursor = fComposition.empty() ? 0 : std::clamp(cleanCursor, int32(0), int32(fComposition.size()));
    Invalidate();
}

void BTextView::DropComposition()
{
    if (fComposition.empty())
        return;
    fComposition.clear();
    fCompositionCursor = 0;
    Invalidate();
    // The input method keeps a composition of its own, so it is told as well. The state here is
    // cleared first; an empty composition sent in answer then changes nothing.
    if (BWindow* window = Window())
        if (platform::Display* display = platform::CurrentDisplay())
            if (window->platform_display_id() != 0)
                display->CancelComposition(window->platform_display_id());
}

void BTextView::PlaceInputMethod(BRect caretInView)
{
    BWindow* window = Window();
    if (!window || window->platform_display_id() == 0)
        return;
    // The display expects window coordinates, so the rectangle goes from the view through the
    // screen to the window.
    BRect inWindow = window->ConvertFromScreen(ConvertToScreen(caretInView));
    // Draw calls this every time it paints a caret; only a changed place is passed on.
    if (inWindow == fInputRect)
        return;
    fInputRect = inWindow;
    if (platform::Display* display = platform::CurrentDisplay())
        display->SetTextInputRect(window->platform_display_id(), inWindow);
}

void BTextView::MouseDown(BPoint where)
{
    // Without selection a click has no caret to place and can only bring the focus.
    if (!fSelectable) {
        if (fEditable && !IsFocus())
            MakeFocus(true);
        return;
    }
    // Focusing selects all the text, so it must come before the click sets its own selection. It
    // also leaves the anchor at 0, so a Shift-click into a field without the focus selects from
    // the start.
    if (!IsFocus())
        MakeFocus(true);
    int32 clicks = 1;
    uint32 modifiers = CurrentModifiers();
    if (BLooper* looper = Looper()) {
        if (BMessage* message = looper->CurrentMessage())
            message->FindInt32("clicks", &clicks);
    }
    // Found after MakeFocus, which may have scrolled, so that it matches the scroll now in force.
    int32 offset = OffsetAt(where);
    fTrackingWords = false;
    if (clicks >= 2) {
        // A double-click takes the word; dragging on extends by words.
        WordAt(offset, &fWordStart, &fWordEnd);
        SetCaretAndAnchor(fWordStart, fWordEnd);
        fTrackingWords = true;
    } else if (modifiers & B_SHIFT_KEY) {
        SetCaretAndAnchor(fAnchor, offset);
    } else {
        SetCaretAndAnchor(offset, offset);
    }
    fTracking = true;
    // Keeps pointer events coming to this view when a drag leaves its frame; without it the
    // release could be missed and fTracking stay set.
    SetMouseEventMask(B_POINTER_EVENTS);
}

void BTextView::TrackTo(BPoint where)
{
    int32 offset = OffsetAt(where);
    if (fTrackingWords) {
        int32 ws, wf;
        WordAt(offset, &ws, &wf);
        // The word first clicked stays selected whichever way the drag goes. In "one two three"
        // with "two" clicked, from 4 to 7, dragging to offset 1 sets anchor 7 and caret 0;
        // dragging to offset 10 sets anchor 4 and caret 13.
        if (offset < fWordStart)
            SetCaretAndAnchor(fWordEnd, ws);
        else
            SetCaretAndAnchor(fWordStart, std::max(wf, fWordEnd));
    } else {
        SetCaretAndAnchor(fAnchor, offset);
    }
}

void BTextView::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage)
{
    if (fTracking)
        TrackTo(where);
    BView::MouseMoved(where, transit, dragMessage);
}

void BTextView::MouseUp(BPoint where)
{
    if (fTracking) {
        // The release point counts too, as it may differ from the last move reported.
        TrackTo(where);
        fTracking = false;
    }
    BView::MouseUp(where);
}

void BTextView::FrameResized(float newWidth, float newHeight)
{
    BView::FrameResized(newWidth, newHeight);
    // A wider box may show more of the text, and the old scroll would then leave a gap at the
    // right.
    ClampScroll();
    Invalidate();
}

// Drawing.

void BTextView::Draw(BRect updateRect)
{
    BRect bounds = Bounds();
    SetHighColor(ViewColor());
    FillRect(bounds);

    bool focused = IsFocus();
    int32 start, finish;
    GetSelection(&start, &finish);
    float origin = TextOrigin();
    BRect textRect = TextRect();
    float lineTop = PointAt(0).y;
    float lineBottom = lineTop + LineHeight() - 1;
    bool composing = focused && fEditable && !fComposition.empty();

    if (composing) {
        // The composition takes the selection's place on the screen only.
        std::string shown = fText.substr(0, size_t(start)) + fComposition + fText.substr(size_t(finish));
        // Byte offset in shown, not in fText. With "abcd", 1 to 3 selected and "xy" composed,
        // shown is "axyd" and the underline covers 1 to 3. Should the composition be dropped,
        // fText and its selection are still as they were.
        int32 compEnd = start + int32(fComposition.size());
        auto x = [&](int32 offset) { return offset <= 0 ? 0.0f : StringWidth(shown.c_str(), offset); };
        float width = x(int32(shown.size()));
        float room = textRect.Width() + 1;
        float caretX = x(start + fCompositionCursor);
        // Scrolled so that the composition's cursor shows.
        float scroll = fScrollX;
        // Only the local copy moves; fScrollX stays, so the view returns to its old place when the
        // composition ends.
        if (caretX - scroll > room - 1)
            scroll = caretX - room + 1;
        if (caretX - scroll < 0)
            scroll = caretX;
        // The limit comes from the width of the shown text, composition included, so ClampScroll,
        // which measures fText, cannot be used.
        scroll = std::clamp(scroll, 0.0f, std::max(0.0f, width + 1 - room));
        float left = textRect.left - scroll;
        if (width < room && fAlignment == B_ALIGN_RIGHT)
            left = textRect.left + room - width - 1;
        else if (width < room && fAlignment == B_ALIGN_CENTER)
            left = textRect.left + std::floor((room - width) / 2);
        SetHighColor(kTextColor);
        DrawString(shown.c_str(), int32(shown.size()), BPoint(left, Baseline()));
        // Underlined, as every desktop marks text not yet committed.
        float underline = std::min(lineBottom, Baseline() + 2);
        BRect mark(left + x(start), underline, left + x(compEnd) - 1, underline);
        // Scrolled-out parts are cut off; when nothing is left the rectangle is invalid and no
        // line is drawn.
        mark = mark & textRect;
        if (mark.IsValid()) {
            SetHighColor(kCompositionColor);
            StrokeLine(mark.LeftTop(), mark.RightBottom());
        }
        // Text wider than the box must not push the caret past the right edge of the text
        // rectangle.
        float cx = std::min(left + caretX, textRect.right);
        SetHighColor(kTextColor);
        StrokeLine(BPoint(cx, lineTop), BPoint(cx, lineBottom));
        PlaceInputMethod(BRect(cx, lineTop, cx, lineBottom));
    } else {
        // A selection stays when the focus leaves (the editor's commands
        // look at it), so it stays visible too, in a quieter colour.
        if (start != finish && fSelectable) {
            // In mixed directions one selection may show as several pieces.
            std::vector<BRect> pieces;
            if (HasRightToLeft()) {
                // Every cluster that lies wholly inside the selection gives its own piece, so a
                // range that is continuous in the text may be split on the screen. Clusters
                // without width are left out.
                for (const Cluster& c : VisualLayout().clusters)
                    if (c.start >= start && c.finish <= finish && c.right > c.left)
                        pieces.push_back(BRect(origin + c.left, lineTop, origin + c.right - 1, lineBottom));
            } else {
                // The right edge of a BRect is part of it, hence the - 1: text from x 10 to 30
                // fills columns 10 to 29.
                pieces.push_back(BRect(origin + TextX(start), lineTop, origin + TextX(finish) - 1, lineBottom));
            }
            SetHighColor(focused ? kSelectionColor : kInactiveSelectionColor);
            for (BRect sel : pieces) {
                sel = sel & textRect;
                if (sel.IsValid())
                    FillRect(sel);
            }
        }

        SetHighColor(fEditable ? kTextColor : make_color(96, 96, 96));
        DrawString(fText.c_str(), TextLength(), BPoint(origin, Baseline()));

        if (focused && fEditable) {
            float x = std::min(origin + TextX(fCaret), textRect.right);
            // A selection hides the caret line, but the input method still gets the caret's place
            // below, as it may start composing over the selection.
            if (start == finish) {
                SetHighColor(kTextColor);
                StrokeLine(BPoint(x, lineTop), BPoint(x, lineBottom));
            }
            // Drawing is where the caret's place is final: the input
            // method's candidate window follows it from here.
            PlaceInputMethod(BRect(x, lineTop, x, lineBottom));
        }
    }
    // Drawn last, so that neither text nor selection covers the focus frame.
    if (focused) {
        SetHighColor(kFocusColor);
        StrokeRect(bounds);
    }
    SetHighColor(kTextColor);
}

// Probe.

void BTextView::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    out.set("text", fText);
    int32 start, finish;
    GetSelection(&start, &finish);
    // Start and finish are byte offsets in ascending order, whichever end the caret is at.
    platform::Json selection = platform::Json::MakeArray();
    selection.push(start);
    selection.push(finish);
    out.set("selection", selection);
    out.set("editable", fEditable);
    out.set("max_bytes", fMaxBytes);
    // The key is present only while something is being composed; the text above does not include
    // it.
    if (!fComposition.empty())
        out.set("composition", fComposition);
}
