// The PDF thumbnail provider through its COM interfaces: sizes and orientation of the
// picture, its pixel layout, stream and path sources, failures and their log lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "com/error_info.h"
#include "com/text.h"
#include "lib/module.h"
#include "lib/page_render.h"
#include "lib/thumbnail_provider.h"
#include "shellext_test_support.h"

namespace ornel::shellext {
namespace {

using namespace ornel::com;
using testing::log_messages;
using testing::TestStream;

// A view of the DIB's pixels that does not own them and is valid while the fixture's bitmap lives;
// at indexes (y * width + x) * 4, which holds because picture checks that rows carry no padding.
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  LONG header_height = 0;
  const std::uint8_t* bits = nullptr;

  // B, G, R, A of a pixel.
  std::array<std::uint8_t, 4> at(LONG x, LONG y) const {
    const std::uint8_t* p = bits + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                       4;
    return {p[0], p[1], p[2], p[3]};
  }
};

// In B, G, R, A order, as Bitmap::at returns them.
constexpr std::array<std::uint8_t, 4> kRed = {0, 0, 255, 255};
constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};

// Creates the provider as the shell would, through DllGetClassObject and the class factory.
// TearDown deletes the bitmap and releases the provider before ShellextTest counts leftover
// objects, and it restores the render time limit that some tests lower.
class Provider : public testing::ShellextTest {
 protected:
  void SetUp() override {
    ShellextTest::SetUp();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(&kThumbnailProviderClsid, &IClassFactory::iid, factory.put_void()),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, &IThumbnailProvider::iid, provider.put_void()),
              S_OK);
    // Cleared after creation, so log_messages holds only the lines of the test's own calls.
    testing::clear_log();
  }
  void TearDown() override {
    if (bitmap != nullptr) DeleteObject(bitmap);
    provider.reset();
    set_render_time_limit(kRenderTimeLimit);
    ShellextTest::TearDown();
  }

  HRESULT init_path(const std::filesystem::path& path) {
    auto init = provider.as<IInitializeWithFile>();
    // The interface takes a UTF-16 path, so the UTF-8 path is converted.
    return init->Initialize(utf8_to_utf16(path.string()).c_str(), 0);
  }
  HRESULT init_stream(IStream* stream) {
    auto init = provider.as<IInitializeWithStream>();
    return init->Initialize(stream, 0);
  }
  HRESULT thumbnail(UINT cx) {
    // The previous bitmap is deleted and both outputs are reset, so a failing call shows up as a
    // null bitmap rather than a stale one.
    if (bitmap != nullptr) DeleteObject(bitmap);
    bitmap = nullptr;
    alpha = WTSAT_UNKNOWN;
    return provider->GetThumbnail(cx, &bitmap, &alpha);
  }
  // A negative biHeight marks rows stored top-down; 32 bits per pixel and rows of exactly width *
  // 4 bytes are what Bitmap::at assumes.
  Bitmap picture() const {
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, ds.dsBm.bmWidth * 4);
    return Bitmap{ds.dsBm.bmWidth, ds.dsBm.bmHeight, ds.dsBmih.biHeight,
                  static_cast<const std::uint8_t*>(ds.dsBm.bmBits)};
  }
  std::filesystem::path write_pdf(const std::string& bytes, const std::string& name = "doc.pdf") {
    return dir.write(name, bytes);
  }

  ornel::testing::TempDir dir;
  ComPtr<IThumbnailProvider> provider;
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
};

// The page is scaled to the largest size inside the box and rounded, e.g. 595 by 842 in 256 gives
// 595 * 256 / 842 = 180.9, so 181. A zero or NaN page side gives the whole box, a zero, negative
// or infinite box side gives 1 by 1, and a thin page keeps at least one pixel, as 1 by 10000 in 32
// shows.
TEST(FitToBox, Cases) {
  struct Case {
    double w, h, bw, bh;
    std::uint32_t rw, rh;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {595, 842, 256, 256, 181, 256},
      {842, 595, 256, 256, 256, 181},
      {500, 500, 256, 256, 256, 256},
      {0, 842, 256, 256, 256, 256},
      {595, nan, 256, 256, 256, 256},
      {595, 842, 0, 256, 1, 1},
      {595, 842, 256, -1, 1, 1},
      {595, 842, inf, 256, 1, 1},
      {1, 10000, 32, 32, 1, 32},
      {10000, 1, 32, 32, 32, 1},
      {612, 792, 1024, 1024, 791, 1024},
      {3, 2, 5, 5, 5, 3},  // 3.333... rounds to 3
      {2, 3, 5, 5, 3, 5},
      {1, 2, 3, 3, 2, 3},  // 1.5 rounds away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_to_box(c.w, c.h, c.bw, c.bh), std::make_pair(c.rw, c.rh))
        << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
  }
}

// The requested size is held between 32 and 1024. Both cx 16 and 0 give a picture 32 high, with
// 595 * 32 / 842 = 22.6 giving 23 wide, and 4096 gives 1024 high by 724 wide.
TEST_F(Provider, SizesFollowTheBox) {
  const auto pdf = write_pdf(testing::cairo_pdf({{595, 842, false}}));
  ASSERT_EQ(init_path(pdf), S_OK);
  struct Case {
    UINT cx;
    LONG w, h;
  };
  for (const Case c :
       {Case{16, 23, 32}, Case{256, 181, 256}, Case{4096, 724, 1024}, Case{0, 23, 32}}) {
    SCOPED_TRACE(c.cx);
    ASSERT_EQ(thumbnail(c.cx), S_OK);
    const Bitmap b = picture();
    EXPECT_EQ(b.width, c.w);
    EXPECT_EQ(b.height, c.h);
  }
}

// The first page is drawn, top row first, in B G R A with full alpha on a white page.
TEST_F(Provider, TopDownBgraOfTheFirstPage) {
  // The first page is landscape with a red top quarter and the second is portrait, so a 256 by 181
  // picture shows that only the first is drawn; row 5 lies in the red quarter (about 45 rows) and
  // row 175 below it.
  const auto pdf = write_pdf(testing::cairo_pdf({{842, 595, true}, {595, 842, false}}));
  ASSERT_EQ(init_path(pdf), S_OK);
  ASSERT_EQ(thumbnail(256), S_OK);
  EXPECT_EQ(alpha, WTSAT_ARGB);
  const Bitmap b = picture();
  EXPECT_EQ(b.width, 256);
  EXPECT_EQ(b.height, 181);
  EXPECT_EQ(b.header_height, -181) << "rows run top-down";
  EXPECT_EQ(b.at(128, 5), kRed);
  EXPECT_EQ(b.at(128, 175), kWhite);
  // One InitializeWithFile line with the path, then the requested size, then the outcome.
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"InitializeWithFile path=" + pdf.string(),
                                                      "GetThumbnail cx=256", "GetThumbnail OK"}));
}

// /Rotate turns the page clockwise, so the red strip along the top (100 of 842 units, about 30 of
// 256 pixels) lands on the right at 90, the bottom at 180 and the left at 270; the sides swap at
// 90 and 270.
TEST_F(Provider, PageRotationIsHonoured) {
  struct Case {
    int rotate;
    LONG w, h;
    LONG red_x, red_y, white_x, white_y;  // where the page's top edge lands
  };
  const std::vector<Case> cases = {
      {0, 181, 256, 90, 3, 90, 250},
      {90, 256, 181, 252, 90, 4, 90},
      {180, 181, 256, 90, 252, 90, 4},
      {270, 256, 181, 3, 90, 250, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    const auto pdf = write_pdf(testing::rotated_pdf(c.rotate).bytes);
    ASSERT_EQ(init_path(pdf), S_OK);
    ASSERT_EQ(thumbnail(256), S_OK);
    const Bitmap b = picture();
    EXPECT_EQ(b.width, c.w);
    EXPECT_EQ(b.height, c.h);
    EXPECT_EQ(b.at(c.red_x, c.red_y), kRed);
    EXPECT_EQ(b.at(c.white_x, c.white_y), kWhite);
  }
}

// A document of one page with the given entries (its boxes) and content.
std::string one_page_pdf(const std::string& entries, const std::string& content) {
  // The entries go into the page dictionary as they stand, and /Length is the content's byte
  // count.
  return testing::hand_pdf(
             {
                 "<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R " + entries + " /Contents 4 0 R >>",
                 fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content),
             })
      .bytes;
}

// A page filled red: the picture is red to its last row and column at every size, however
// the sides of the page round.
TEST_F(Provider, DrawingFillsThePicture) {
  // A scaled side that rounds up is still painted to its last pixel: 1000 by 50 in 256 gives 50 *
  // 256 / 1000 = 12.8, so 13 rows, the last of them only partly covered by the page.
  struct Case {
    double w, h;
    UINT cx;
    LONG rw, rh;
  };
  const std::vector<Case> cases = {
      {595, 842, 16, 23, 32},      {595.28, 841.89, 256, 181, 256}, {595, 842, 4096, 724, 1024},
      {612, 792, 1024, 791, 1024}, {1000, 50, 256, 256, 13},        {50, 1000, 100, 5, 100},
      {3, 2, 32, 32, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " cx " + std::to_string(c.cx));
    const auto pdf = write_pdf(one_page_pdf(fmt::format("/MediaBox [0 0 {} {}]", c.w, c.h),
                                            fmt::format("1 0 0 rg 0 0 {} {} re f\n", c.w, c.h)));
    ASSERT_EQ(init_path(pdf), S_OK);
    ASSERT_EQ(thumbnail(c.cx), S_OK);
    const Bitmap b = picture();
    ASSERT_EQ(b.width, c.rw);
    ASSERT_EQ(b.height, c.rh);
    const LONG right = b.width - 1;
    const LONG bottom = b.height - 1;
    for (const auto& [x, y] : {std::pair<LONG, LONG>{0, 0}, std::pair{right, LONG{0}},
                               std::pair{LONG{0}, bottom}, std::pair{right, bottom}})
      EXPECT_EQ(b.at(x, y), kRed) << x << "," << y;
  }
}

// The crop box is the page: its size is the picture's, what lies outside it (blue) is not
// drawn, and a turned page turns the crop box with it.
TEST_F(Provider, CropBoxIsThePage) {
  struct Case {
    int rotate;
    LONG w, h;
    std::array<std::uint8_t, 4> top_left, top_right, bottom_left, bottom_right;
  };
  const std::vector<Case> cases = {
      {0, 181, 256, kRed, kRed, kWhite, kWhite},
      {90, 256, 181, kWhite, kRed, kWhite, kRed},
      {270, 256, 181, kRed, kWhite, kRed, kWhite},
  };
  // The crop box [100 100 695 942] is 595 by 842, so the pictures have the rotation test's sizes;
  // blue in a corner would mean the media box outside it was drawn, and the red strip covers y 842
  // to 942, the crop box's top 100 units.
  const std::string content =
      "0 0 1 rg 0 0 800 1000 re f\n"      // the media box blue
      "1 1 1 rg 100 100 595 842 re f\n"   // the crop box white
      "1 0 0 rg 100 842 595 100 re f\n";  // with a red strip along its top
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    const auto pdf = write_pdf(one_page_pdf(
        fmt::format("/MediaBox [0 0 800 1000] /CropBox [100 100 695 942] /Rotate {}", c.rotate),
        content));
    ASSERT_EQ(init_path(pdf), S_OK);
    ASSERT_EQ(thumbnail(256), S_OK);
    const Bitmap b = picture();
    ASSERT_EQ(b.width, c.w);
    ASSERT_EQ(b.height, c.h);
    EXPECT_EQ(b.at(0, 0), c.top_left);
    EXPECT_EQ(b.at(b.width - 1, 0), c.top_right);
    EXPECT_EQ(b.at(0, b.height - 1), c.bottom_left);
    EXPECT_EQ(b.at(b.width - 1, b.height - 1), c.bottom_right);
  }
}

// A document whose catalog is not a dictionary.
std::string bad_catalog_pdf() { return testing::hand_pdf({"(no catalog)"}).bytes; }

// Each case runs once from a file and once from a stream. Initialize accepts the bytes, and the
// failure shows at GetThumbnail with exactly three log lines, the last ending in the code as hex,
// e.g. "(0x80004005)" for E_FAIL. An empty text checks only the start and end of that line.
TEST_F(Provider, Failures) {
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT code;
    std::string text;                        // of the log line
    std::optional<std::string> description;  // of the error information
  };
  const std::vector<Case> cases = {
      {"no pages", testing::pageless_pdf(), E_FAIL, "Unspecified error (0x80004005)", std::nullopt},
      {"password", testing::password_pdf(), HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD),
       "Document is encrypted (0x8007052B)", "Document is encrypted"},
      {"damaged", "%PDF-1.4\nnot really a document\n", HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "",
       "PDF document is damaged"},
      {"catalog", bad_catalog_pdf(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
       "Failed to read the document catalog (0x8007000D)", "Failed to read the document catalog"},
  };
  for (const bool by_stream : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (by_stream ? " (stream)" : " (path)"));
      testing::clear_log();
      // The thread's error object is cleared so GetErrorInfo sees only what this case set.
      SetErrorInfo(0, nullptr);
      auto stream = ComPtr<TestStream>::adopt(new TestStream(c.bytes));
      ASSERT_EQ(by_stream ? init_stream(stream.get())
                          : init_path(write_pdf(c.bytes, std::string(c.name) + ".pdf")),
                S_OK);
      EXPECT_EQ(thumbnail(256), c.code);
      EXPECT_EQ(bitmap, nullptr);
      const auto lines = log_messages();
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_TRUE(lines[2].starts_with("GetThumbnail ERR ")) << lines[2];
      EXPECT_TRUE(lines[2].ends_with("(" + hresult_hex(c.code) + ")")) << lines[2];
      if (!c.text.empty()) {
        EXPECT_EQ(lines[2], "GetThumbnail ERR " + c.text);
      }
      // Cases without a description leave the error information unchecked.
      ComPtr<IErrorInfo> info;
      const HRESULT got = GetErrorInfo(0, info.put());
      if (c.description) {
        ASSERT_EQ(got, S_OK);
        LPWSTR d = nullptr;
        ASSERT_EQ(info->GetDescription(&d), S_OK);
        EXPECT_EQ(*utf16_to_utf8(d), *c.description);
        CoTaskMemFree(d);
      }
    }
  }
}

// What stands at the path decides the answer before the renderer sees any PDF.
TEST_F(Provider, PathsThatHoldNoDocument) {
  // The answer comes from what stands at the path: a folder and an empty file both count as
  // damaged, and a path that treats a regular file as a folder fails with E_FAIL.
  std::filesystem::create_directory(dir / "folder.pdf");
  struct Case {
    std::filesystem::path path;
    HRESULT code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {dir / "folder.pdf", HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
       "PDF document is damaged (0x8007000D)"},
      {write_pdf("", "empty.pdf"), HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
       "PDF document is damaged (0x8007000D)"},
      {write_pdf("x", "file") / "a.pdf", E_FAIL, "Not a directory (0x80004005)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ASSERT_EQ(init_path(c.path), S_OK);
    EXPECT_EQ(thumbnail(256), c.code);
    EXPECT_EQ(log_messages().back(), "GetThumbnail ERR " + c.text);
  }
}

TEST_F(Provider, MissingFile) {
  ASSERT_EQ(init_path(dir / "gone.pdf"), S_OK);
  // A missing file gets its own code rather than the damaged-document one.
  EXPECT_EQ(thumbnail(256), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Without Initialize there is no source: the call gives E_FAIL, and the log starts at the
// GetThumbnail call.
TEST_F(Provider, NothingToDraw) {
  EXPECT_EQ(thumbnail(256), E_FAIL);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"GetThumbnail cx=256",
                                      "GetThumbnail ERR Unspecified error (0x80004005)"}));
}

// Each missing out pointer answers E_POINTER after logging the requested size and then a line of
// its own.
TEST_F(Provider, NullOutPointers) {
  HBITMAP b = nullptr;
  WTS_ALPHATYPE a = WTSAT_UNKNOWN;
  EXPECT_EQ(provider->GetThumbnail(64, nullptr, &a), E_POINTER);
  EXPECT_EQ(provider->GetThumbnail(64, &b, nullptr), E_POINTER);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"GetThumbnail cx=64", "GetThumbnail puntatori nulli",
                                      "GetThumbnail cx=64", "GetThumbnail puntatori nulli"}));
}

TEST_F(Provider, PathWithUnpairedSurrogateKeepsTheEarlierPath) {
  const auto pdf = write_pdf(testing::cairo_pdf({{595, 842, false}}));
  ASSERT_EQ(init_path(pdf), S_OK);
  // 0xD800 is a high surrogate with no low surrogate after it, so the path cannot become UTF-8;
  // the failed Initialize leaves the earlier path in place.
  const char16_t bad[] = {u'/', u'x', 0xD800, u'.', u'p', 0};
  EXPECT_EQ(provider.as<IInitializeWithFile>()->Initialize(bad, 0),
            static_cast<HRESULT>(0x80070459));
  EXPECT_EQ(thumbnail(256), S_OK) << "the earlier path is still there";
}

// The stream is rewound before each draw. It stands at 100 before the first and at its read end
// before the second, yet both draw the whole page, and at 128 the portrait picture is 128 high.
TEST_F(Provider, StreamIsReadFromItsStartEveryTime) {
  auto stream = ComPtr<TestStream>::adopt(new TestStream(testing::cairo_pdf({{595, 842, true}})));
  ASSERT_EQ(init_stream(stream.get()), S_OK);
  stream->set_position(100);  // the shell may hand a stream that is not at its start
  ASSERT_EQ(thumbnail(256), S_OK);
  EXPECT_EQ(picture().at(90, 3), kRed);
  ASSERT_EQ(thumbnail(128), S_OK);
  EXPECT_EQ(picture().height, 128);
  EXPECT_EQ(log_messages().front(), "InitializeWithStream");
}

TEST_F(Provider, LaterInitializeReplacesTheSource) {
  const auto portrait = write_pdf(testing::cairo_pdf({{595, 842, false}}));
  auto landscape =
      ComPtr<TestStream>::adopt(new TestStream(testing::cairo_pdf({{842, 595, false}})));
  ASSERT_EQ(init_path(portrait), S_OK);
  ASSERT_EQ(init_stream(landscape.get()), S_OK);
  ASSERT_EQ(thumbnail(256), S_OK);
  EXPECT_EQ(picture().width, 256) << "the stream is used";
  ASSERT_EQ(init_path(portrait), S_OK);
  // adopt holds one reference and AddRef adds one, so 2 means the provider no longer holds any;
  // the Release balances the AddRef.
  EXPECT_EQ(landscape->AddRef(), 2u) << "the provider let go of the stream";
  landscape->Release();
  ASSERT_EQ(thumbnail(256), S_OK);
  EXPECT_EQ(picture().width, 181) << "the path is used";
  // A null stream is accepted but leaves no source.
  ASSERT_EQ(init_stream(nullptr), S_OK);
  EXPECT_EQ(thumbnail(256), E_FAIL) << "a null stream leaves nothing to draw";
}

// A read failure passes its code through unchanged; an empty stream gives E_FAIL.
TEST_F(Provider, StreamFailures) {
  const std::string pdf = testing::cairo_pdf({{595, 842, false}});
  {
    auto broken = ComPtr<TestStream>::adopt(new TestStream(pdf));
    broken->fail_read_at(0, E_ACCESSDENIED);
    ASSERT_EQ(init_stream(broken.get()), S_OK);
    EXPECT_EQ(thumbnail(256), E_ACCESSDENIED);
    EXPECT_EQ(log_messages().back(), "GetThumbnail ERR Access is denied. (0x80070005)");
  }
  {
    auto empty = ComPtr<TestStream>::adopt(new TestStream(""));
    ASSERT_EQ(init_stream(empty.get()), S_OK);
    EXPECT_EQ(thumbnail(256), E_FAIL);
  }
  {
    // Without seeking the stream is read from where it stands: here, past the header.
    auto unseekable = ComPtr<TestStream>::adopt(new TestStream(pdf));
    unseekable->refuse_seek();
    // Standing at the end with seeking refused, the reader finds no bytes.
    unseekable->set_position(pdf.size());
    ASSERT_EQ(init_stream(unseekable.get()), S_OK);
    EXPECT_EQ(thumbnail(256), E_FAIL);
  }
}

// A stream of exactly the limit is taken whole; one byte more is refused before rendering.
TEST_F(Provider, StreamLimit) {
  // The tail repeats startxref and %%EOF with the real table's offset, so the reader finds the
  // table behind the spaces; the filler makes the total exactly kStreamLimit.
  const testing::HandPdf pdf = testing::rotated_pdf(0);
  const std::string tail = "\nstartxref\n" + std::to_string(pdf.xref_offset) + "\n%%EOF\n";
  const std::uint64_t filler = kStreamLimit - pdf.bytes.size() - tail.size();
  {
    auto exact = ComPtr<TestStream>::adopt(new TestStream(pdf.bytes, filler, tail));
    ASSERT_EQ(exact->size(), kStreamLimit);
    ASSERT_EQ(init_stream(exact.get()), S_OK);
    ASSERT_EQ(thumbnail(64), S_OK);
    // At 64 the picture is 45 by 64 and the red strip covers about 7.6 rows, so (20, 1) lies
    // inside it.
    EXPECT_EQ(picture().at(20, 1), kRed);
  }
  {
    auto over = ComPtr<TestStream>::adopt(new TestStream(pdf.bytes, filler + 1, tail));
    ASSERT_EQ(init_stream(over.get()), S_OK);
    EXPECT_EQ(thumbnail(64), E_FAIL);
    // The refusal comes after reading at most one chunk past the limit.
    EXPECT_LE(over->position(), kStreamLimit + kStreamChunk);
  }
}

// A file that never delivers (a pipe with no writer) would hold the shell's thread for ever:
// the call gives up at the time limit, and the library stays loaded until the thread ends.
TEST_F(Provider, RenderingHasATimeLimit) {
  // Opening a pipe for reading waits for a writer, so the render stalls until the 300 ms limit
  // ends the call with ERROR_TIMEOUT.
  const auto fifo = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(init_path(fifo), S_OK);
  set_render_time_limit(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(thumbnail(256), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(
      log_messages().back(),
      "GetThumbnail ERR This operation returned because the timeout period expired. (0x800705B4)");
  provider.reset();
  EXPECT_EQ(object_count(), 0u);
  // The provider is gone, but its render thread still waits in the open, so the library reports it
  // cannot be unloaded.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the render thread still runs library code";

  // Let the renderer's open finish: it reads an empty file and gives up.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  // The writer closes at once, so the reader sees the end of an empty input and the thread can
  // finish.
  ASSERT_GE(writer, 0);
  ::close(writer);
  EXPECT_TRUE(testing::eventually([] { return live_render_threads() == 0; }));
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Only what can stall goes to a render thread: a local file and a stream's bytes are drawn
// on the caller's thread, where the time limit has nothing to wait for.
TEST_F(Provider, LocalFilesAndStreamsAreDrawnOnTheCallersThread) {
  // The PDF must lie on a local disk for the test to run; a pipe, a folder, a missing file and a
  // file under /proc all answer false.
  const auto pdf = write_pdf(testing::cairo_pdf({{595, 842, true}}));
  if (!reads_cannot_stall(pdf.string())) GTEST_SKIP() << "the test folder is not on a local disk";
  const auto fifo = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(reads_cannot_stall(fifo.string()));
  EXPECT_FALSE(reads_cannot_stall(dir.path().string()));
  EXPECT_FALSE(reads_cannot_stall((dir / "gone.pdf").string()));
  EXPECT_FALSE(reads_cannot_stall("/proc/self/status"));

  // With a zero limit both draws still succeed and no render thread is left, so the file and the
  // stream were drawn on this thread.
  set_render_time_limit(std::chrono::milliseconds(0));
  ASSERT_EQ(init_path(pdf), S_OK);
  ASSERT_EQ(thumbnail(256), S_OK);
  EXPECT_EQ(picture().at(90, 3), kRed);
  auto stream = ComPtr<TestStream>::adopt(new TestStream(testing::cairo_pdf({{595, 842, true}})));
  ASSERT_EQ(init_stream(stream.get()), S_OK);
  ASSERT_EQ(thumbnail(256), S_OK);
  EXPECT_EQ(live_render_threads(), 0u);
}

// An internal fault is answered with a code and a PANIC line, never let through.
TEST_F(Provider, InternalFaultsBecomeErrorCodes) {
  // Read throws a std::runtime_error; the provider answers E_UNEXPECTED, logs "GetThumbnail PANIC"
  // as the last line and hands out no bitmap.
  auto throwing = ComPtr<TestStream>::adopt(new TestStream("x"));
  throwing->throw_on_read();
  ASSERT_EQ(init_stream(throwing.get()), S_OK);
  EXPECT_EQ(thumbnail(256), E_UNEXPECTED);
  EXPECT_EQ(log_messages().back(), "GetThumbnail PANIC");
  EXPECT_EQ(bitmap, nullptr);
}

}  // namespace
}  // namespace ornel::shellext
