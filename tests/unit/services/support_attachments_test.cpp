/*
 * Tests the parts of a support request that carry files and settings. They cover a one-entry ZIP
 * written by hand, the removal of user names from logged paths, the header form of file names,
 * which files may be attached, and the trace text gathered from its files. They also cover the
 * attachment upload and the support manifest of request types with its local copy. Uploads and
 * fetches run against a local HttpServer whose handlers read status and body variables that the
 * test changes between calls.
 */
#include "services/support_attachments.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "services/support_manifest.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using testing::TempDir;

// Reads a little-endian 32-bit value at byte offset at, the byte order ZIP headers use for their
// numbers.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(SupportAttachments, TheArchiveHoldsOneStoredEntry) {
  // With the 11-byte name console.txt and no data, the archive is a 30 + 11 local header, a 46 +
  // 11 central entry and a 22-byte end record: 120 bytes in all. The compressed size at offset 18
  // is 0 as well.
  const auto empty = zip_single_entry("console.txt", "");
  EXPECT_EQ(empty.size(), 120u);
  EXPECT_EQ(le32(empty, 14), 0u);  // CRC-32 of nothing
  EXPECT_EQ(le32(empty, 18), 0u);

  const std::string data = "riga 1\nriga 2\n";
  const auto zip = zip_single_entry("mcp-trace.jsonl", data);
  const std::size_t m = 15;
  const std::size_t n = data.size();
  ASSERT_EQ(zip.size(), 30 + m + n + 46 + m + 22);
  // The local header holds its signature, version 20 needed to extract, flag 0x0800 for a UTF-8
  // name, and a fixed value in the date field at offset 12.
  EXPECT_EQ(le32(zip, 0), 0x04034B50u);
  EXPECT_EQ(le16(zip, 4), 20);
  EXPECT_EQ(le16(zip, 6), 0x0800);
  EXPECT_EQ(le16(zip, 12), 0x0021);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
  EXPECT_EQ(le32(zip, 14), crc);
  // The entry is stored, so its bytes follow the name unchanged.
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 30 + static_cast<long>(m)), "mcp-trace.jsonl");
  EXPECT_EQ(std::string(zip.begin() + 30 + static_cast<long>(m), zip.begin() + 30 + static_cast<long>(m + n)), data);
  const std::size_t central = 30 + m + n;
  EXPECT_EQ(le32(zip, central), 0x02014B50u);
  EXPECT_EQ(le16(zip, central + 4), 20);
  const std::size_t end = central + 46 + m;
  EXPECT_EQ(le32(zip, end), 0x06054B50u);
  // The end record gives the central directory's size, 46 + m, and its offset, which comes right
  // after the stored data.
  EXPECT_EQ(le32(zip, end + 12), 46 + m);
  EXPECT_EQ(le32(zip, end + 16), central);
}

TEST(SupportAttachments, UserNamesLeaveThePaths) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only the segment after a Users folder is replaced by the marker, in any letter case and with
  // either separator. /home paths are left as they are, and a quote, a space or a line end closes
  // the name.
  for (const Case& c : std::vector<Case>{
           {"C:\\Users\\someone\\AppData", "C:\\Users\\\xE2\x80\xA6\\AppData"},
           {"/USERS/x/y", "/USERS/\xE2\x80\xA6/y"},
           {"at c:\\users\\", "at c:\\users\\\xE2\x80\xA6"},
           {"\"/home/a\" '/Users/bob' /users/carl\nnext", "\"/home/a\" '/Users/\xE2\x80\xA6' /users/\xE2\x80\xA6\nnext"},
           {"nothing here", "nothing here"}}) {
    EXPECT_EQ(anonymize_user_paths(c.in), c.out) << c.in;
  }
  // A long log keeps its last 2 MiB, from the first line end of that tail on.
  std::string big(3 * 1024 * 1024, 'a');
  // The tail starts 2097152 bytes before the end, and its first line end is at index 10 of it. So
  // the kept text starts at index 11 and is 2097152 - 11 bytes long.
  big[big.size() - 2'097'152 + 10] = '\n';
  const std::string cut = anonymize_user_paths(big);
  EXPECT_EQ(cut.size(), 2'097'152u - 11);
}

TEST(SupportAttachments, FileNamesInTheHeaderAndAttachableFiles) {
  // A plain ASCII name passes unchanged, spaces included. Once a byte outside ASCII appears, the
  // whole name is percent-encoded, and spaces become %20 too.
  EXPECT_EQ(header_file_name("My report.pdf"), "My report.pdf");
  EXPECT_EQ(header_file_name("r\xC3\xA9sum\xC3\xA9.pdf"), "r%C3%A9sum%C3%A9.pdf");
  EXPECT_EQ(header_file_name("a b\xC3\xA9"), "a%20b%C3%A9");

  TempDir dir;
  // Makes an empty file and resizes it, so large sizes need no written content.
  auto make = [&dir](const std::string& name, std::uint64_t size) {
    const auto path = dir.path() / name;
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    return path;
  };
  // The size limit is inclusive, and the extension check ignores letter case. A missing path and a
  // folder named .pdf are both refused.
  EXPECT_TRUE(is_attachable_file(make("exact.PDF", kMaxAttachmentBytes)));
  EXPECT_FALSE(is_attachable_file(make("big.pdf", kMaxAttachmentBytes + 1)));
  EXPECT_FALSE(is_attachable_file(make("tool.exe", 10)));
  EXPECT_FALSE(is_attachable_file(dir.path() / "missing.pdf"));
  std::filesystem::create_directory(dir.path() / "folder.pdf");
  EXPECT_FALSE(is_attachable_file(dir.path() / "folder.pdf"));
}

TEST(SupportAttachments, TheTraceNeedsItsCurrentFile) {
  TempDir dir;
  dir.write("trace.1.jsonl", "old\n");
  // Only the rotated file exists, so there is no trace to send.
  EXPECT_FALSE(prepared_mcp_trace(dir.path()));
  dir.write("trace.jsonl", "{\"p\":\"C:\\\\Users\\\\x\"}\n");
  // The rotated file comes first, then the current one. The doubled backslashes stored in the file
  // come back as single ones.
  EXPECT_EQ(prepared_mcp_trace(dir.path()), "old\n{\"p\":\"C:\\Users\\x\"}\n");
  dir.write("trace.1.jsonl", "");
  dir.write("trace.jsonl", " \n");
  // Content that is only whitespace counts as no trace.
  EXPECT_FALSE(prepared_mcp_trace(dir.path()));
}

TEST(SupportAttachments, UploadsCarryTheTokenAndSucceedBelowStatus300) {
  HttpServer server;
  int status = 299;
  // The ticket id T/1 appears in the route with its slash percent-encoded.
  server.route("/api/inject/pk_3/tickets/T%2F1/attachments", [&status](const HttpRequest&) {
    HttpResponse r;
    r.status = status;
    r.body = R"({"message":"no"})";
    return r;
  });
  SupportSettings settings{server.origin(), "pk_3", "app://t", "w"};
  TicketContext context{"1", "fr", "UA", "w", "s", std::nullopt, ""};
  CreatedTicket created{"T/1", "tok", false};
  EXPECT_TRUE(upload_support_attachment(settings, context, created, "r\xC3\xA9.pdf", "%PDF-"));
  const HttpRequest seen = server.requests().back();
  EXPECT_EQ(seen.headers.at("x-upload-token"), "tok");
  EXPECT_EQ(seen.headers.at("x-filename"), "r%C3%A9.pdf");
  EXPECT_EQ(seen.headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(seen.body, "%PDF-");
  // Status 299 still counted as success. At 300 the result is a Server error whose message joins
  // the status and the body's message field.
  status = 300;
  EXPECT_EQ(upload_support_attachment(settings, context, created, "a.pdf", "x").error(),
            (SupportError{SupportErrorKind::Server, "300: no"}));
}

TEST(SupportManifest, ReadAndWrittenInTheTablesOrder) {
  // A type may be an object, whose unknown fields are ignored, or an array of id, label and icon.
  // A null icon is left out when written, and the writer puts name before types, with the fields
  // in the order id, label, icon.
  auto manifest = read_support_manifest(
      R"({"types":[{"label":"Tecnica","id":"tecnica","icon":null,"x":1},["commerciale","Vendite","cart"]],"name":"Ornel"})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(write_support_manifest(*manifest),
            R"({"name":"Ornel","types":[{"id":"tecnica","label":"Tecnica"},{"id":"commerciale","label":"Vendite","icon":"cart"}]})");
  EXPECT_EQ(read_support_manifest(R"({"name":"a","types":[{"id":"x"}]})").error(),
            "missing field `label`");
  EXPECT_EQ(read_support_manifest(R"({"name":"a","name":"b","types":[]})").error(),
            "duplicate field `name`");
}

TEST(SupportManifest, TheCopyStandsInWhenTheServiceFails) {
  HttpServer server;
  int status = 200;
  std::string body = R"({"name":"S","types":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})";
  server.route("/api/inject/pk_4/manifest", [&](const HttpRequest&) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
  });
  TempDir dir;
  SupportSettings settings{server.origin(), "pk_4", "app://t", "w"};
  auto fetched = fetch_support_manifest(settings, "1", "it", dir.path());
  ASSERT_TRUE(fetched);
  EXPECT_EQ(testing::TempDir::read(dir.path() / "support-manifest.json"),
            R"({"name":"S","types":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})");

  // A 204 reply whose body is not a manifest still yields the two types held in the saved copy.
  status = 204;
  body = "  gone ";
  auto from_copy = fetch_support_manifest(settings, "1", "it", dir.path());
  ASSERT_TRUE(from_copy);
  EXPECT_EQ(from_copy->types.size(), 2u);

  status = 200;  // a bad manifest neither replaces the copy nor is replied
  body = R"({"name":"S","types":[{"id":"a"}]})";
  EXPECT_TRUE(fetch_support_manifest(settings, "1", "it", dir.path()));
  EXPECT_NE(testing::TempDir::read(dir.path() / "support-manifest.json").find("\"b\""),
            std::string::npos);

  body = R"({"name":"S","types":[]})";  // zero types: replied and written
  EXPECT_TRUE(fetch_support_manifest(settings, "1", "it", dir.path()));
  // A 500 reply comes back as an error even though the copy is on disk.
  status = 500;
  body = "down";
  EXPECT_EQ(fetch_support_manifest(settings, "1", "it", dir.path()).error(),
            (SupportError{SupportErrorKind::Server, "500: down"}));
}

TEST(SupportManifest, AccountReplyFromThePagesAnswer) {
  struct Case {
    std::optional<std::string> answer;
    std::string reply;
  };
  // Anything but an object with signedIn set to true reads as signed out with a null email. A
  // given email is trimmed, and a missing one is null.
  for (const Case& c : std::vector<Case>{
           {std::nullopt, R"({"signedIn":false,"email":null})"},
           {"not json", R"({"signedIn":false,"email":null})"},
           {R"({"signedIn":true})", R"({"signedIn":true,"email":null})"},
           {R"({"signedIn":true,"email":"  a@b.it "})", R"({"signedIn":true,"email":"a@b.it"})"},
           {R"({"signedIn":"yes","email":"bad"})", R"({"signedIn":false,"email":null})"}}) {
    EXPECT_EQ(support_account_reply(c.answer), c.reply);
  }
}

}  // namespace
}  // namespace ornel
