// Input and output file rules over temporary folders, with links planted where the checks
// must see through them.
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "mcp/exec/files.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;

// Only "A" is authorized, and only in canonical form. "Ab" shares its prefix, so folder matching
// must not be a plain string prefix test. "outside" holds targets for links planted inside "A".
struct Folders {
  Folders() {
    fs::create_directories(dir / "A");
    fs::create_directories(dir / "Ab");
    fs::create_directories(dir / "outside");
    a = fs::canonical(dir / "A");
    call.folders = {a};
  }
  std::string file(const char* name, std::string_view content = "x") {
    return dir.write(name, content).string();
  }
  TempDir dir;
  fs::path a;
  CallContext call;
};

TEST(ExecFiles, InputPaths) {
  Folders f;
  const std::string inside = f.file("A/in.pdf");
  const std::string prefix = f.file("Ab/x.pdf");
  const std::string outside = f.file("outside/secret.pdf");
  // The link lies inside "A" but leads outside, so the check must follow it to its target.
  fs::create_symlink(outside, f.a / "link.pdf");
  const std::string list = f.a.string();

  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {" " + inside + " ", ""},
      {"", "Empty path."},
      {"current", "\"current\" is a relative path: use an absolute path."},
      {"A/in.pdf", "\"A/in.pdf\" is a relative path: use an absolute path."},
      {" " + f.a.string() + "/gone.pdf",
       "File not found: \" " + f.a.string() +
           "/gone.pdf\". Check the path (absolute) and that the file exists."},
      {f.a.string(), "\"" + f.a.string() + "\" is a folder, not a file."},
      {prefix, "Access to \"" + prefix + "\" denied: it is outside the authorized folders (" +
                   list + "). Use a file inside them or authorize its folder in the MCP client."},
      // The link lies inside, the file it leads to does not.
      {(f.a / "link.pdf").string(),
       "Access to \"" + (f.a / "link.pdf").string() +
           "\" denied: it is outside the authorized folders (" + list +
           "). Use a file inside them or authorize its folder in the MCP client."},
  };
  for (const Case& c : cases) {
    const auto path = authorize_input_path(f.call.folders, c.text);
    if (c.error.empty()) {
      // An accepted path comes back canonical.
      EXPECT_EQ(path, fs::canonical(inside)) << c.text;
    } else {
      EXPECT_EQ(path.error(), c.error) << c.text;
    }
  }
  EXPECT_EQ(access_denied_message({}, "/x.pdf"),
            "Access to \"/x.pdf\" denied: no folder is authorized. Ask the user to add the folder "
            "in Ornel PDF: Edit > Preferences > AI assistants (MCP), or add it to the MCP "
            "client's roots.");
  const std::vector<fs::path> two{"/srv/A", "/srv/B"};
  // Several authorized folders are listed joined by "; ".
  EXPECT_NE(access_denied_message(two, "/x").find("folders (/srv/A; /srv/B)"), std::string::npos);
}

TEST(ExecFiles, InputTokensFollowRegistration) {
  Folders f;
  const std::string in = f.file("A/in.pdf");
  // Tokens count up with each successful registration. The same file registered twice gets a
  // second token, while a refused path adds none. The stem "in" comes from the registered input's
  // file name without its extension.
  EXPECT_EQ(register_input(f.call, in), "in0");
  EXPECT_EQ(register_input(f.call, " " + in), "in1");
  EXPECT_FALSE(register_input(f.call, "current"));
  EXPECT_EQ(f.call.inputs.size(), 2u);
  EXPECT_EQ(f.call.inputs.at("in1"), fs::canonical(in));
  EXPECT_EQ(input_stem(f.call), "in");
}

TEST(ExecFiles, OutputPathChecks) {
  Folders f;
  const std::string in = f.file("A/report.pdf");
  ASSERT_TRUE(register_input(f.call, in));
  f.file("A/taken.pdf");
  fs::create_directories(f.a / "sub");
  // A hard link, a symbolic link and another spelling of the input must all be recognized as the
  // input. The comparison is by file identity, not by text.
  fs::create_hard_link(in, f.a / "hard.pdf");
  fs::create_symlink(in, f.a / "soft.pdf");
  fs::create_symlink(f.a / "nowhere.pdf", f.a / "dangling.pdf");
  const std::string A = f.a.string();

  struct Case {
    std::string text;
    bool overwrite;
    std::string error;  // empty: accepted
  } cases[] = {
      {A + "/new.pdf", false, ""},
      {A + "/taken.pdf", true, ""},
      {A + "/./sub/../new.pdf", false, ""},
      {"", false, "Empty path."},
      {"/", false, "\"/\" has no file name."},
      {A + "/sub/..", false, "\"" + A + "/sub/..\" has no file name."},
      {A + "/missing/x.pdf", false,
       "The folder of \"" + A +
           "/missing/x.pdf\" does not exist. Create it first or choose another output_path."},
      {f.dir.path().string() + "/outside/x.pdf", false,
       "Access to \"" + f.dir.path().string() +
           "/outside/x.pdf\" denied: it is outside the authorized folders (" + A +
           "). Use a file inside them or authorize its folder in the MCP client."},
      // The input, however it is named: another spelling, a hard link, a symbolic link.
      {A + "/../A/report.pdf", true,
       "output_path \"" + A +
           "/../A/report.pdf\" is one of the input files: the input is never overwritten. Choose "
           "a different output_path."},
      {A + "/hard.pdf", true,
       "output_path \"" + A +
           "/hard.pdf\" is one of the input files: the input is never overwritten. Choose a "
           "different output_path."},
      {A + "/soft.pdf", true,
       "output_path \"" + A +
           "/soft.pdf\" is one of the input files: the input is never overwritten. Choose a "
           "different output_path."},
      {A + "/sub", true, "output_path \"" + A + "/sub\" is a folder: add a file name."},
      {A + "/taken.pdf", false,
       "output_path \"" + A +
           "/taken.pdf\" already exists. Choose another name, or pass overwrite: true to replace "
           "it."},
      {A + "/dangling.pdf", false,
       "output_path \"" + A +
           "/dangling.pdf\" already exists. Choose another name, or pass overwrite: true to "
           "replace it."},
  };
  for (const Case& c : cases) {
    const auto out = check_output_path(f.call, c.text, c.overwrite);
    if (c.error.empty()) {
      ASSERT_TRUE(out) << c.text << ": " << out.error();
      // Every accepted case resolves to folder A, "/./sub/../" included. The overwrite flag maps
      // to `Replace` or `Refuse`.
      EXPECT_EQ(out->folder, f.a);
      EXPECT_EQ(out->overwrite, c.overwrite ? Overwrite::Replace : Overwrite::Refuse);
    } else {
      EXPECT_EQ(out ? std::string("accepted") : out.error(), c.error) << c.text;
    }
  }
}

TEST(ExecFiles, OutputInFolder) {
  Folders f;
  // The folder text is trimmed, and the file name is joined onto it. A relative folder is quoted
  // trimmed in its error, and an existing file gets the `output_path` wording.
  const auto out = check_output_in_dir(f.call, " " + f.a.string() + " ", "r-page-1.png", false);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->path, f.a / "r-page-1.png");
  EXPECT_EQ(check_output_in_dir(f.call, " rel ", "x", false).error(),
            "\"rel\" is a relative path: use an absolute path.");
  EXPECT_EQ(check_output_in_dir(f.call, f.a.string() + "/no", "x", false).error(),
            "The folder \"" + f.a.string() +
                "/no\" does not exist. Create it first or choose another output_dir.");
  f.file("A/x.png");
  EXPECT_EQ(check_output_in_dir(f.call, f.a.string(), "x.png", false).error(),
            "output_path \"" + f.a.string() +
                "/x.png\" already exists. Choose another name, or pass overwrite: true to replace "
                "it.");
}

TEST(ExecFiles, WritesReportTheFileAndNeverReplaceALateFile) {
  Folders f;
  const auto out = check_output_path(f.call, f.a.string() + "/r.pdf", false);
  ASSERT_TRUE(out);
  // 1536 bytes reads as "2 KB". The folder listing then shows that no temporary file was left
  // behind.
  EXPECT_EQ(write_output(*out, std::string(1536, 'x')),
            "Created " + f.a.string() + "/r.pdf (2 KB).");
  EXPECT_EQ(fs::file_size(f.a / "r.pdf"), 1536u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f.a)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"r.pdf"});

  // A file that appears after the check is kept when overwriting was not asked for.
  const auto late = check_output_path(f.call, f.a.string() + "/late.pdf", false);
  ASSERT_TRUE(late);
  // The file appears only after the check passed, and the write still refuses, keeping the user's
  // content. Only a check made with overwrite allowed replaces it.
  f.file("A/late.pdf", "user's");
  const auto refused = write_output(*late, std::string_view("new"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Cannot write \"" + f.a.string() + "/late.pdf\": "))
      << refused.error();
  EXPECT_EQ(TempDir::read(f.a / "late.pdf"), "user's");

  const auto replace = check_output_path(f.call, f.a.string() + "/late.pdf", true);
  ASSERT_TRUE(replace);
  EXPECT_TRUE(write_output(*replace, std::string_view("new")));
  EXPECT_EQ(TempDir::read(f.a / "late.pdf"), "new");
}

TEST(ExecFiles, AFolderSwappedForALinkAfterTheCheckReceivesNothing) {
  Folders f;
  fs::create_directories(f.a / "out");
  const auto out = check_output_path(f.call, f.a.string() + "/out/r.pdf", false);
  ASSERT_TRUE(out);
  // After the check, the checked folder is moved away and a link to "outside" takes its name. The
  // write notices that the folder changed, and nothing lands outside.
  fs::rename(f.a / "out", f.a / "moved");
  fs::create_directory_symlink(f.dir.path() / "outside", f.a / "out");
  const auto written = write_output(*out, std::string_view("data"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Cannot write \"" + f.a.string() +
                                 "/out/r.pdf\": the folder changed after it was checked.");
  EXPECT_FALSE(fs::exists(f.dir.path() / "outside" / "r.pdf"));
}

TEST(ExecFiles, ReplaceFileRefusesAnotherFolderWithTheSamePath) {
  Folders f;
  fs::create_directories(f.a / "out");
  const auto identity = file_identity(f.a / "out");
  ASSERT_TRUE(identity);
  fs::rename(f.a / "out", f.a / "old");
  fs::create_directories(f.a / "out");
  AtomicWriteOptions options;
  // The identity belongs to the old folder. The new folder at the same path differs, so
  // `replace_file` writes nothing.
  options.folder = identity;
  EXPECT_FALSE(replace_file(f.a / "out" / "r.pdf", std::string_view("x"), options));
  EXPECT_FALSE(fs::exists(f.a / "out" / "r.pdf"));
}

TEST(ExecFiles, DistinctOutputs) {
  Folders f;
  const auto one = check_output_in_dir(f.call, f.a.string(), "r-page-2.png", false);
  const auto two = check_output_in_dir(f.call, f.a.string(), "r-page-4.png", false);
  ASSERT_TRUE(one && two);
  const std::vector<CheckedOutput> distinct{*one, *two};
  EXPECT_TRUE(check_distinct_outputs(distinct));
  const std::vector<CheckedOutput> twice{*one, *two, *one};
  // A repeat is found even when it is not adjacent, and the message names the repeated path.
  EXPECT_EQ(check_distinct_outputs(twice).error(),
            "\"" + f.a.string() +
                "/r-page-2.png\" would be written twice: ask for each page or range only once.");
}

TEST(ExecFiles, HumanSizes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1536, "2 KB"},
      {2560, "2 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {5505024, "5.2 MB"},
      {5767168, "5.5 MB"},
      {1073741824, "1024.0 MB"},
      {18446744073709551615ull, "17592186044416.0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}

TEST(ExecFiles, StemsOutputsAndReads) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {{"/d/Report.final.pdf", "Report.final"},
               {"/d/.hidden", ".hidden"},
               {"/d/.a.b", ".a"},
               {"/d/noext", "noext"},
               {"/d/", "document"},
               {"/", "document"}};
  for (const Case& c : cases) EXPECT_EQ(file_stem_or_document(c.path), c.stem) << c.path;

  CallContext call;
  // With no registered input, the stem comes from `document_name`, or is "document" when that is
  // unset.
  EXPECT_EQ(input_stem(call), "document");
  call.document_name = "Contract.v2.pdf";
  EXPECT_EQ(input_stem(call), "Contract.v2");

  OutputFiles outputs{{"pdf", {1, 2}}};
  EXPECT_EQ(take_output(outputs, "docx").error(),
            "The editor finished without producing the docx file. Try again or report the "
            "problem.");
  // `take_output` removes the entry it returns, leaving the map empty.
  EXPECT_EQ(take_output(outputs, "pdf"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(outputs.empty());

  TempDir dir;
  EXPECT_EQ(read_document(dir.write("d.pdf", "abc")), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  // The read error carries the system's message and its error number.
  EXPECT_EQ(read_document(dir / "none.pdf").error(),
            "Cannot read the document: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace ornel::mcp
