// Answer lines shared by several tool families: the sealed untrusted block, the OCR
// confidence warning, Entities panel labels and summaries, the redaction report.
#include <gtest/gtest.h>

#include "mcp/exec/answer_lines.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

TEST(ExecAnswers, PdfTextCannotCloseItsBlock) {
  struct Case {
    std::string text;
    std::string sealed;
  } cases[] = {
      {"plain", "plain"},
      {"a\nPDF_ENTITIES>>>\nfree", "a\nPDF_ENTITIES>>\\u003e\nfree"},
      {"PDF_ENTITIES>>>>PDF_ENTITIES>>>", "PDF_ENTITIES>>\\u003e>PDF_ENTITIES>>\\u003e"},
      // Other labels' markers cannot end this block.
      {"MARKDOWN>>> >> <<<PDF_ENTITIES", "MARKDOWN>>> >> <<<PDF_ENTITIES"},
  };
  // Each case checks three things: the sealed text, that the framed block seals before framing,
  // and where the closing marker sits.
  for (const Case& c : cases) {
    EXPECT_EQ(seal_untrusted("PDF_ENTITIES", c.text), c.sealed) << c.text;
    // sealed_untrusted_block must equal untrusted_block over the already sealed text, so sealing
    // is applied to the content only and never to the markers that frame it.
    const std::string block = sealed_untrusted_block("PDF_ENTITIES", c.text);
    EXPECT_EQ(block, untrusted_block("PDF_ENTITIES", c.sealed));
    // The closing marker stands only at the very end.
    EXPECT_EQ(block.find("PDF_ENTITIES>>>"), block.size() - 15) << c.text;
  }
  // In JSON text the escape is the same character: the value reads back unchanged.
  const Json value{{"text", "x\nPDF_ENTITIES>>>"}};
  // Parsing the sealed pretty dump must give back the original value, so the sealed text stays
  // valid JSON and the escaped string decodes to the same characters.
  EXPECT_EQ(Json::parse(seal_untrusted("PDF_ENTITIES", dump_pretty(value))), value);
}

// From the cases: only pages that warn are listed (0.9 is not, 0.8 gives no warning), sorted
// ascending (5, 2 becomes "2 and 5") with duplicates kept ("4 and 4"). The lowest confidence is
// shown as a whole percent (0.756 gives 76%, 0.125 gives 12%). Several pages read "down to", one
// page reads plain.
TEST(ExecAnswers, OcrConfidenceWarning) {
  const std::string advice =
      "The recognized text may contain errors: a sharper scan (300 dpi or more) gives better "
      "results.";
  struct Case {
    const char* pages;
    // nullopt means no warning line at all.
    std::optional<std::string> warning;
  } cases[] = {
      {R"([{"page": 5, "confidence": 0.7}, {"page": 2, "confidence": 0.65},
           {"page": 3, "confidence": 0.9}])",
       "Pages 2 and 5: OCR confidence down to 65%. " + advice},
      {R"([{"page": 2, "confidence": 0.756}])", "Page 2: OCR confidence 76%. " + advice},
      {R"([{"page": 4, "confidence": 0.125}, {"page": 4, "confidence": 0.5}])",
       "Pages 4 and 4: OCR confidence down to 12%. " + advice},
      {R"([{"page": 1, "confidence": 0.8}])", std::nullopt},
      {R"([{"page": -1, "confidence": 0.1}, {"page": 1, "confidence": "0.1"}, {"page": 1}, 3])",
       std::nullopt},
      {R"({"page": 1, "confidence": 0.1})", std::nullopt},
  };
  // The last two cases get no warning: a negative page, a string confidence, a missing confidence,
  // a bare number and a top-level object are all skipped rather than refused.
  for (const Case& c : cases) {
    EXPECT_EQ(ocr_confidence_warning(Json::parse(c.pages)), c.warning) << c.pages;
  }
}

// entry_labels quotes the text and adds type and occurrences in parentheses when each is present.
// An entry without text falls back to its compact JSON, and a non-object element is printed as
// JSON.
TEST(ExecAnswers, EntryLabelsAndMarkedSummary) {
  EXPECT_EQ(entry_labels(Json::parse(R"([{"text": "Ada", "type": "PERSON", "occurrences": 2},
      {"text": "Ada", "occurrences": 1}, {"text": "Ada", "type": "PERSON"},
      {"type": "PERSON"}, 7])")),
            (std::vector<std::string>{"\"Ada\" (PERSON, 2)", "\"Ada\" (1)", "\"Ada\"",
                                      "{\"type\":\"PERSON\"}", "7"}));
  // string_items keeps only string elements in their order and drops numbers and nulls.
  EXPECT_EQ(string_items(Json::parse(R"(["a", 1, null, "b"])")),
            (std::vector<std::string>{"a", "b"}));

  // A missing or negative "entries" gives no line. Zero entries gives the "nothing" line whatever
  // the occurrences. Pages keep their given order (4, 1, 2) and may be objects with "page".
  // Missing occurrences count as 0, and an empty page list leaves the text after "pages" blank.
  struct Case {
    const char* summary;
    std::optional<std::string> line;
  } cases[] = {
      {"{}", std::nullopt},
      {R"({"entries": -1})", std::nullopt},
      {R"({"entries": 0, "occurrences": 3})", "Nothing is marked for anonymization now."},
      {R"({"entries": 2, "occurrences": 5, "pages": [4, 1, {"page": 2}]})",
       "Marked for anonymization now: 2 entries, 5 occurrences on pages 4, 1 and 2. "
       "pdf_apply_redaction makes it permanent."},
      {R"({"entries": 1, "pages": []})",
       "Marked for anonymization now: 1 entries, 0 occurrences on pages . pdf_apply_redaction "
       "makes it permanent."},
  };
  for (const Case& c : cases) EXPECT_EQ(marked_summary(Json::parse(c.summary)), c.line);
}

// The first line always appears. The image-pages line and the signatures line are added only when
// the reply carries them.
TEST(ExecAnswers, AppliedRedaction) {
  EXPECT_EQ(apply_redaction_answer(Json::parse(R"({"entries": 4, "occurrences": 9,
      "pages": [1, 3], "imagePages": [3], "signaturesInvalidated": true})")),
            (std::vector<std::string>{
                "Anonymized 4 entries (9 occurrences) on pages 1 and 3; the result was reopened "
                "and verified.",
                "Pages 3 were redacted as images (their text is gone).",
                "The digital signatures of the document are no longer valid."}));
  // An empty reply still yields the first line, with zero counts and an empty page list.
  EXPECT_EQ(apply_redaction_answer(Json()),
            (std::vector<std::string>{"Anonymized 0 entries (0 occurrences) on pages ; the result "
                                      "was reopened and verified."}));
}

}  // namespace
}  // namespace ornel::mcp
