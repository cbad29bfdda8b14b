// The pieces of ostrevan-scan one by one: options, JSON escaping and reading back, SHA-256, table cells, export.
#include "cli/Exporter.h"
#include "cli/JsonReader.h"
#include "cli/JsonWriter.h"
#include "cli/Options.h"
#include "cli/Sha256.h"
#include "cli/TableWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// What JsonString writes is read back byte for byte, every byte value; what is not one flat object is refused.
TEST(JsonReader, ReadsBackEveryByteAndRefusesWhatIsNotAFlatObject) {
    // All 256 byte values, NUL and the bytes from 0x80 up included, so every escape form
    // JsonString writes is read back.
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.push_back(static_cast<char>(byte));
    TJsonReader json;
    // UINT64_MAX is the largest number the reader must give back exactly.
    ASSERT_TRUE(json.Parse("{\"text\":" + JsonString(everyByte) + ",\"n\":18446744073709551615,\"t\":true,\"z\":null}"))
        << json.Error();
    EXPECT_EQ(json.String("text"), everyByte);
    EXPECT_EQ(json.Number("n"), UINT64_MAX);
    EXPECT_EQ(json.Find("t")->Kind, TJsonReader::TKind::True);
    // A string is never converted to a number, and an absent key reads as nullopt.
    EXPECT_EQ(json.Number("text"), std::nullopt);
    EXPECT_EQ(json.String("absent"), std::nullopt);
    for (const char* bad : {"", "[]", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{\"a\":\"x}", "{\"a\":\"\\u0100\"}",
                            "{\"a\":\"\\q\"}", "{\"a\":nul}", "{\"a\":1} x", "{\"a\":1 \"b\":2}"})
        EXPECT_FALSE(json.Parse(bad)) << bad;
    // The document itself is valid; only Number refuses values it cannot hold in a uint64_t.
    EXPECT_TRUE(json.Parse("{\"n\":18446744073709551616,\"m\":-1}"));
    EXPECT_EQ(json.Number("n"), std::nullopt); // too large
    EXPECT_EQ(json.Number("m"), std::nullopt);
}

TEST(Options, ParsesEveryOptionAndRefusesBadUsage) {
    // Every option with a value, given together with one source.
    const TParsedOptions all = ParseOptions({"--json", "-q", "--keyword", "Invoice", "--export", "out", "--sector-size",
                                             "4096", "--threads", "3", "disk.img"});
    ASSERT_EQ(all.Error, "");
    EXPECT_TRUE(all.Options.Json && all.Options.Quiet && all.Options.HasKeyword);
    EXPECT_EQ(all.Options.Keyword, "Invoice");
    EXPECT_EQ(all.Options.ExportDir, "out");
    EXPECT_EQ(all.Options.SectorSize, 4096u);
    EXPECT_EQ(all.Options.Threads, 3u);
    EXPECT_EQ(ParseOptions({"disk.img"}).Options.Threads, 0u); // one per core
    EXPECT_EQ(all.Options.Source, "disk.img");
    // After "--", an argument that starts with a dash is taken as the source.
    EXPECT_EQ(ParseOptions({"--", "-odd-name.img"}).Options.Source, "-odd-name.img");
    // --list-drives is accepted without any source.
    EXPECT_EQ(ParseOptions({"--list-drives"}).Error, "");
    // "3/64" is split into the part number and the count of parts.
    const TParsedOptions part = ParseOptions({"--part", "3/64", "--deep", "disk.img"});
    ASSERT_EQ(part.Error, "");
    EXPECT_EQ(std::pair(part.Options.Part, part.Options.Parts), std::pair(uint64_t{3}, uint64_t{64}));
    // merge takes its part files in the order given, not sorted.
    const TParsedOptions merge = ParseOptions({"merge", "--json", "--unique", "b", "a"});
    ASSERT_EQ(merge.Error, "");
    EXPECT_TRUE(merge.Options.Merge && merge.Options.Json && merge.Options.Unique);
    EXPECT_EQ(merge.Options.PartFiles, (std::vector<std::string>{"b", "a"}));

    // Refused: no arguments, unknown options, options missing their value, an empty keyword, two
    // sources, sector sizes 0, 513, 131072, with trailing text or negative, thread counts 0
    // (though an absent count gives 0), 257 or with trailing text, parts outside 1..count or
    // without a slash, --part with --unique, the listed --from combinations and merge without
    // files or with --deep.
    const std::vector<std::vector<std::string>> bad = {{},
                                                       {"--nope", "x"},
                                                       {"--keyword"},
                                                       {"--keyword", "", "x"},
                                                       {"--export"},
                                                       {"a", "b"},
                                                       {"--sector-size"},
                                                       {"--sector-size", "0", "x"},
                                                       {"--sector-size", "513", "x"},
                                                       {"--sector-size", "131072", "x"},
                                                       {"--sector-size", "512x", "x"},
                                                       {"--sector-size", "-512", "x"},
                                                       {"--threads", "0", "x"},
                                                       {"--threads", "257", "x"},
                                                       {"--threads", "2x", "x"},
                                                       {"--part", "0/3", "x"},
                                                       {"--part", "4/3", "x"},
                                                       {"--part", "3", "x"},
                                                       {"--part", "1/3", "--unique", "x"},
                                                       {"--from", "list", "x"},
                                                       {"--from", "list", "--export", "d", "--deep", "x"},
                                                       {"merge"},
                                                       {"merge", "--deep", "a"}};
    // Each failure names the first argument, or "(none)" for the empty list.
    for (const auto& args : bad)
        EXPECT_NE(ParseOptions(args).Error, "") << (args.empty() ? "(none)" : args[0]);
}

TEST(JsonWriter, EscapesEveryByteThatJsonDoesNotCarryAsItIs) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "\"plain text\""},
        {"quote \" back \\ slash /", "\"quote \\\" back \\\\ slash /\""},
        {"\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\""},
        {std::string("\0\x01\x0b\x1f\x7f", 5), "\"\\u0000\\u0001\\u000b\\u001f\\u007f\""},
        {"caf\xe9 \x80\xff", "\"caf\\u00e9 \\u0080\\u00ff\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.in), c.out);
}

// The leading spaces of header values are kept; size is FullText's 3 bytes, body_size the 2 bytes
// of Body, and sha256 is FullText's, here the standard vector for "abc".
TEST(JsonWriter, WritesTheKeysInOrderOnOneLine) {
    TEmail email;
    email.From = " a@example.org";
    email.To = " b@example.org";
    email.Subject = " Hi";
    email.Date = " Tue, 1 Dec 2026";
    email.FullText = "abc";
    email.Body = "\r\n";
    // With an empty path no "path" key is written.
    EXPECT_EQ(JsonLine({7, 4096, 3584, email, {}}),
              "{\"index\":7,\"offset\":4096,\"run_offset\":3584,\"from\":\" a@example.org\",\"to\":\" b@example.org\","
              "\"subject\":\" Hi\",\"date\":\" Tue, 1 Dec 2026\",\"size\":3,\"body_size\":2,"
              "\"sha256\":\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}\n");
    // Inside compressed data: the forensic path after run_offset.
    EXPECT_EQ(JsonLine({0, 1048576, 1048576, email, "1048576-GZIP-5123"}).substr(0, 83),
              "{\"index\":0,\"offset\":1048576,\"run_offset\":1048576,\"path\":\"1048576-GZIP-5123\",\"from\":");
}

// The padding of the last block changes at 55/56 and 63/64 bytes; 1,000,000 'a' is the long standard vector.
TEST(Sha256, MatchesTheStandardVectorsAcrossBlockEdges) {
    const struct {
        std::string in;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The size is printed in place of the input, which can be a million bytes long.
    for (const auto& c : cases)
        EXPECT_EQ(Sha256Hex(c.in), c.digest) << c.in.size() << " bytes";
}

// TableCell drops just one leading space, shows control bytes as '.', bytes from 0x80 up as '?',
// trims trailing spaces and, when too long, keeps width - 3 characters plus "...", e.g. 9 plus
// "..." for a width of 12.
TEST(TableWriter, CellsDropTheLeadingSpaceShowControlBytesSafelyAndShorten) {
    const struct {
        std::string value;
        size_t width;
        std::string cell;
    } cases[] = {
        {" Budget", 20, "Budget"},
        {"  two spaces", 20, " two spaces"},
        {" tab\there\vvt", 20, "tab.here.vt"},
        {" caf\xe9", 20, "caf?"},
        {" trailing   ", 20, "trailing"},
        {" a very long subject line indeed", 12, "a very lo..."},
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TableCell(c.value, c.width), c.cell) << c.value;
    TEmail email;
    email.Subject = " S";
    // The index 12 begins at column 6 of the row, the offset appears somewhere after it, and the
    // row ends with a newline.
    const std::string row = TTableWriter().Row(12, 512, email);
    EXPECT_EQ(row.find("12"), 6u);
    EXPECT_NE(row.find("512"), std::string::npos);
    EXPECT_EQ(row.back(), '\n');
}

// Each test gets its own folder, named after the test, and an error stream in a temporary file
// that can be read back.
class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("ostrevan-export-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removed first, so that no folder left behind changes what Prepare finds.
        fs::remove_all(folder);
        errors = std::tmpfile();
    }
    void TearDown() override {
        fs::remove_all(folder);
        std::fclose(errors);
    }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Errors() {
        // The exporter leaves the stream at its end, so reading starts again from the beginning.
        std::rewind(errors);
        std::string text;
        for (int c; (c = std::fgetc(errors)) != EOF;)
            text.push_back(static_cast<char>(c));
        return text;
    }
    fs::path folder;
    std::FILE* errors = nullptr;
};

// Prepare creates the missing folder; each message goes to RecoveredEmail<index>.eml, and an empty
// message still gives a file of 0 bytes.
TEST_F(ExporterTest, MakesTheFolderAndWritesFullTextByteForByte) {
    TExporter exporter((folder / "made").string(), errors);
    ASSERT_TRUE(exporter.Prepare());
    TEmail email;
    const char raw[] = "From: a\r\n\r\nbinary \0 and \x80\r\n";
    // sizeof raw - 1 drops only the terminating NUL, keeping the NUL and the 0x80 byte inside the
    // message.
    email.FullText = std::string(raw, sizeof raw - 1);
    EXPECT_TRUE(exporter.Export(0, email));
    EXPECT_TRUE(exporter.Export(1, TEmail{}));
    EXPECT_EQ(Read(folder / "made" / "RecoveredEmail0.eml"), email.FullText);
    EXPECT_EQ(fs::file_size(folder / "made" / "RecoveredEmail1.eml"), 0u);
    EXPECT_EQ(exporter.Written(), 2u);
    EXPECT_EQ(exporter.NotWritten(), 0u);
}

// An existing file is left as it is: Export returns false, counts it in NotWritten and names it on
// the error stream, while the next index is still written.
TEST_F(ExporterTest, SkipsAnExistingFileAndSaysSo) {
    fs::create_directories(folder);
    std::ofstream(folder / "RecoveredEmail3.eml", std::ios::binary) << "older";
    TExporter exporter(folder.string(), errors);
    ASSERT_TRUE(exporter.Prepare());
    TEmail email;
    email.FullText = "new\r\n";
    EXPECT_FALSE(exporter.Export(3, email));
    EXPECT_TRUE(exporter.Export(4, email));
    EXPECT_EQ(Read(folder / "RecoveredEmail3.eml"), "older");
    EXPECT_EQ(exporter.NotWritten(), 1u);
    EXPECT_NE(Errors().find("RecoveredEmail3.eml: already exists"), std::string::npos);
}

// A plain file where the folder should be makes Prepare fail with "not a folder".
TEST_F(ExporterTest, RefusesAFileInPlaceOfTheFolder) {
    fs::create_directories(folder);
    std::ofstream(folder / "plain", std::ios::binary) << "x";
    TExporter exporter((folder / "plain").string(), errors);
    EXPECT_FALSE(exporter.Prepare());
    EXPECT_NE(Errors().find("not a folder"), std::string::npos);
}
