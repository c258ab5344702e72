// pdf_anonymize against a script of editor replies: the order of the operations, the
// document reference switched to the OCR result, and the private OCR file, which is gone
// afterwards on every path.
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "exec_fakes.h"
#include "mcp/exec/ocr_scratch.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;
using testing::bytes_of;
using testing::ExecHarness;
using testing::RunRecord;

// The temporary folder of the process points into the test's own folder for the test.
class TempFolder {
 public:
  // Creates root/tmp and points TMPDIR at it, saving any previous value so the destructor can
  // restore it, or unset TMPDIR if there was none.
  explicit TempFolder(const fs::path& root) : m_path(root / "tmp") {
    fs::create_directories(m_path);
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    ::setenv("TMPDIR", m_path.c_str(), 1);
  }
  ~TempFolder() {
    if (m_old) {
      ::setenv("TMPDIR", m_old->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const fs::path& path() const { return m_path; }
  bool empty() const { return fs::is_empty(m_path); }

 private:
  fs::path m_path;
  std::optional<std::string> m_old;
};

// Uses lstat, so a symbolic link gives its own mode and is not followed. A path that cannot be
// read gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777u;
}

// What an operation saw of the OCR file while it ran.
struct Seen {
  std::string operation;
  std::string input;
  std::optional<fs::path> ocr_file;
  std::string content;
  unsigned folder_mode = 0;
  unsigned file_mode = 0;
};

// Hooks the fake runner so that each operation is logged with what it saw of the OCR file while it
// ran. tmp is built after h, which means TMPDIR stays redirected for as long as the Pipeline
// lives.
struct Pipeline {
  explicit Pipeline(ExecHarness& harness) : h(harness), tmp(harness.root()) {
    h.runner->on_run = [this](const RunRecord& run) {
      // "input" defaults to an empty string when the run's arguments have no such key.
      Seen seen{run.operation, run.arguments.value("input", ""), std::nullopt, "", 0, 0};
      if (const auto it = run.context.inputs.find("ocr"); it != run.context.inputs.end()) {
        seen.ocr_file = it->second;
        // The content and modes are read during the run, because the file is expected to be gone
        // once the call returns.
        if (fs::exists(it->second)) seen.content = TempDir::read(it->second);
        seen.folder_mode = mode_of(it->second.parent_path());
        seen.file_mode = mode_of(it->second);
      }
      log.push_back(seen);
      // The entry is logged before the throw, so the operation that tears the call down still
      // appears in the log.
      if (run.operation == throw_at) throw std::runtime_error("torn down");
    };
  }

  // Each entry reads as "operation:input", for example "ocr:in0".
  std::vector<std::string> operations() const {
    std::vector<std::string> names;
    for (const Seen& seen : log) names.push_back(seen.operation + ":" + seen.input);
    return names;
  }

  ExecHarness& h;
  TempFolder tmp;
  std::vector<Seen> log;
  std::string throw_at;
};

// One page is text and one is mixed, so OCR runs.
const char* const kScanned = R"({"pages": [{"kind": "text"}, {"kind": "mixed"}]})";
// The reply counts 4 entities. It has PERSON twice, an EMAIL without occurrences and an empty page
// 7, which the expected summary text folds together.
const char* const kFound = R"({"count": 4, "emptyPages": [7], "entities": [
    {"type": "PERSON", "occurrences": [1, 2, 3]}, {"type": "PHONE", "occurrences": [1]},
    {"type": "PERSON", "occurrences": [1]}, {"type": "EMAIL"}]})";

TEST(ExecAnonymize, ScannedFileFromOcrToRedaction) {
  ExecHarness h;
  Pipeline p(h);
  const std::string a = h.pdf("scan.pdf");
  const std::string out = h.path("anon.pdf");
  // Replies are queued in call order: info, ocr (with the OCR pdf), detectEntities, two
  // markEntities and applyRedaction (with the final pdf).
  h.runner->reply(Json::parse(kScanned));
  h.runner->reply(Json{{"pages", {{{"page", 2}, {"confidence", 0.7}}}}},
                  {{"pdf", bytes_of("%PDF-ocr")}});
  h.runner->reply(Json::parse(kFound));
  h.runner->reply(Json{{"summary", {{"entries", 3}}}});
  h.runner->reply(Json::parse(R"({"added": [{"text": "ACME", "occurrences": 2}],
                                  "notFound": ["Bob"], "summary": {"entries": 4}})"));
  h.runner->reply(Json::parse(R"({"entries": 4, "occurrences": 9, "pages": [1, 2]})"),
                  {{"pdf", bytes_of("%PDF-anon")}});

  const auto r = h.call("pdf_anonymize", Json{{"path", a},
                                              {"output_path", out},
                                              {"types", {"PERSON"}},
                                              {"texts", {"ACME", 7, "Bob"}},
                                              {"language", "ita+eng"}});
  ASSERT_TRUE(r) << r.error();
  // After OCR, every later operation reads input "ocr" instead of the original "in0".
  EXPECT_EQ(p.operations(), (std::vector<std::string>{"info:in0", "ocr:in0", "detectEntities:ocr",
                                                      "markEntities:ocr", "markEntities:ocr",
                                                      "applyRedaction:ocr"}));
  const auto& runs = h.runner->runs;
  // Arguments the caller did not give are passed as null.
  EXPECT_EQ(runs[1].arguments, Json::parse(R"({"input": "in0", "pages": null,
                                               "language": "ita+eng", "password": null})"));
  EXPECT_EQ(runs[2].arguments, Json::parse(R"({"input": "ocr", "types": ["PERSON"],
      "pages": null, "useModel": false, "thresholdShift": 0, "password": null})"));
  // The default threshold shift is sent as the integer 0, not as 0.0.
  EXPECT_TRUE(runs[2].arguments["thresholdShift"].is_number_integer());
  // The first marking gets the types found, sorted and without duplicates, not the "PERSON" the
  // caller asked for.
  EXPECT_EQ(runs[3].arguments["types"], Json::parse(R"(["EMAIL", "PERSON", "PHONE"])"));
  // The second marking gets the caller's texts, with the non-string 7 dropped.
  EXPECT_EQ(runs[4].arguments, Json::parse(R"({"input": "ocr", "action": "mark",
                                               "texts": ["ACME", "Bob"], "password": null})"));

  // The later operations read the OCR result from a private file of this call.
  const Seen& detect = p.log[2];
  ASSERT_TRUE(detect.ocr_file);
  EXPECT_EQ(detect.ocr_file->filename(), ocr_scratch_name());
  // The OCR file sits in a folder of its own inside the redirected TMPDIR, never directly in it.
  EXPECT_EQ(detect.ocr_file->parent_path().parent_path(), p.tmp.path());
  EXPECT_EQ(detect.content, "%PDF-ocr");
  EXPECT_EQ(detect.folder_mode, 0700u);
  EXPECT_EQ(detect.file_mode, 0600u);
  // applyRedaction still sees the same OCR bytes, so the file lives until the last operation.
  EXPECT_EQ(p.log[5].content, "%PDF-ocr");
  EXPECT_FALSE(fs::exists(*detect.ocr_file));
  EXPECT_TRUE(p.tmp.empty());

  // The summary has 9 bytes for "%PDF-anon" and a confidence of 0.7 shown as 70%. PERSON counts
  // its 2 entries with 3 + 1 = 4 occurrences. The added texts are wrapped in a sealed untrusted
  // block.
  EXPECT_EQ(ExecHarness::text(r),
            "Created " + out +
                " (9 bytes).\nOCR done on 1 scanned pages.\nPage 2: OCR confidence 70%. The "
                "recognized text may contain errors: a sharper scan (300 dpi or more) gives "
                "better results.\n4 entities found: PERSON 2 (4 occurrences), EMAIL 1 (0 "
                "occurrences), PHONE 1 (1 occurrences).\nPages 7 have no text and were not "
                "analysed.\n" +
                sealed_untrusted_block("PDF_ENTITIES", "Added as manual choices: \"ACME\" (2).") +
                "\nNot found in the document: Bob.\nAnonymized 4 entries (9 occurrences) on "
                "pages 1 and 2; the result was reopened and verified.");
  EXPECT_EQ(TempDir::read(out), "%PDF-anon");
  // The source PDF is left unchanged.
  EXPECT_EQ(TempDir::read(a), "%PDF-1.7 test");
}

// Whatever way the call ends, the OCR file and its folder must be gone, and the output file must
// exist only on success.
TEST(ExecAnonymize, TheOcrFileIsGoneOnEveryPath) {
  struct Case {
    const char* name;
    const char* fail_at;  // this operation fails with `failure`
    const char* failure;
    const char* throw_at;  // this operation tears the call down
    bool redaction_file;
    std::string text;  // the answer's start, or "ERROR: ..."
  } cases[] = {
      {"success", "", "", "", true, "Created "},
      {"failure", "detectEntities", "The editor stopped.", "", true, "ERROR: The editor stopped."},
      {"cancellation", "markEntities", "The operation was cancelled.", "", true,
       "ERROR: The operation was cancelled."},
      {"redacted file missing", "", "", "", false,
       "ERROR: The editor finished without producing the pdf file. Try again or report the "
       "problem."},
      {"torn down", "", "", "applyRedaction", true, "THROWN"},
  };
  for (const Case& c : cases) {
    ExecHarness h;
    Pipeline p(h);
    p.throw_at = c.throw_at;
    const std::string a = h.pdf("scan.pdf");
    // Queues a failure for the case's fail_at operation and the normal reply for every other
    // operation.
    const auto step = [&](const char* operation, Json reply, OutputFiles outputs = {}) {
      if (std::string_view(c.fail_at) == operation) {
        h.runner->fail(c.failure);
      } else {
        h.runner->reply(std::move(reply), std::move(outputs));
      }
    };
    step("info", Json::parse(kScanned));
    step("ocr", Json{{"pages", Json::array()}}, {{"pdf", bytes_of("%PDF-ocr")}});
    step("detectEntities", Json::parse(kFound));
    step("markEntities", Json{{"summary", {{"entries", 1}}}});
    OutputFiles redacted;
    // Without a "pdf" output, applyRedaction finishes without producing the file.
    if (c.redaction_file) redacted["pdf"] = bytes_of("%PDF-anon");
    step("applyRedaction", Json{{"entries", 1}}, redacted);

    std::string text;
    // In the "torn down" case the exception thrown by on_run leaves h.call, and its text becomes
    // "THROWN".
    try {
      text = ExecHarness::text(
          h.call("pdf_anonymize", Json{{"path", a}, {"output_path", h.path("anon.pdf")}}));
    } catch (const std::exception&) {
      text = "THROWN";
    }
    EXPECT_TRUE(text.starts_with(c.text)) << c.name << ": " << text;
    // Every case reaches detectEntities, the third run, which is the first operation that receives
    // the OCR file.
    ASSERT_GE(p.log.size(), 3u) << c.name;
    ASSERT_TRUE(p.log[2].ocr_file) << c.name;
    EXPECT_EQ(p.log[2].content, "%PDF-ocr") << c.name;
    EXPECT_FALSE(fs::exists(*p.log[2].ocr_file)) << c.name;
    EXPECT_TRUE(p.tmp.empty()) << c.name;
    EXPECT_EQ(fs::exists(h.docs / "anon.pdf"), std::string_view(c.name) == "success") << c.name;
  }
}

// A symbolic link to a victim file is placed at the scratch name directly in TMPDIR. The call must
// neither write through it nor remove it.
TEST(ExecAnonymize, APlantedFileAtTheSharedNameIsNeverTouched) {
  ExecHarness h;
  Pipeline p(h);
  const fs::path victim = h.root() / "victim.txt";
  TempDir::read(h.dir.write("victim.txt", "precious"));
  const fs::path planted = p.tmp.path() / ocr_scratch_name();
  fs::create_symlink(victim, planted);

  h.runner->reply(Json::parse(kScanned));
  h.runner->reply(Json{{"pages", Json::array()}}, {{"pdf", bytes_of("%PDF-ocr")}});
  // The run after OCR (detectEntities) fails, so the call ends early with the link still in place.
  h.runner->fail("stop here");
  EXPECT_EQ(ExecHarness::text(h.call(
                "pdf_anonymize", Json{{"path", h.pdf("s.pdf")}, {"output_path", h.path("o.pdf")}})),
            "ERROR: stop here");
  EXPECT_EQ(TempDir::read(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(planted));
  // The OCR file went into a folder of its own, not onto the planted name.
  EXPECT_NE(p.log[2].ocr_file->parent_path(), p.tmp.path());
}

// Two scratches in one directory get separate folders but the same file name. Leaving the scope
// removes both, and a root that does not exist makes keep fail.
TEST(ExecAnonymize, ScratchFilesAreNotShared) {
  TempDir dir;
  const std::uint8_t one[] = {'1'};
  std::optional<fs::path> first_path;
  {
    OcrScratch first(dir.path());
    OcrScratch second(dir.path());
    auto a = first.keep(one);
    auto b = second.keep(one);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->parent_path(), b->parent_path());
    EXPECT_EQ(a->filename(), b->filename());
    // A second keep on the same scratch fails, and the first content stays.
    EXPECT_FALSE(first.keep(one));  // a kept file is never replaced
    EXPECT_EQ(TempDir::read(*a), "1");
    first_path = *a;
  }
  EXPECT_FALSE(fs::exists(*first_path));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  OcrScratch missing(dir.path() / "none");
  EXPECT_FALSE(missing.keep(one));
}

// With path "current" the work runs in the editor window. No OCR file is made and the input stays
// "current" throughout, while the "dropped" pdf output is not written anywhere.
TEST(ExecAnonymize, InAWindowTheOcrStaysInTheWindow) {
  ExecHarness h;
  Pipeline p(h);
  const Json report{{"saved", true}};
  h.live->answer(Json{{"label", "editor-1"}, {"name", "Scan.pdf"}});
  h.runner->reply(Json{{"pages", {{{"kind", "scanned"}}}}}, {}, report);
  h.runner->reply(Json{{"pages", {1}}, {"notice", "Done slowly."}}, {{"pdf", bytes_of("x")}},
                  report);
  h.runner->reply(Json{{"count", 1}, {"entities", {{{"type", "IBAN"}}}}}, {}, report);
  h.runner->reply(Json{{"summary", {{"entries", 1}}}}, {}, report);
  h.runner->reply(Json{{"entries", 1}, {"occurrences", 1}, {"pages", {1}}},
                  {{"pdf", bytes_of("dropped")}}, report);
  const auto r = h.call("pdf_anonymize", Json{{"path", "current"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(p.operations(),
            (std::vector<std::string>{"info:current", "ocr:current", "detectEntities:current",
                                      "markEntities:current", "applyRedaction:current"}));
  EXPECT_FALSE(p.log[2].ocr_file);
  EXPECT_TRUE(p.tmp.empty());
  EXPECT_EQ(ExecHarness::text(r),
            "Done in the Ornel window and saved to Scan.pdf.\nOCR done on 1 scanned pages.\nDone "
            "slowly.\n1 entities found: IBAN 1 (0 occurrences).\nAnonymized 1 entries (1 "
            "occurrences) on pages 1; the result was reopened and verified.");
  // The structured content names the window's document.
  EXPECT_EQ(r->structured_content->at("document"), "Scan.pdf");
}

TEST(ExecAnonymize, NothingToAnonymize) {
  ExecHarness h;
  Pipeline p(h);
  const std::string a = h.pdf("a.pdf");
  const std::string out = h.path("o.pdf");
  // The language is checked before any operation runs; "ita+" ends with an empty part.
  EXPECT_EQ(ExecHarness::text(h.call(
                "pdf_anonymize",
                Json{{"path", a}, {"output_path", out}, {"ocr", false}, {"language", "ita+"}})),
            "ERROR: Unknown OCR language \"ita+\": use ita, eng, deu, fra, spa, por joined by +.");
  EXPECT_EQ(ExecHarness::text(h.call("pdf_anonymize", Json{{"path", a}})),
            "ERROR: Missing argument \"output_path\".");
  // Neither argument error started an operation.
  EXPECT_TRUE(h.runner->runs.empty());

  // Each case ends with nothing marked. With "ocr": "no" the info step still runs, but false skips
  // it. In the last case an entity without a type and the bare 5 both count as "?", which gives "?
  // 2 (1 occurrences)".
  struct Case {
    Json args;
    std::vector<const char*> replies;
    std::string operations;
    std::string text;
    std::uint64_t found;
  } cases[] = {
      // No page needs OCR, nothing found, no texts: no marking runs.
      {Json{{"ocr", "no"}},
       {R"({"pages": [{"kind": "text"}]})", R"({"count": 0})"},
       "info:in0 detectEntities:in0",
       "No sensitive data found with the rules (use_model: true adds names and free text).",
       0},
      {Json{{"ocr", false}, {"use_model", true}},
       {R"({"count": 0, "model": true})"},
       "detectEntities:in0",
       "No sensitive data found with the rules and the local AI model.",
       0},
      // Entities found, but the marking leaves nothing marked.
      {Json{{"ocr", false}},
       {R"({"count": 2, "entities": [{"type": "B"}, {"type": "A"}]})",
        R"({"summary": {"entries": 0}})"},
       "detectEntities:in0 markEntities:in0",
       "2 entities found: A 1 (0 occurrences), B 1 (0 "
       "occurrences).",
       2},
      {Json{{"ocr", false}, {"texts", {"x"}}},
       {R"({"count": 1, "entities": [{"occurrences": [1]}, 5]})", R"({})"},
       "detectEntities:in0 markEntities:in0",
       "1 entities found: ? 2 (1 occurrences).",
       1},
  };
  // Runs and the log are cleared, so each case sees only its own operations.
  for (const Case& c : cases) {
    h.runner->runs.clear();
    p.log.clear();
    for (const char* reply : c.replies) h.runner->reply(Json::parse(reply));
    Json args = c.args;
    args["path"] = a;
    args["output_path"] = out;
    const auto r = h.call("pdf_anonymize", args);
    ASSERT_TRUE(r) << r.error();
    std::string operations;
    for (const std::string& op : p.operations()) operations += (operations.empty() ? "" : " ") + op;
    EXPECT_EQ(operations, c.operations) << c.args;
    EXPECT_EQ(ExecHarness::text(r),
              c.text +
                  "\nNothing to anonymize: no file was produced and the document is "
                  "unchanged.");
    // "found" repeats the reply's "count", not the number of entity entries: 1 in the last case,
    // although it lists two.
    EXPECT_EQ(r->structured_content, (Json{{"anonymized", false}, {"found", c.found}}));
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace ornel::mcp
