// Avatar upload (picture preparation and the multipart upload) and feedback.
#include <algorithm>
#include <Magick++.h>

#include <filesystem>
#include <fstream>

#include "api_link_fixture.h"
#include "services/api_link/avatar_image.h"

namespace api_link_test {
namespace {

using api_link::MessageErrorResult;
using api_link::ONE_MB;

// A picture of that size and format: red above blue (solid red when
// `solid`), and for formats with alpha a half-transparent left half.
std::string picture(std::size_t width, std::size_t height, const std::string& format, bool with_alpha = false,
                    bool solid = false) {
    // The lambda runs once, on the first call, because the static is initialised only then.
    // Magick++ has to be initialised before its images are used. rgba_pixels does not do this
    // itself, so call picture first, as the tests here do.
    static const bool initialised = [] {
        Magick::InitializeMagick(nullptr);
        return true;
    }();
    (void)initialised;
    Magick::Image image;
    image.size(Magick::Geometry(width, height));
    image.read("xc:red");
    if (!solid) {
        Magick::Image blue;
        // Subtracting the rounded-down half leaves no uncovered row when the height is odd: a
        // height of 5 gives 3 blue rows starting at y = 2, and a height of 48 gives 24 starting at
        // y = 24.
        blue.size(Magick::Geometry(width, height - height / 2));
        blue.read("xc:blue");
        image.composite(blue, 0, static_cast<ssize_t>(height / 2), Magick::CopyCompositeOp);
    }
    if (with_alpha) {
        // The alpha channel must exist before the copy below, which replaces the pixels of the
        // left half, alpha included, instead of blending them. That half therefore becomes
        // half-transparent black and the right half stays opaque.
        image.alphaChannel(Magick::SetAlphaChannel);
        Magick::Image half;
        half.size(Magick::Geometry(width / 2, height));
        half.read("xc:rgba(0,0,0,0.5)");
        image.composite(half, 0, 0, Magick::CopyCompositeOp);
    }
    // A blob has no file name to take a format from, so the encoder is chosen here.
    image.magick(format);
    if (format == "PNG") image.quality(10);  // fast to make; size does not matter here
    Magick::Blob blob;
    image.write(&blob);
    // The length is passed explicitly because encoded pictures contain zero bytes, which would end
    // a C string early.
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// A BMP header for a picture wider than the decoder accepts, with its pixels.
std::string wide_bmp(std::uint32_t width) {
    // BMP rows are padded to a multiple of 4 bytes. A width of 20000 needs 60000 bytes, already a
    // multiple, while a width of 5 needs 15 and is stored as 16.
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    std::string bmp = "BM";
    // BMP numbers are little-endian, so the lowest byte goes first: 54 is written as 36 00 00 00
    // in hexadecimal.
    const auto u32 = [&bmp](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto u16 = [&bmp](std::uint16_t v) {
        bmp += static_cast<char>(v & 0xFF);
        bmp += static_cast<char>(v >> 8);
    };
    // The pixels follow 54 bytes of headers, 14 for the file header and 40 for the info header.
    // With a width of 20000 the size is 60054. The fields below must stay in this order, as the
    // format finds them by position.
    u32(54 + row);  // file size
    u32(0);
    u32(54);  // pixel offset
    u32(40);  // info header size
    u32(width);
    u32(1);  // height
    u16(1);  // planes
    u16(24);  // bits per pixel
    u32(0);  // no compression
    u32(row);
    // Horizontal and vertical resolution in pixels per metre, followed by the two palette counts,
    // which are zero because 24-bit pixels use no palette.
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // The height is 1, so this one row is all the pixel data and the file is complete. Its width
    // is then the reason for a refusal, not missing bytes.
    bmp.append(row, '\x40');
    return bmp;
}

// The pixels of a PNG as 8-bit RGBA bytes, row by row.
std::string rgba_pixels(const std::string& png) {
    Magick::Image image;
    image.read(Magick::Blob(png.data(), png.size()));
    // Format and depth are set after the read, which takes both from the PNG. RGBA output has no
    // header, and depth 8 gives one byte per channel, so 64 x 48 pixels give 12288 bytes.
    image.magick("RGBA");
    image.depth(8);
    Magick::Blob raw;
    image.write(&raw);
    return std::string(static_cast<const char*>(raw.data()), raw.length());
}

// Channel c is 0 for red, 1 for green, 2 for blue and 3 for alpha. In a picture 64 wide, the blue
// of (32, 45) is at (45 * 64 + 32) * 4 + 2 = 11650. There is no range check, so callers assert the
// buffer's size first. The cast keeps 255 from turning negative where char is signed.
std::uint8_t channel(const std::string& rgba, std::size_t width, std::size_t x, std::size_t y, int c) {
    return static_cast<std::uint8_t>(rgba[(y * width + x) * 4 + static_cast<std::size_t>(c)]);
}

// The zero defaults also stand for bytes that are not a PNG, so a comparison with a real size then
// fails.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;  // 6: RGBA
};

// Reads fixed offsets, since IHDR is always the first chunk: 8 signature bytes, 4 of length, 4 of
// type, then width at 16, height at 20, bit depth at 24 and colour type at 25. That is why at
// least 26 bytes are needed.
PngHeader png_header(const std::string& png) {
    PngHeader h;
    if (png.size() < 26 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return h;
    // Big-endian, so the bytes 00 00 02 00 give 512. Each byte goes through uint8_t first, as a
    // negative char would otherwise spread its sign into the higher bits.
    const auto be32 = [&png](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    h.width = be32(16);
    h.height = be32(20);
    h.bit_depth = std::uint8_t(png[24]);
    h.colour_type = std::uint8_t(png[25]);
    return h;
}

class AvatarTest : public ApiLinkTest {
protected:
    // One folder per test, named after it: a parameterised test's name holds
    // a slash, which would make a folder inside another that TearDown leaves.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("tessaro-avatar-" + std::to_string(::getpid()) + "-" + test_name());
    // GoogleTest has set the current test before it constructs the fixture, so the initialiser of
    // `folder` can already call this. SentAtTheExpectedSize/never_enlarged becomes
    // SentAtTheExpectedSize-never_enlarged.
    static std::string test_name() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    // The default reply is a success. A test that needs another one scripts the same method and
    // path again.
    void SetUp() override {
        std::filesystem::create_directories(folder);
        service.script("POST", "/me/avatar/", ScriptedReply::json(200, {{"ok", true}}));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes `bytes`, padded with zeros after the picture's end to `size` when given.
    std::string write(const std::string& name, std::string bytes, std::optional<std::size_t> size = std::nullopt) {
        // resize would also cut a longer picture short, so the check makes that a test failure
        // instead of a silently damaged file.
        if (size) {
            EXPECT_LE(bytes.size(), *size) << name;
            bytes.resize(*size, '\0');
        }
        const auto path = folder / name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // The PNG of the one upload the service saw.
    std::string uploaded_png() {
        const RecordedRequest seen = only_request();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, "/api/me/avatar/");
        EXPECT_EQ(seen.header("Authorization"), "Bearer access-1");
        EXPECT_EQ(seen.parts.size(), 1u);
        // EXPECT does not stop the function, so this return prevents indexing an empty list. The
        // empty string it gives makes png_header return zeros.
        if (seen.parts.empty()) return {};
        EXPECT_EQ(seen.parts[0].name, "avatar");
        EXPECT_EQ(seen.parts[0].filename, "avatar.png");
        EXPECT_EQ(seen.parts[0].content_type, "image/png");
        return seen.parts[0].content;
    }
};

// The first field is the message and the second the error. In the results compared here, one of
// them is always empty.
const MessageErrorResult kUploaded{"Avatar uploaded successfully.", ""};

TEST_F(AvatarTest, NoFileSendsNothing) {
    // A missing path and an empty one give the same error, in the client's language, and neither
    // writes a log line.
    EXPECT_EQ(make_client()->upload_avatar(), (MessageErrorResult{"", "No file selected"}));
    EXPECT_EQ(make_client()->upload_avatar(""), (MessageErrorResult{"", "No file selected"}));
    EXPECT_EQ(make_client("zh-hans")->upload_avatar(), (MessageErrorResult{"", "请选择一个文件"}));
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(lines().empty());
}

struct SizeCase {
    const char* name;
    std::size_t width, height;
    const char* format;
    std::optional<std::size_t> file_size;  // padded to this size; nullopt: as encoded (under ONE_MB)
    std::uint32_t sent_width, sent_height;
    bool solid = false;
};

// Sizes when shrunk: 1200 x 900 is scaled by 512 / 1200, giving 512 x 384, and 300 x 1000 by 512 /
// 1000, where 153.6 rounds to 154. The 1048576-byte row expects shrinking, so it holds only while
// ONE_MB is below 1048576. The last row shows that file size decides, not pixel count.
const SizeCase kSizeCases[] = {
    {"exactly_ONE_MB_keeps_its_size", 1024, 1024, "PNG", std::size_t(ONE_MB), 1024, 1024},
    {"ONE_MB_plus_1_is_shrunk", 1024, 1024, "PNG", std::size_t(ONE_MB) + 1, 512, 512},
    {"a_large_JPEG_keeps_its_aspect_ratio", 1200, 900, "JPEG", std::size_t(ONE_MB) + 1, 512, 384},
    {"a_tall_picture_of_1048576_bytes", 300, 1000, "PNG", std::size_t(1048576), 154, 512},
    {"never_enlarged", 400, 300, "PNG", std::size_t(ONE_MB) + 10, 400, 300},
    {"small_file_large_picture", 3000, 2000, "PNG", std::nullopt, 3000, 2000, true},
};

class AvatarSize : public AvatarTest, public ::testing::WithParamInterface<SizeCase> {};

// Only a file over ONE_MB is shrunk, to fit 512 x 512.
TEST_P(AvatarSize, SentAtTheExpectedSize) {
    const SizeCase& c = GetParam();
    const std::string path =
        write(std::string(c.name) + "." + c.format, picture(c.width, c.height, c.format, false, c.solid), c.file_size);
    // An encoded file over the limit would be shrunk and no longer test the case, so the test
    // stops here.
    if (!c.file_size) {
        ASSERT_LE(std::filesystem::file_size(path), std::uintmax_t(ONE_MB));
    }
    EXPECT_EQ(make_client()->upload_avatar(path), kUploaded);
    const PngHeader h = png_header(uploaded_png());
    EXPECT_EQ(h.width, c.sent_width);
    EXPECT_EQ(h.height, c.sent_height);
    EXPECT_EQ(h.colour_type, 6);
    EXPECT_EQ(h.bit_depth, 8);
    EXPECT_TRUE(lines().empty());
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the `name` fields of kSizeCases.
INSTANTIATE_TEST_SUITE_P(Files, AvatarSize, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(AvatarTest, EveryAcceptedFormatBecomesAnRgbaPng) {
    const auto client = make_client();
    for (const char* format : {"JPEG", "PNG", "GIF", "BMP", "WEBP"}) {
        // uploaded_png expects exactly one recorded request, so the previous format's upload has
        // to be dropped first.
        service.clear_log();
        const std::string path = write(std::string("p.") + format, picture(64, 48, format));
        EXPECT_EQ(client->upload_avatar(path), kUploaded) << format;
        const std::string png = uploaded_png();
        const PngHeader h = png_header(png);
        EXPECT_EQ(h.colour_type, 6) << format;
        EXPECT_EQ(h.width, 64u) << format;
        EXPECT_EQ(h.height, 48u) << format;
        const std::string rgba = rgba_pixels(png);
        ASSERT_EQ(rgba.size(), 64u * 48 * 4) << format;
        // The colours meet at y = 24. Rows 2 and 45 are far from that edge, and the wide limits
        // allow for the colour shifts of lossy formats such as JPEG.
        EXPECT_GT(channel(rgba, 64, 32, 2, 0), 200) << format;  // red above
        EXPECT_LT(channel(rgba, 64, 32, 2, 2), 50) << format;
        EXPECT_GT(channel(rgba, 64, 32, 45, 2), 200) << format;  // blue below
        EXPECT_LT(channel(rgba, 64, 32, 45, 0), 50) << format;
        EXPECT_EQ(channel(rgba, 64, 32, 24, 3), 255) << format;  // opaque
    }
}

TEST_F(AvatarTest, TransparencyIsKept) {
    const std::string path = write("alpha.png", picture(64, 48, "PNG", true));
    EXPECT_EQ(make_client()->upload_avatar(path), kUploaded);
    const std::string rgba = rgba_pixels(uploaded_png());
    ASSERT_EQ(rgba.size(), 64u * 48 * 4);
    // Half of 255 is 127.5, hence the tolerance. x = 10 lies in the transparent half, which ends
    // before x = 32, and x = 50 in the opaque one.
    EXPECT_NEAR(channel(rgba, 64, 10, 10, 3), 128, 2);
    EXPECT_EQ(channel(rgba, 64, 50, 10, 3), 255);
}

TEST_F(AvatarTest, PicturesThatCannotBePreparedAreNotUploaded) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string line_start;
    };
    const std::string png = picture(32, 32, "PNG");
    // Each file is written with a .png name, so the content has to give it away. Forty bytes of
    // the PNG keep the signature and the whole IHDR chunk, 33 bytes together, and break off in
    // what follows. Two rows check only the common prefix of the log line.
    const Case cases[] = {
        {"SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)",
         "Exception during avatar upload: not a PNG, JPEG, GIF, BMP or WebP picture"},
        {"text named .png", "hello", "Exception during avatar upload: not a PNG"},
        {"truncated PNG", png.substr(0, 40), "Exception during avatar upload: "},
        {"wider than 16384", wide_bmp(20000), "Exception during avatar upload: "},
    };
    for (const char* language : {"en", "zh-hans"}) {
        const auto client = make_client(language);
        for (const Case& c : cases) {
            // Cleared for each case so that exactly one line is expected. The log prefix is
            // English for both clients, while the returned error is translated.
            log.clear();
            const std::string path = write(std::string(c.name) + ".png", c.bytes);
            EXPECT_EQ(client->upload_avatar(path).error,
                      std::string(language) == "en" ? "Unexpected error during upload" : "头像上传异常")
                << c.name;
            ASSERT_EQ(lines().size(), 1u) << c.name;
            EXPECT_TRUE(lines()[0].starts_with(error_line(c.line_start))) << c.name << ": " << lines()[0];
        }
    }
    log.clear();
    EXPECT_EQ(make_client()->upload_avatar((folder / "missing.png").string()).error, "Unexpected error during upload");
    EXPECT_EQ(lines(), std::vector<std::string>{error_line("Exception during avatar upload: cannot open " +
                                                           (folder / "missing.png").string())});
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(AvatarTest, RepliesOfTheService) {
    const std::string path = write("p.jpg", picture(40, 30, "JPEG"));
    struct Case {
        const char* name;
        ScriptedReply reply;
        MessageErrorResult en, zh;
        std::string line;
    };
    // Only 200 counts as success here: 201 fails even with `ok` true in its body. The log line
    // carries the status and the body as received.
    const Case cases[] = {
        {"200", ScriptedReply::json(200, {{"ok", true}}), kUploaded, {"头像上传成功", ""}, ""},
        {"201", ScriptedReply::json(201, {{"ok", true}}), {"", "Avatar upload failed."}, {"", "头像上传失败"},
         R"(Upload failed: 201 {"ok":true})"},
        {"413", ScriptedReply::text(413, "Request Entity Too Large"), {"", "Avatar upload failed."}, {"", "头像上传失败"},
         "Upload failed: 413 Request Entity Too Large"},
    };
    for (const Case& c : cases) {
        service.script("POST", "/me/avatar/", c.reply);
        log.clear();
        EXPECT_EQ(make_client()->upload_avatar(path), c.en) << c.name;
        EXPECT_EQ(make_client("zh-hans")->upload_avatar(path), c.zh) << c.name;
        // Both clients upload once per case, so a failure logs the same line twice. An empty
        // `line` means that nothing is logged.
        const std::vector<std::string> expected =
            c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>(2, error_line(c.line));
        EXPECT_EQ(lines(), expected) << c.name;
    }
}

TEST_F(AvatarTest, SignedOutOrOfflineIsNotCompleted) {
    const std::string path = write("p.png", picture(40, 30, "PNG"));
    tokens->answer_refresh(false);
    EXPECT_EQ(make_client("zh-hans")->upload_avatar(path), (MessageErrorResult{"", "头像上传异常"}));
    // The reason after the English prefix is in the client's language, unlike the prefix itself.
    EXPECT_EQ(lines(), std::vector<std::string>{error_line("Exception during avatar upload: 需要身份验证。")});
    tokens->answer_refresh(std::nullopt);
    log.clear();
    auto offline = std::make_unique<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens, "en",
                                                               fast_options());
    EXPECT_EQ(offline->upload_avatar(path), (MessageErrorResult{"", "Unexpected error during upload"}));
    // The order matters: the connection failure is logged first, then the upload that it ended.
    EXPECT_EQ(lines(), (std::vector<std::string>{error_line("Connection error: Server is not reachable."),
                                                 error_line("Exception during avatar upload: Connection not available. ")}));
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ApiLinkTest, FeedbackBodyAndAcceptance) {
    const auto client = make_client();
    service.script("POST", "/feedback/", ScriptedReply::json(200, {{"ok", true}}));
    // The empty language is replaced by the client's own, "en", in the body below. The comparison
    // is on exact text, so it also fixes the key order and the sending of omitted fields as empty
    // strings.
    EXPECT_EQ(client->send_feedback("", "Bug", "It froze"), (MessageErrorResult{"Thank you for your feedback! ", ""}));
    EXPECT_EQ(only_request().body, R"({"language":"en","subject":"Bug","message":"It froze","app_ver":"","platform":""})");
    EXPECT_EQ(only_request().header("Authorization"), "Bearer access-1");
    service.clear_log();
    client->send_feedback("zh-hans", "S", "M", "1.1", "linux");
    EXPECT_EQ(only_request().body, R"({"language":"zh-hans","subject":"S","message":"M","app_ver":"1.1","platform":"linux"})");

    struct Case {
        const char* name;
        ScriptedReply reply;
        bool accepted;
    };
    // The `ok` field decides, not the status: true is accepted even with 500. The number 1 counts
    // as true but the text "true" does not, and a body without a usable `ok` is a refusal.
    const Case cases[] = {
        {"ok true with 500", ScriptedReply::json(500, {{"ok", true}}), true},
        {"ok 1", ScriptedReply::json(200, {{"ok", 1}}), true},
        {"ok false with 200", ScriptedReply::json(200, {{"ok", false}}), false},
        {"no ok", ScriptedReply::json(200, {{"message", "thanks"}}), false},
        {"ok as text", ScriptedReply::json(200, {{"ok", "true"}}), false},
        {"HTML", ScriptedReply::html(200), false},
        {"list", ScriptedReply::json_list(), false},
    };
    const auto zh = make_client("zh-hans");
    for (const Case& c : cases) {
        service.script("POST", "/feedback/", c.reply);
        const MessageErrorResult en_expected = c.accepted ? MessageErrorResult{"Thank you for your feedback! ", ""}
                                                          : MessageErrorResult{"", "Feedback submission failed. "};
        const MessageErrorResult zh_expected =
            c.accepted ? MessageErrorResult{"感谢您的反馈!", ""} : MessageErrorResult{"", "反馈提交失败"};
        EXPECT_EQ(client->send_feedback("en", "S", "M"), en_expected) << c.name;
        // The language argument goes into the request, while the returned text follows the client:
        // "en" is passed here and Chinese comes back.
        EXPECT_EQ(zh->send_feedback("en", "S", "M"), zh_expected) << c.name;
    }
    // Refused feedback is not logged. The check stands before the offline call, so it says nothing
    // about that one.
    EXPECT_TRUE(lines().empty());

    // Built without a language or options, so the defaults apply and the text is English. An
    // unreachable service gives the same error as a refusal.
    auto offline = std::make_unique<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens);
    EXPECT_EQ(offline->send_feedback("en", "S", "M"), (MessageErrorResult{"", "Feedback submission failed. "}));
}

}  // namespace
}  // namespace api_link_test
