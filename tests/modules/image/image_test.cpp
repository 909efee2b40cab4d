/*
 * Tests how images are made, from raw RGBA, encoded bytes, a path or a resource id, and how the
 * image commands expose them to a page. A small fixed pixel block is the common reference: it is
 * encoded with gdk-pixbuf, decoded again and compared, or damaged to provoke a particular error.
 * Paths go through a reader passed in by the caller, so the tests can stand in for the page's file
 * access and log each request. The command tests keep images in a web view's resource table, where
 * a rid stays valid until it is closed or the table is cleared. That table also counts pixels, and
 * the last test checks the count at its exact limit.
 */
#include "wendro/modules/image/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/modules/image/image_plugin.h"

namespace wendro::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 3x2 image with distinct pixels and a half-transparent one.
Bytes sample_rgba() {
  // Six pixels of four bytes make 24 bytes, row by row. The last pixel has alpha 0 but a colour of
  // 1, 2, 3, so a round trip that dropped the colour of transparent pixels would show up.
  return {255, 0,  0,  255, 0,   255, 0,   255, 0, 0, 255, 255,
          10,  20, 30, 128, 200, 210, 220, 255, 1, 2, 3,   0};
}

// The sample encoded by gdk-pixbuf in `format` ("png", "bmp", "ico", "jpeg").
Bytes encode(const std::string& format) {
  auto image = Image::from_rgba(sample_rgba(), 3, 2);
  // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which does
  // not compile in a function that returns bytes.
  EXPECT_TRUE(image) << image.error();
  auto pixbuf = (*image)->to_pixbuf();
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The last null ends the variable list of save options; the call reads past its arguments
  // without it.
  EXPECT_TRUE(
      gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format.c_str(), &error, nullptr))
      << (error ? error->message : "");
  if (error) g_error_free(error);
  // The bytes are copied out before `g_free`, since the buffer was allocated by gdk-pixbuf and
  // belongs to the caller.
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

TEST(ImageTest, DecodesEachFormatToTheSamePixels) {
  for (const char* format : {"png", "bmp", "ico"}) {
    SCOPED_TRACE(format);
    auto image = Image::decode(encode(format));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ((*image)->width(), 3u);
    EXPECT_EQ((*image)->height(), 2u);
    // The exact pixels are compared for PNG alone; for the other two formats the test settles for
    // the size.
    if (std::string(format) == "png") {
      EXPECT_EQ((*image)->rgba(), sample_rgba());
    }
  }
  // JPEG is lossy and has no alpha: only the size and full opacity hold.
  auto jpeg = Image::decode(encode("jpeg"));
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ((*jpeg)->width(), 3u);
  EXPECT_EQ((*jpeg)->rgba()[3], 255);
}

TEST(ImageTest, RefusesBadEncodedData) {
  const Bytes png = encode("png");
  // Half of the file still begins with the PNG signature, so the format is recognised and the
  // failure comes from decoding.
  Bytes truncated(png.begin(), png.begin() + png.size() / 2);
  Bytes huge_header = png;  // IHDR claims 100000 x 100000
  // PNG stores the width big-endian in bytes 16 to 19 and the height in the next four: 0x000186a0
  // is 100000. The chunk's checksum is left as it was, so the expected size error also shows that
  // the size is judged before the checksum.
  huge_header[16] = 0, huge_header[17] = 1, huge_header[18] = 0x86, huge_header[19] = 0xa0;
  huge_header[20] = 0, huge_header[21] = 1, huge_header[22] = 0x86, huge_header[23] = 0xa0;
  // GIF stores each side as 16 bits, little-endian, from byte 6 on: ff ff is 65535. Nothing but a
  // header is needed to be refused for its size.
  Bytes gif_bomb = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0, 0, 0};
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error_start;
  };
  // The order of the checks shows in the last case: its bytes are no image either, but being one
  // byte over the limit is what gets reported.
  const Case cases[] = {
      {"empty", {}, "unsupported image format"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "unsupported image format"},
      {"truncated png", truncated, "invalid image data: "},
      {"png header only", Bytes(png.begin(), png.begin() + 8), "invalid image data: "},
      {"huge png", huge_header, "image size 100000x100000 is out of range"},
      {"huge gif", gif_bomb, "image size 65535x65535 is out of range"},
      {"too many bytes", Bytes(Image::kMaxEncodedBytes + 1, 0x89), "image data too large: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Image::decode(c.bytes);
    ASSERT_FALSE(image);
    // `rfind(text, 0)` can match at position 0 and nowhere else, so this tests a prefix. What
    // follows it may be the decoder's own wording.
    EXPECT_EQ(image.error().rfind(c.error_start, 0), 0u) << image.error();
  }
}

TEST(ImageTest, FromRgbaChecksLengthAndBounds) {
  EXPECT_TRUE(Image::from_rgba(sample_rgba(), 3, 2));
  // The sample is 24 bytes, and 2 x 2 x 4 is 16: surplus data is refused, not cut off.
  EXPECT_EQ(Image::from_rgba(sample_rgba(), 2, 2).error(),
            "the RGBA data holds 24 bytes, but a 2x2 image needs 16");
  // No bytes would be the right length for 0x0, so it is the zero size itself that is refused.
  EXPECT_FALSE(Image::from_rgba({}, 0, 0));
  // The data is also too short here, but the size is reported: bounds come before the length
  // check.
  EXPECT_EQ(Image::from_rgba({}, 100000, 1).error().rfind("image size 100000x1 is out of range", 0),
            0u);
  // A size whose byte count wraps in 32 bits is still refused, not allocated.
  EXPECT_FALSE(Image::from_rgba({}, 65536, 65536));
}

TEST(ImageTest, PathsAreReadOnlyThroughThePagesFileReader) {
  const Bytes png = encode("png");
  std::vector<std::pair<std::string, std::size_t>> asked;
  const PageFileReader reader = [&](const std::string& path,
                                    std::size_t max) -> Result<std::vector<std::uint8_t>> {
    // Logged before the path is judged, so refused requests are counted too.
    asked.emplace_back(path, max);
    if (path == "/granted/icon.png") return png;
    if (path == "/granted/notes.txt") return std::vector<std::uint8_t>{'h', 'i'};
    return make_error("forbidden path: " + path);
  };
  auto image = Image::load("/granted/icon.png", reader);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ((*image)->rgba(), sample_rgba());
  // The reader's refusal is the whole answer: nothing about the file behind the path.
  EXPECT_EQ(Image::load("/home/u/.ssh/id.png", reader).error(),
            "forbidden path: /home/u/.ssh/id.png");
  // A JSON string is taken as a path and goes through the same reader as `Image::load`.
  EXPECT_EQ(image_from_argument(nlohmann::json("/etc/shadow"), ResourceTable(), reader).error(),
            "forbidden path: /etc/shadow");
  EXPECT_FALSE(Image::load("/granted/notes.txt", reader));  // read, but no image
  // The icon, the two forbidden paths and the text file: each call asked the reader exactly once,
  // even when it failed.
  ASSERT_EQ(asked.size(), 4u);
  // The reader is told the size limit for encoded data, so it can apply it while reading.
  EXPECT_EQ(asked[0].second, Image::kMaxEncodedBytes);
}

TEST(ImageTest, ImageArgumentForms) {
  ResourceTable table;
  const Rid rid = table.add(*Image::from_rgba(sample_rgba(), 3, 2));
  const Bytes png = encode("png");
  // Refuses every path, so the forms below that succeed cannot have come from a file.
  const PageFileReader none = [](const std::string& path, std::size_t) {
    return Result<std::vector<std::uint8_t>>(make_error("forbidden path: " + path));
  };
  // A number is looked up as a rid, and an array of numbers is decoded as an encoded file, not as
  // raw pixels.
  EXPECT_EQ((*image_from_argument(rid, table, none))->width(), 3u);
  EXPECT_EQ((*image_from_argument(nlohmann::json(png), table, none))->rgba(), sample_rgba());
  EXPECT_EQ(image_from_argument(rid + 1, table, none).error(), invalid_rid_text(rid + 1));
  // 300 does not fit in a byte, so the array is refused instead of being wrapped to 44.
  EXPECT_FALSE(image_from_argument(nlohmann::json::array({1, 300}), table, none));
  EXPECT_FALSE(image_from_argument(nlohmann::json::object(), table, none));
}

// The module's synchronous commands against a web view's table.
TEST(ImagePluginTest, NewRgbaSizeAndErrors) {
  test::FakeAppHandle app;
  ImagePlugin plugin;
  auto made = test::call_plugin(
      plugin, app, "new", nlohmann::json{{"rgba", sample_rgba()}, {"width", 3}, {"height", 2}});
  ASSERT_TRUE(made.handled);
  const auto rid = test::ok_value(made.answer()).get<Rid>();

  auto size = test::call_plugin(plugin, app, "size", nlohmann::json{{"rid", rid}});
  EXPECT_EQ(test::ok_value(size.answer()), (nlohmann::json{{"width", 3}, {"height", 2}}));
  auto rgba = test::call_plugin(plugin, app, "rgba", nlohmann::json{{"rid", rid}});
  // The pixels come back as a raw byte body, not as a JSON array, hence the `std::get` on the
  // answer's body.
  ASSERT_TRUE(rgba.answer() && rgba.answer()->ok);
  EXPECT_EQ(std::get<ipc::Bytes>(rgba.answer()->body), sample_rgba());

  struct Case {
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  // Each error names what was wrong: a rid that was not handed out, an argument of the wrong type
  // or range, or pixel data that does not match the size. A value such as 256 or -1 is refused by
  // name and not converted.
  const Case cases[] = {
      {"size", {{"rid", rid + 7}}, invalid_rid_text(rid + 7)},
      {"rgba",
       {{"rid", "x"}},
       "invalid args `rid` for command `rgba`: invalid type: string \"x\", "
       "expected u32"},
      {"new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "the RGBA data holds 3 bytes, but a 1x1 image needs 4"},
      {"new",
       {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {"new",
       {{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    // The inner parentheses make a `std::string` first; adding two C strings would not compile.
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto answer = test::call_plugin(plugin, app, c.command, c.args);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(test::error_text(answer.answer()), c.error);
  }
  // An unknown command is left unhandled, which is different from being handled and answered with
  // an error.
  EXPECT_FALSE(test::call_plugin(plugin, app, "to_png").handled);

  // Closed with its web view's table: the rid is gone.
  app.resources("main")->clear();
  auto gone = test::call_plugin(plugin, app, "size", nlohmann::json{{"rid", rid}});
  EXPECT_EQ(test::error_text(gone.answer()), invalid_rid_text(rid));
}

// The decoded pixels of a web view's images together are bounded: an image past the bound
// is refused with the limit's text, from its declared size where the format has one (before
// any pixel memory is taken) or once the decoder knows it; a closed image gives its
// pixels back.
TEST(ImagePluginTest, PixelsOfAllImagesTogetherAreBounded) {
  const Bytes png = encode("png");
  Bytes bomb = png;  // IHDR claims 4096 x 4096: 64 MiB once decoded
  // 0x1000 is 4096, written big-endian into the width and then the height.
  bomb[16] = 0, bomb[17] = 0, bomb[18] = 0x10, bomb[19] = 0;
  bomb[20] = 0, bomb[21] = 0, bomb[22] = 0x10, bomb[23] = 0;
  // The limit counts pixels, not bytes: 3 x 2 is 6, whatever the encoded size.
  const std::uint64_t sample = 3 * 2;
  struct Case {
    const char* name;
    const char* command;
    nlohmann::json args;
    std::uint64_t room;  // pixels left in the web view's bound
    bool fits;
  };
  // Each boundary is tried from the refusing side: with room for 5 pixels the 6-pixel sample
  // fails, and with room for 6 it fits. The large header needs 16777216 pixels and finds room for
  // one fewer.
  const Case cases[] = {
      {"rgba that fits",
       "new",
       {{"rgba", sample_rgba()}, {"width", 3}, {"height", 2}},
       sample,
       true},
      {"rgba one pixel over",
       "new",
       {{"rgba", sample_rgba()}, {"width", 3}, {"height", 2}},
       sample - 1,
       false},
      {"png that fits", "from_bytes", {{"bytes", png}}, sample, true},
      {"png one pixel over", "from_bytes", {{"bytes", png}}, sample - 1, false},
      {"jpeg one pixel over (size from the decoder)",
       "from_bytes",
       {{"bytes", encode("jpeg")}},
       sample - 1,
       false},
      {"declared 4096x4096", "from_bytes", {{"bytes", bomb}}, 4096 * 4096 - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeAppHandle app;
    ImagePlugin plugin;
    auto table = app.resources("main");
    // Takes up the whole bound except for `room`, so a tiny image can reach the limit.
    auto taken = table->reserve(Limited::ImagePixels, kMaxImagePixels - c.room);
    ASSERT_TRUE(taken);
    auto made = test::call_plugin(plugin, app, c.command, c.args);
    // Waits for the answer, so one path serves both `new` and `from_bytes`, whether or not the
    // answer is there when the call returns.
    auto answer = made.wait_answer();
    ASSERT_TRUE(answer);
    if (!c.fits) {
      EXPECT_EQ(test::error_text(answer), limit_text(Limited::ImagePixels));
      // A refused image leaves no charge behind, not even one whose size was learnt during
      // decoding.
      EXPECT_EQ(table->used(Limited::ImagePixels), kMaxImagePixels - c.room);
      continue;
    }
    const auto rid = test::ok_value(answer).get<Rid>();
    // With `room` equal to the sample's 6 pixels the sum is the full bound, so filling it exactly
    // is allowed.
    EXPECT_EQ(table->used(Limited::ImagePixels), kMaxImagePixels - c.room + sample);
    EXPECT_TRUE(table->close(rid));
    EXPECT_EQ(table->used(Limited::ImagePixels), kMaxImagePixels - c.room);
  }
}

}  // namespace
}  // namespace wendro::app
