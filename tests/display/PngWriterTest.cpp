/*
 * Writes small framebuffers as PNG files under the test home, decodes one with libpng to compare
 * its pixels, and checks the failure statuses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "TestHome.h"
#include "platform/display/PngWriter.h"

using namespace platform;

namespace {

TEST(PngWriterTest, WritesOpaqueRgbThatReadsBack)
{
    Framebuffer frame(3, 2, 0xff000000u);
    frame.SetPixel(0, 0, 0xffff0000u);
    frame.SetPixel(1, 0, 0x8000ff00u);  // alpha is not written
    frame.SetPixel(2, 1, 0xff0000ffu);
    std::string path = rw_test_home() + "/shot.png";
    ASSERT_EQ(WritePng(frame, path), B_OK);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    // Replaces the format read from the file's header with the wanted output layout, so the alpha
    // check has to come first.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    // Rows run top down, three bytes a pixel: 0x8000ff00 at (1, 0) gives 0, 255, 0, and unset
    // pixels stay black.
    const std::vector<png_byte> expected = {255, 0, 0, 0, 255, 0, 0, 0, 0,
                                            0,   0, 0, 0, 0,   0, 0, 0, 255};
    EXPECT_EQ(rgb, expected);
}

TEST(PngWriterTest, Errors)
{
    EXPECT_EQ(WritePng(Framebuffer(), rw_test_home() + "/empty.png"), B_BAD_VALUE);
    // Any status but B_OK passes here.
    EXPECT_NE(WritePng(Framebuffer(2, 2), rw_test_home() + "/no/such/dir/x.png"), B_OK);
}

}  // namespace
