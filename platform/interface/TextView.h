// BTextView: an editable line of UTF-8 text with a caret and a selection,
// edited by mouse and keyboard, with cut, copy and paste through the
// clipboard.
//
// Offsets are byte offsets into the text. The text is kept exactly as it was
// given: bytes that are not valid UTF-8 are shown as one replacement glyph
// each and count as one character each, so the caret never lands inside a
// valid character and steps over a bad byte one byte at a time. Offsets
// passed in are clamped to the text and moved back to the start of the
// character they fall into.
//
// The text is one paragraph; when it is wider than the text rectangle the
// view scrolls sideways so that the caret stays visible while it has the
// focus, and shows the start of the text while it does not.
//
// Input methods: while the user composes (a Chinese or Japanese word, a
// dead-key sequence), the composition is drawn underlined at the caret, in
// place of the selection, without being part of the text: it changes
// nothing, is never saved and never reported as a modification. The
// committed text arrives as typing. Escape or losing the focus drops it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/interface/View.h"

class BClipboard;

class BTextView : public BView {
public:
    // textRect: where the text goes, in the view's coordinates. An invalid
    // rectangle means the bounds inset by two pixels at the sides.
    BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);
    ~BTextView() override;

    // Hooks.
    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    // Gaining the focus selects the whole text (so that typing after Tab
    // replaces it); losing it scrolls back to the start.
    void MakeFocus(bool focus = true) override;
    // B_CUT, B_COPY, B_PASTE and B_SELECT_ALL; anything else goes on.
    void MessageReceived(BMessage* message) override;
    void FrameResized(float newWidth, float newHeight) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
    // Adds text, selection, editable and max_bytes (and composition while
    // the user composes).
    void platform_describe(platform::Json& out) const override;

    // Text. SetText is not held to MaxBytes (a value loaded from a file
    // keeps every byte); the caret goes to the end.
    void SetText(const char* text);
    void SetText(const char* text, int32 length);
    const char* Text() const { return fText.c_str(); }
    int32 TextLength() const { return int32(fText.size()); }
    // Copies up to `length` bytes from `offset` and a terminating zero.
    void GetText(int32 offset, int32 length, char* buffer) const;
    uchar ByteAt(int32 offset) const;

    // Replaces the selection with the text (the whole string, or `length`
    // bytes of it) and puts the caret after it. What does not fit in
    // MaxBytes is cut at a character boundary.
    void Insert(const char* text);
    void Insert(const char* text, int32 length);
    // Deletes the selection, or the bytes from start up to finish.
    void Delete();
    void Delete(int32 start, int32 finish);

    // Selection: start <= finish after clamping; equal means a caret.
    virtual void Select(int32 start, int32 finish);
    void GetSelection(int32* start, int32* finish) const;
    void SelectAll();

    // The most bytes that typing, pasting and Insert may bring the text to.
    void SetMaxBytes(int32 max);
    int32 MaxBytes() const { return fMaxBytes; }
    void MakeEditable(bool editable = true);
    bool IsEditable() const { return fEditable; }
    void MakeSelectable(bool selectable = true);
    bool IsSelectable() const { return fSelectable; }
    void SetAlignment(alignment flag);
    alignment Alignment() const { return fAlignment; }
    void SetTextRect(BRect rect);
    BRect TextRect() const;

    // Clipboard operations on the selection (text/plain of B_MIME_TYPE).
    virtual void Cut(BClipboard* clipboard);
    virtual void Copy(BClipboard* clipboard);
    virtual void Paste(BClipboard* clipboard);
    bool AcceptsPaste(BClipboard* clipboard);

    // Geometry of the text, in the view's coordinates.
    int32 OffsetAt(BPoint point) const;
    // The left edge of the character at offset, on the text's top line.
    BPoint PointAt(int32 offset, float* height = nullptr) const;
    float LineHeight() const;
    // The composition an input method shows in the view, empty when none.
    const std::string& platform_composition() const { return fComposition; }
    void ScrollToOffset(int32 offset);
    void ScrollToSelection();

    // The platform's ways for an owner (the text control) to follow the
    // view without subclassing it: `modified` after every change of the
    // text, whatever made it; `commit` when the user presses Enter (when
    // unset, Enter goes on to BView::KeyDown).
    void SetModificationHook(std::function<void()> modified);
    void SetCommitHook(std::function<void()> commit);

    // The character boundaries of UTF-8 text as this view sees them: the
    // length of the character at text[offset] (1 for a byte that does not
    // start a valid sequence), and the boundaries next to an offset.
    static int32 CharLengthAt(const char* text, int32 length, int32 offset);
    static int32 NextCharBoundary(const char* text, int32 length, int32 offset);
    static int32 PreviousCharBoundary(const char* text, int32 length, int32 offset);
    // The longest start of `text` (length bytes) of at most maxBytes bytes
    // that ends on a character boundary.
    static int32 FitAtBoundary(const char* text, int32 length, int32 maxBytes);

private:
    // The single path of every change: replaces [start, finish) with text
    // (no limit applied here) and leaves the caret after the new text.
    void Replace(int32 start, int32 finish, const char* text, int32 length);
    // Inserts user input (typed or pasted): control characters become
    // blanks or go, and the byte limit cuts the rest.
    void InsertUserText(const char* text, int32 length);
    void SetCaretAndAnchor(int32 anchor, int32 caret);
    int32 Snap(int32 offset) const;
    int32 Next(int32 offset) const;
    int32 Previous(int32 offset) const;
    void WordAt(int32 offset, int32* start, int32* finish) const;
    void TrackTo(BPoint where);
    float TextX(int32 offset) const;  // the caret's x, unscrolled, from the text's start
    float TextWidth() const;
    // Right-to-left text: where the runs put each cluster and the caret.
    struct Cluster {
        int32 start = 0;
        int32 finish = 0;
        float left = 1;  // left > right until a glyph is seen
        float right = 0;
        bool rtl = false;
    };
    struct CaretStop {
        int32 offset;
        float x;
    };
    struct Visual {
        std::vector<Cluster> clusters;  // in the text's order
        std::vector<CaretStop> stops;   // one per boundary, in the text's order
    };
    bool HasRightToLeft() const;
    Visual VisualLayout() const;
    // The caret stop next to `offset` on the screen, to its right or left.
    int32 VisualNeighbour(int32 offset, bool right) const;
    float TextOrigin() const;         // view x of offset 0
    float Baseline() const;
    void ClampScroll();
    uint32 CurrentModifiers() const;
    void Changed();
    // Input methods.
    void SetComposition(const std::string& text, int32 cursor);
    void DropComposition();  // and tells the input method
    void PlaceInputMethod(BRect caretInView);

    std::string fText;
    int32 fAnchor = 0;  // the end of the selection that stays
    int32 fCaret = 0;   // the end that moves with the keys and the mouse
    int32 fMaxBytes = INT32_MAX;
    bool fEditable = true;
    bool fSelectable = true;
    alignment fAlignment = B_ALIGN_LEFT;
    BRect fTextRect;
    bool fOwnTextRect;  // false: follows the bounds
    float fScrollX = 0;
    bool fTracking = false;
    bool fTrackingWords = false;
    int32 fWordStart = 0;  // the word a double-click took, while dragging
    int32 fWordEnd = 0;
    std::string fComposition;
    int32 fCompositionCursor = 0;  // bytes into fComposition
    BRect fInputRect;              // the caret as the input method last heard of it
    std::function<void()> fModified;
    std::function<void()> fCommit;
};
