// Writing cards: the form of the lines, UIDs, and that what is written reads
// back as the same person, and that a read card written again keeps every
// property it had.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CardCorpus.h"
#include "TestHome.h"
#include "model/CardReader.h"
#include "model/CardWriter.h"

using namespace rw;

using cardtest::NormalLines;
using cardtest::ReadAll;
using cardtest::ReadCorpus;

namespace {

// A person whose values hold what escaping and folding must get right.
CardPerson TrickyPerson()
{
    // Every field gets its own non-empty value first, so a field that the writer drops or mixes up
    // with another shows. The +5 skips the "META:" prefix, so "META:firstname" yields "firstname
    // value". The assignments below then replace the fields that need awkward content.
    CardPerson p;
    for (int i = 0; i < F_END; i++)
        p.values[i] = std::string(kPersonFields[i].attribute + 5) + " value";
    p.values[F_FIRSTNAME] = "Zoë, the \"first\"";
    p.values[F_LASTNAME] = "O'Neil; Jr.";
    p.values[F_TITLE] = "Prof.\\Dr.";
    p.values[F_NICKNAME] = "Zo,Z";
    // The doubled comma makes an empty group name between two real ones, and the space after the
    // first comma belongs to the value. Both have to come back unchanged.
    p.values[F_GROUPNAME] = "Friends, Work,,Δ";
    p.values[F_HADDRESS] = "Line one\nLine two";
    // Long enough to need several folds, with three-byte characters between the plain runs. It
    // ends with two real line breaks and then a literal backslash followed by n, which must not be
    // read back as a third line break.
    p.values[F_NOTES] = std::string(200, 'x') + "日本語のメモ" + std::string(70, 'y') + "\n\nend\\n";
    p.values[F_HURL] = "https://example.org/a,b;c?d=\\e";
    p.values[F_IJABBER] = "zoë@jabber.example";
    p.values[F_IICQ] = "12 34%5";
    p.values[F_IMSN] = "a;b,c";
    p.fullName = "Zoë O'Neil";
    p.uid = "urn:uuid:5e1c0a4e-0000-4000-8000-000000000001";
    p.rev = "20240101T000000Z";
    // Unlike the values above, extra holds whole property lines separated by \n, with their text
    // already escaped. The backslash before the comma is therefore part of the line and must not
    // be escaped again.
    p.extra = "BDAY:19700101\nitem1.X-ABLABEL:Custom\\, label";
    return p;
}

CardWriteOptions As(CardVersion version)
{
    CardWriteOptions options;
    options.version = version;
    return options;
}

}  // namespace

TEST(CardWriterTest, LinesAreFoldedAt75OctetsWithCrlfAndWholeCharacters)
{
    CardPerson p = TrickyPerson();
    // Each round adds 12 bytes (three characters of 2 and two of 3), 480 in all, so this value
    // alone must span several lines of 75 octets.
    p.values[F_NOTES] = "";
    for (int i = 0; i < 40; i++)
        p.values[F_NOTES] += "αβγ日本";  // 2- and 3-byte characters at every offset
    for (CardVersion version : {CardVersion::V3, CardVersion::V4}) {
        std::string card = CardWriter::Write(p, As(version));
        size_t start = 0;
        int lines = 0;
        while (start < card.size()) {
            size_t end = card.find("\r\n", start);
            // Has to stop the test: with end at npos, end + 2 would wrap round to 1 and the loop
            // would never finish. It also proves that the last line ends in CRLF.
            ASSERT_NE(end, std::string::npos);
            std::string line = card.substr(start, end - start);
            EXPECT_LE(line.size(), 75u) << line;
            // The card was split at CRLF pairs, so a \n or \r still inside a line is one that
            // stands alone.
            EXPECT_EQ(line.find('\n'), std::string::npos);
            EXPECT_EQ(line.find('\r'), std::string::npos);
            // A continuation line starts with one space that belongs to the folding, so the
            // content to check begins after it.
            size_t first = line.empty() || line[0] != ' ' ? 0 : 1;
            if (first < line.size()) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character. If α (CE B1) were cut in
                // two, the next line would begin with B1, and B1 & C0 is 80.
                EXPECT_NE(static_cast<unsigned char>(line[first]) & 0xC0, 0x80) << line;
            }
            start = end + 2;
            lines++;
        }
        EXPECT_GT(lines, 10);
        EXPECT_EQ(card.rfind("BEGIN:VCARD\r\n", 0), 0u);
        // The line breaks around the searched text make it match a whole unfolded line and not
        // part of another value. The UID line fits too, at 4 + 45 = 49 octets.
        EXPECT_NE(card.find(version == CardVersion::V3 ? "\r\nVERSION:3.0\r\n" : "\r\nVERSION:4.0\r\n"),
                  std::string::npos);
        EXPECT_NE(card.find("\r\nUID:" + p.uid + "\r\n"), std::string::npos);
        EXPECT_NE(card.find("\r\nREV:20240101T000000Z\r\n"), std::string::npos);
    }
}

TEST(CardWriterTest, ReadingWhatWasWrittenGivesTheSameAttributes)
{
    CardPerson empty;
    empty.fullName = "Only A Name";
    CardPerson nameless;
    nameless.values[F_WCOMPANYNAME] = "Acme";
    nameless.uid = "u";
    // Has a second and a third e-mail address but no first, so a reader that simply filled the
    // slots from the front would put them in the wrong fields.
    CardPerson gaps;
    gaps.fullName = "G";
    gaps.values[F_WEMAIL] = "w@x";
    gaps.values[F_IEMAIL3] = "3@x";
    gaps.values[F_WCPHONE] = "1";
    gaps.values[F_WCITY] = "Town";
    for (const CardPerson& person : {TrickyPerson(), empty, nameless, gaps}) {
        for (CardVersion version : {CardVersion::V3, CardVersion::V4}) {
            SCOPED_TRACE(person.fullName + (version == CardVersion::V3 ? " 3.0" : " 4.0"));
            CardWriteOptions options = As(version);
            options.rev = "20240505T050505Z";
            std::string card = CardWriter::Write(person, options);
            std::vector<CardPerson> back = ReadAll(card);
            ASSERT_EQ(back.size(), 1u);
            CardPerson expected = person;
            // Two of these persons have no UID of their own, so the expected one is worked out
            // with the same options the writer was given.
            expected.uid = CardWriter::UidFor(person, options);
            expected.rev = options.rev;  // the caller's REV wins over the person's
            CardAttributes got = ToAttributes(back[0]), want = ToAttributes(expected);
            // Must stop on a difference, since the loop below indexes both lists by the length of
            // got.
            ASSERT_EQ(got.size(), want.size()) << card;
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_EQ(got[i], want[i]) << card;
        }
    }
}

TEST(CardWriterTest, ReadCardsWrittenAgainKeepEveryProperty)
{
    for (const std::string& name : cardtest::CorpusNames()) {
        std::string original = ReadCorpus(name);
        CardPerson person = ReadAll(original).at(0);
        // A multiset and not a set, because a card may hold the same line twice and both copies
        // have to survive.
        std::multiset<std::string> before = NormalLines(original);
        for (CardVersion version : {CardVersion::V3, CardVersion::V4}) {
            SCOPED_TRACE(name + (version == CardVersion::V3 ? " as 3.0" : " as 4.0"));
            std::string written = CardWriter::Write(person, As(version));
            std::multiset<std::string> after = NormalLines(written);
            for (const std::string& line : before) {
                auto it = after.find(line);
                if (it == after.end()) {
                    ADD_FAILURE() << "lost: " << line << "\nwritten:\n" << written;
                    continue;
                }
                // Erasing through the iterator removes a single copy. Erasing by value would
                // remove all equal lines and hide a lost duplicate. What remains in after at the
                // end is what the writer added.
                after.erase(it);
            }
            // What the writer adds: N, FN, UID and REV where the card had none.
            for (const std::string& line : after) {
                // The head is everything before the first colon, parameters included, so an added
                // line such as "FN;X=1:..." would be reported as well.
                std::string head = line.substr(0, line.find(':'));
                EXPECT_TRUE(head == "N" || head == "FN" || head == "UID" || head == "REV")
                    << "added: " << line;
            }
            // And the person read from it is the same; 4.0 keeps even the
            // form of inline pictures, 3.0 turns data: URIs into base64.
            CardPerson again = ReadAll(written).at(0);
            for (int i = 0; i < F_END; i++)
                EXPECT_EQ(again.values[i], person.values[i]) << kPersonFields[i].attribute;
            EXPECT_EQ(again.fullName, person.fullName);
            EXPECT_EQ(again.uid, CardWriter::UidFor(person));
            if (version == CardVersion::V4 && name != "apple.vcf" && name != "photo.vcf") {
                EXPECT_EQ(again.extra, person.extra);
            }
        }
    }
}

TEST(CardWriterTest, UidsAreStableAndDifferPerPerson)
{
    CardPerson a = TrickyPerson();
    // With no UID of its own, the person gets one derived from its content, which is why changing
    // a single e-mail address in b must change it.
    a.uid.clear();
    CardPerson b = a;
    b.values[F_HEMAIL] = "other@example.org";
    std::string uid = CardWriter::UidFor(a);
    EXPECT_EQ(uid, CardWriter::UidFor(a));
    EXPECT_NE(uid, CardWriter::UidFor(b));
    // 8-4-4-4-12 hex digits, version 8, RFC 4122 variant.
    ASSERT_EQ(uid.size(), 36u);
    // Counting the hyphens, the third group starts at index 8 + 1 + 4 + 1 = 14 and holds the
    // version digit. The fourth starts at 19, where the variant bits 10 leave only 8, 9, a or b,
    // expected in lower case.
    EXPECT_EQ(uid[14], '8');
    EXPECT_NE(std::string("89ab").find(uid[19]), std::string::npos);
    EXPECT_NE(CardWriter::Write(a).find("\r\nUID:" + uid + "\r\n"), std::string::npos);

    CardWriteOptions given;
    // A UID from the caller only fills a gap: it is used while the person has none, but the
    // person's own UID wins. For REV it is the other way round.
    given.uid = "caller-uid";
    EXPECT_EQ(CardWriter::UidFor(a, given), "caller-uid");
    a.uid = "own";
    EXPECT_EQ(CardWriter::UidFor(a, given), "own");
    EXPECT_EQ(CardWriter::StableUid("seed"), CardWriter::StableUid("seed"));
    EXPECT_NE(CardWriter::StableUid("seed"), CardWriter::StableUid("seee"));
}

TEST(CardWriterTest, LeftoverLinesCannotBreakTheCard)
{
    CardPerson p;
    p.fullName = "X";
    p.extra = "END:VCARD\nBEGIN:VCARD\nVERSION:2.1\nUID:forged\nnot a line\nX-OK:1";
    std::string card = CardWriter::Write(p);
    // Two copies in a row must read as exactly two cards. An END or BEGIN line let through from
    // extra would change that count.
    EXPECT_EQ(ReadAll(card + card).size(), 2u);
    EXPECT_EQ(card.find("forged"), std::string::npos);
    // A good line that follows the rejected ones is still written.
    EXPECT_NE(card.find("\r\nX-OK:1\r\n"), std::string::npos);
}

TEST(CardWriterTest, InvalidUtf8InAttributesIsReplaced)
{
    CardPerson p;
    // The byte FF never occurs in UTF-8, and C3 below opens a two-byte character that has no
    // second byte. Each becomes one U+FFFD, which is EF BF BD in UTF-8.
    p.fullName = "Bad \xFF byte";
    p.values[F_NOTES] = "\xC3";
    std::vector<CardPerson> back = ReadAll(CardWriter::Write(p));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].fullName, "Bad \xEF\xBF\xBD byte");
    EXPECT_EQ(back[0].values[F_NOTES], "\xEF\xBF\xBD");
}

namespace {
// A Python with vobject: the one on PATH, or the system's.
std::string PythonWithVobject()
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        // The exit status is zero only if the interpreter starts and the import succeeds, so a
        // missing Python and a missing module are treated alike. An empty result means neither
        // candidate worked.
        std::string command = std::string(python) + " -c 'import vobject' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            return python;
    }
    return {};
}
}  // namespace

TEST(CardWriterTest, AnotherParserReadsTheExportedCards)
{
    std::string python = PythonWithVobject();
    if (python.empty())
        GTEST_SKIP() << "python3-vobject is not installed";
    std::filesystem::path dir = std::filesystem::path(rw_test_home()) / "vobject";
    std::filesystem::create_directories(dir);
    std::ofstream script(dir / "read.py");
    // Prints one line per card: file name, full name and the e-mail addresses joined by commas,
    // with tabs between. newline='' turns off Python's newline translation, so the parser gets the
    // CRLFs as written.
    script << "import sys, vobject\n"
              "for path in sys.argv[1:]:\n"
              "    with open(path, encoding='utf-8', newline='') as f:\n"
              "        for card in vobject.readComponents(f.read()):\n"
              "            emails = [e.value for e in card.contents.get('email', [])]\n"
              "            print(path.rsplit('/', 1)[-1] + '\\t' + card.fn.value + '\\t' + ','.join(emails))\n";
    // Closing flushes the script to disk before Python is started on it.
    script.close();

    std::string expected;
    std::string command = python + " " + (dir / "read.py").string();
    for (CardVersion version : {CardVersion::V3, CardVersion::V4}) {
        for (const std::string& name : cardtest::CorpusNames()) {
            CardPerson p = ReadAll(ReadCorpus(name)).at(0);
            std::string file = (version == CardVersion::V3 ? "3-" : "4-") + name;
            // The temporary stream is destroyed at the end of this statement, so the file is
            // complete before the command runs. Binary mode keeps the CRLFs as they are.
            std::ofstream(dir / file, std::ios::binary) << CardWriter::Write(p, As(version));
            command += " " + (dir / file).string();
            std::string emails;
            for (FIELDS f : {F_HEMAIL, F_WEMAIL, F_IEMAIL3, F_IEMAIL4, F_IEMAIL5})
                if (!p.values[f].empty())
                    emails += (emails.empty() ? "" : ",") + p.values[f];
            // Built in the order in which the files are added to the command, since the two
            // outputs are compared as one string.
            expected += file + "\t" + p.fullName + "\t" + emails + "\n";
        }
    }
    // Error output joins the captured text, so a Python traceback appears in the failure message
    // and a mere warning also makes the comparison fail.
    command += " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, expected);
}

// A carriage return alone inside a parameter ("TYPE=wor\rk") cannot be
// written back; read as if it were not there, the card reads the same
// after writing as before.
TEST(CardWriterTest, AStrayCarriageReturnInAParameterReadsAsWrittenAgain)
{
    // The three places a stray \r can sit: in a plain parameter value, in a quoted one, and before
    // a parameter that has no name. Dropping it gives work, cell and PAGER, which decide the
    // fields checked below.
    std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ada King\r\n"
                       "ADR;TYPE=wor\rk:;;1 Engine Way;Cambridge;;;\r\n"
                       "TEL;TYPE=\"ce\rll\":+44 7700\r\nTEL;\rPAGER:+44 7701\r\nEND:VCARD\r\n";
    std::vector<CardPerson> first = ReadAll(card);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].values[F_WADDRESS], "1 Engine Way");
    EXPECT_EQ(first[0].values[F_HCPHONE], "+44 7700");
    EXPECT_EQ(first[0].values[F_WPAGER], "+44 7701");
    for (CardVersion version : {CardVersion::V4, CardVersion::V3}) {
        std::vector<CardPerson> again = ReadAll(CardWriter::Write(first[0], As(version)));
        ASSERT_EQ(again.size(), 1u);
        for (int i = 0; i < F_END; i++)
            EXPECT_EQ(again[0].values[i], first[0].values[i]) << kPersonFields[i].attribute;
    }
}
