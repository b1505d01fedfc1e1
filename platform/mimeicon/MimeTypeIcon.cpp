// The BBitmap face of BMimeType's icons. Kept apart from platform/volume so
// that the type registry (and every program using the volume kit, like the
// command line tool) does not link the interface kit and the display.
#include "platform/interface/Bitmap.h"
#include "platform/volume/MimeType.h"

status_t BMimeType::SetIcon(const BBitmap* icon, icon_size size)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (size != B_LARGE_ICON && size != B_MINI_ICON)
        return B_BAD_VALUE;
    if (!icon)
        return SetIconData(nullptr, 0, size);
    BRect bounds = icon->Bounds();
    if (icon->ColorSpace() != B_CMAP8 || bounds.IntegerWidth() + 1 != size ||
        bounds.IntegerHeight() + 1 != size || icon->BitsLength() != size * size)
        return B_BAD_VALUE;
    return SetIconData(icon->Bits(), size_t(icon->BitsLength()), size);
}

status_t BMimeType::GetIcon(BBitmap* icon, icon_size size) const
{
    if (!icon || (size != B_LARGE_ICON && size != B_MINI_ICON))
        return B_BAD_VALUE;
    std::string bits;
    status_t status = GetIconData(&bits, size);
    if (status != B_OK)
        return status;
    if (icon->BitsLength() != int32(bits.size()))
        return B_BAD_VALUE;
    icon->SetBits(bits.data(), int32(bits.size()), 0, B_CMAP8);
    return B_OK;
}
