// Reading the cards the big exporters write, damaged input, and streams.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include "CardCorpus.h"
#include "model/CardReader.h"

using namespace rw;

using cardtest::ReadAll;
using cardtest::ReadCorpus;

namespace {

// One field and the UTF-8 text it must hold once the card is read.
struct Expected {
    FIELDS field;
    const char* value;
};

// What one corpus file must give. Fields and leftovers that are not listed are not checked, so a
// card may hold more than its case names.
struct CorpusCase {
    const char* file;
    const char* fullName;
    std::vector<Expected> fields;
    std::vector<const char*> extra;  // properties that must be among the leftovers
    const char* uid;
};

bool ExtraHas(const CardPerson& p, const std::string& name)
{
    for (const std::string& line : p.ExtraLines()) {
        // The head is the property name with its group but without parameters or value. A group
        // counts as a match: "item1.X-ABLABEL" is 15 long and the name 9, so the comparison starts
        // at 5, on the dot. Asking for the dot keeps TEL from matching a name that merely ends in
        // those letters, and the length check keeps the subtraction from wrapping below zero.
        std::string head = line.substr(0, line.find_first_of(";:"));
        if (head == name || (head.size() > name.size() &&
                             head.compare(head.size() - name.size() - 1, std::string::npos,
                                          "." + name) == 0))
            return true;
    }
    return false;
}

}  // namespace

TEST(CardReaderTest, CorpusGivesTheKeyFields)
{
    // An empty expected value is a check too: for apple.vcf it shows that the second cell phone
    // does not slip into the free home phone field but stays among the leftovers.
    const std::vector<CorpusCase> cases = {
        {"google.vcf", "Αλέξανδρος Παπαδόπουλος",
         {{F_FIRSTNAME, "Αλέξανδρος"}, {F_LASTNAME, "Παπαδόπουλος"},
          {F_HEMAIL, "alex@example.gr"}, {F_WEMAIL, "a.papadopoulos@example.com"},
          {F_IEMAIL3, "alex.other@example.net"}, {F_HCPHONE, "+30 691 234 5678"},
          {F_HPHONE, "+30 210 123 4567"}, {F_WPHONE, "+30 210 765 4321"},
          {F_HADDRESS, "Οδός Ερμού 10"}, {F_HCITY, "Αθήνα"}, {F_HZIPCODE, "105 63"},
          {F_HCOUNTRY, "Ελλάδα"}, {F_WCOMPANYNAME, "Ακρόπολις Α.Ε."},
          {F_WPOSITION, "Μηχανικός"}, {F_HURL, "http://www.example.gr"},
          {F_IURL3, "https://blog.example.gr"}, {F_IJABBER, "alex@jabber.example.gr"},
          {F_IICQ, "123456789"}, {F_GROUPNAME, "myContacts,Friends"},
          {F_NOTES, "Met at the conference, 2019.\nLikes coffee."}},
         {"BDAY", "X-ABLABEL"}, ""},
        {"apple.vcf", "Иван Иванов",
         {{F_FIRSTNAME, "Иван"}, {F_LASTNAME, "Иванов"}, {F_NICKNAME, "Ваня"},
          {F_WCOMPANYNAME, "ООО Ромашка"}, {F_WPOSITION, "Менеджер"},
          {F_WEMAIL, "ivan@example.ru"}, {F_HEMAIL, "vanya@example.ru"},
          {F_HCPHONE, "+7 916 123-45-67"}, {F_HFAX, "+7 495 111-22-33"},
          {F_HADDRESS, "ул. Тверская, д. 1"}, {F_HCITY, "Москва"}, {F_HCOUNTRY, "Россия"},
          {F_HURL, "https://example.ru"}, {F_IJABBER, "ivan@jabber.ru"}, {F_IAIM, "ivanaim"},
          {F_HPHONE, ""}},
         // The second cell phone and the AIM handle's second form stay too.
         {"PHOTO", "BDAY", "X-ABUID", "TEL", "IMPP", "X-ABLABEL", "X-ABADR", "N", "ORG"}, ""},
        {"android.vcf", "王小明",
         {{F_FIRSTNAME, "小明"}, {F_LASTNAME, "王"}, {F_HCPHONE, "+86 138 0013 8000"},
          {F_WPHONE, "+86 10 8888 8888"}, {F_HPHONE, "+86 10 6666 6666"},
          {F_WFAX, "+86 10 8888 8889"}, {F_HEMAIL, "xiaoming@example.cn"}},
         {"X-ANDROID-CUSTOM"}, ""},
        {"outlook.vcf", "Jürgen Müller",
         {{F_FIRSTNAME, "Jürgen"}, {F_LASTNAME, "Müller"},
          {F_WCOMPANYNAME, "Bäckerei Müller GmbH"}, {F_WPOSITION, "Geschäftsführer"},
          {F_NOTES, "Erste Zeile\nZweite Zeile mit € und Umlauten äöü."},
          {F_WPHONE, "+49 30 1234567"}, {F_HPHONE, "+49 30 7654321"},
          {F_HCPHONE, "+49 170 1234567"}, {F_WFAX, "+49 30 1234568"},
          {F_WPAGER, "+49 30 9999"}, {F_WADDRESS, "Hauptstraße 5"}, {F_WCITY, "Berlin"},
          {F_WSTATE, "BE"}, {F_WZIPCODE, "10115"}, {F_WCOUNTRY, "Deutschland"},
          {F_WURL, "http://www.baeckerei-mueller.de"},
          {F_HEMAIL, "juergen@baeckerei-mueller.de"}},
         {"LABEL", "X-MS-OL-DEFAULT-POSTAL-ADDRESS", "X-MS-OL-DESIGN"}, ""},
        {"thunderbird.vcf", "דוד כהן",
         {{F_FIRSTNAME, "דוד"}, {F_LASTNAME, "כהן"}, {F_HEMAIL, "david@example.co.il"},
          {F_IEMAIL3, "dcohen@example.org"}, {F_WPHONE, "+972 3 123 4567"},
          {F_HCPHONE, "+972 50 123 4567"}, {F_WADDRESS, "רחוב הרצל 1"},
          {F_WCITY, "תל אביב"}, {F_WCOUNTRY, "ישראל"}, {F_NOTES, "הערה"},
          {F_WURL, "https://example.co.il"}},
         {"BDAY"}, "7c0f2a4e-3b5d-4c1a-9e8f-1a2b3c4d5e6f"},
        {"nextcloud.vcf", "محمد العلي",
         {{F_FIRSTNAME, "محمد"}, {F_LASTNAME, "العلي"}, {F_WCOMPANYNAME, "شركة المثال"},
          {F_HPHONE, "+966 11 123 4567"}, {F_WPHONE, "+966 11 765 4321"},
          {F_WEMAIL, "m.alali@example.sa"}, {F_HADDRESS, "شارع الملك فهد"},
          {F_HCITY, "الرياض"}, {F_HZIPCODE, "12345"}, {F_GROUPNAME, "Work,الأصدقاء"},
          {F_IJABBER, "mohammed@example.sa"}},
         {"X-SOCIALPROFILE", "PHOTO"}, "1b6a7c52-ae39-4f1e-bdb0-2f0d3c7d9e01"},
        {"photo.vcf", "田中 雪",
         {{F_FIRSTNAME, "Yuki"}, {F_LASTNAME, "Tanaka"}, {F_HEMAIL, "yuki@example.jp"}},
         {"PHOTO", "X-PHONETIC-FIRST-NAME", "X-PHONETIC-LAST-NAME"}, ""},
        {"everyfield.vcf", "Dr. Ada King",
         {{F_FIRSTNAME, "Ada"}, {F_LASTNAME, "King"}, {F_TITLE, "Dr."},
          {F_NICKNAME, "Countess"}, {F_GROUPNAME, "Friends,Math Club"},
          {F_HADDRESS, "12 St James's Square"}, {F_HADDRESS2, "Flat 2"}, {F_HCITY, "London"},
          {F_HSTATE, "Greater London"}, {F_HZIPCODE, "SW1Y 4JH"}, {F_HCOUNTRY, "UK"},
          {F_HPHONE, "+44 20 1111 1111"}, {F_HFAX, "+44 20 1111 1112"},
          {F_HCPHONE, "+44 7700 900001"}, {F_HEMAIL, "ada@home.example"},
          {F_HURL, "https://ada.example"}, {F_WCOMPANYNAME, "Analytical Engines Ltd"},
          {F_WPOSITION, "Programmer"}, {F_WADDRESS, "1 Engine Way"}, {F_WADDRESS2, "Floor 3"},
          {F_WCITY, "Cambridge"}, {F_WSTATE, "Cambs"}, {F_WZIPCODE, "CB1 1AA"},
          {F_WCOUNTRY, "UK"}, {F_WPHONE, "+44 1223 000001"}, {F_WFAX, "+44 1223 000002"},
          {F_WCPHONE, "+44 7700 900002"}, {F_WPAGER, "+44 7700 900003"},
          {F_WEMAIL, "ada@work.example"}, {F_WURL, "https://engines.example"},
          {F_IEMAIL3, "ada3@example.org"}, {F_IEMAIL4, "ada4@example.org"},
          {F_IEMAIL5, "ada5@example.org"}, {F_IURL3, "https://other.example"},
          {F_IICQ, "1815"}, {F_IAIM, "adaaim"}, {F_IYAHOO, "adayahoo"},
          {F_IMSN, "ada@msn.example"}, {F_IJABBER, "ada@jabber.example"},
          {F_NOTES, "First programmer; wrote notes on the engine."}},
         // The middle name and the PO box have no field of their own.
         {"N", "ADR"}, "urn:uuid:0f5e3a2c-1d4b-4e6f-8a9b-0c1d2e3f4a5b"},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<CardPerson> persons = ReadAll(ReadCorpus(c.file));
        // Has to stop the test here, since persons[0] below would be out of range for an empty
        // result.
        ASSERT_EQ(persons.size(), 1u);
        const CardPerson& p = persons[0];
        EXPECT_EQ(p.fullName, c.fullName);
        for (const Expected& e : c.fields)
            EXPECT_EQ(p.values[e.field], e.value) << kPersonFields[e.field].attribute;
        for (const char* name : c.extra)
            EXPECT_TRUE(ExtraHas(p, name)) << name << " in\n" << p.extra;
        EXPECT_EQ(p.uid, c.uid);
        // Names of file attributes belong to the person file, so none may turn up among the vCard
        // leftovers.
        EXPECT_EQ(p.extra.find("META:"), std::string::npos);
    }
}

TEST(CardReaderTest, EveryFieldOfTheFullCardIsFilled)
{
    CardPerson p = ReadAll(ReadCorpus("everyfield.vcf")).at(0);
    // Runs over the whole enum instead of a list, so a field added before F_END fails here until
    // everyfield.vcf, and the reading of it, covers the new field.
    for (int i = 0; i < F_END; i++)
        EXPECT_FALSE(p.values[i].empty()) << kPersonFields[i].attribute;
    EXPECT_EQ(p.rev, "20240301T090000Z");
}

TEST(CardReaderTest, ManyCardsInOneFileWithMixedLineEnds)
{
    std::string all;
    // The added line end closes a last line that lacks one and otherwise leaves a blank line
    // between cards, which the reader has to pass over.
    for (const std::string& name : cardtest::CorpusNames())
        all += ReadCorpus(name) + "\r\n";
    std::vector<CardPerson> persons = ReadAll(all);
    // Holds as long as each corpus file contains exactly one card. The index below also depends on
    // the sorted names: a new file that sorts before nextcloud.vcf moves it.
    ASSERT_EQ(persons.size(), cardtest::CorpusNames().size());
    // nextcloud.vcf, fifth, starts with a byte-order mark.
    EXPECT_EQ(persons[4].fullName, "محمد العلي");
}

TEST(CardReaderTest, NamesFromFnOrN)
{
    // Without N, the full name is split at its last blank, so "Mary Ann Smith" gives "Mary Ann"
    // and "Smith", and a single word becomes the first name. Without FN, the full name is put
    // together from first and last name, with no stray blank when one of them is missing.
    struct Case {
        const char* lines;
        const char* fullName;
        const char* first;
        const char* last;
    } cases[] = {
        {"FN:Mary Ann Smith", "Mary Ann Smith", "Mary Ann", "Smith"},
        {"FN:Cher", "Cher", "Cher", ""},
        {"N:Doe;John;;;", "John Doe", "John", "Doe"},
        {"N:Doe;;;;", "Doe", "", "Doe"},
        {"N:;John;;;", "John", "John", ""},
        // An N, even an empty one, is not guessed from FN.
        {"N:;;;;\r\nFN:Acme Corp", "Acme Corp", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string card = std::string("BEGIN:VCARD\r\nVERSION:3.0\r\n") + c.lines + "\r\nEND:VCARD\r\n";
        CardPerson p = ReadAll(card).at(0);
        EXPECT_EQ(p.fullName, c.fullName);
        EXPECT_EQ(p.values[F_FIRSTNAME], c.first);
        EXPECT_EQ(p.values[F_LASTNAME], c.last);
    }
}

TEST(CardReaderTest, KindsOfPhonesEmailsAndAddresses)
{
    // A line with neither home nor work goes to the home field, so a plain TEL becomes F_HPHONE
    // and a bare FAX F_HFAX, while a pager goes to F_WPAGER. Types combine whether they come as
    // repeated parameters or as one quoted list. A kind without a field, such as a car phone, an
    // "other" address or a sip handle, must stay a leftover.
    struct Case {
        const char* line;
        FIELDS field;  // F_END: kept as a leftover line
    } cases[] = {
        {"TEL;TYPE=VOICE:1", F_HPHONE},
        {"TEL:1", F_HPHONE},
        {"TEL;VALUE=uri;TYPE=home:tel:1", F_HPHONE},
        {"TEL;TYPE=CELL:1", F_HCPHONE},
        {"TEL;TYPE=WORK;TYPE=CELL:1", F_WCPHONE},
        {"TEL;TYPE=\"work,fax\":1", F_WFAX},
        {"TEL;FAX:1", F_HFAX},
        {"TEL;PAGER:1", F_WPAGER},
        {"TEL;TYPE=CAR:1", F_END},
        {"EMAIL;TYPE=x400:a@b", F_HEMAIL},
        {"EMAIL;TYPE=OTHER:a@b", F_IEMAIL3},
        {"URL;TYPE=other:http://a", F_IURL3},
        {"ADR:;;street;;;;", F_HADDRESS},
        {"ADR;TYPE=other:;;street;;;;", F_END},
        {"IMPP:sip:a@b", F_END},
        {"IMPP:msn:a%40b", F_IMSN},
        {"X-YAHOO:yah", F_IYAHOO},
        {"X-MSN:ms", F_IMSN},
        {"X-AIM:ai", F_IAIM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string card = std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:X\r\n") + c.line + "\r\nEND:VCARD\r\n";
        CardPerson p = ReadAll(card).at(0);
        int filled = 0;
        for (int i = 0; i < F_END; i++)
            if (i != F_FIRSTNAME && !p.values[i].empty())
                filled++;
        if (c.field == F_END) {
            EXPECT_EQ(filled, 0);
            // The leftover must equal the input line exactly, parameters and their spelling
            // included.
            EXPECT_EQ(p.extra, c.line);
        } else {
            // Counting the filled fields catches a value that lands in a second field as well as
            // the right one.
            EXPECT_EQ(filled, 1);
            EXPECT_FALSE(p.values[c.field].empty()) << kPersonFields[c.field].attribute;
            EXPECT_EQ(p.extra, "");
        }
    }
}

TEST(CardReaderTest, SecondOfAKindFillsTheOtherSlotsThenStays)
{
    // The three spare e-mail fields are shared by both kinds in order of arrival: 2@w takes the
    // first, 2@h and 3@h the next two, and 4@h finds none left. Phones, addresses and notes have
    // no spare here, so their second line stays.
    CardPerson p = ReadAll("BEGIN:VCARD\nVERSION:4.0\nFN:X\n"
                           "EMAIL;TYPE=work:1@w\nEMAIL;TYPE=work:2@w\nEMAIL:1@h\nEMAIL:2@h\n"
                           "EMAIL:3@h\nEMAIL:4@h\n"
                           "TEL;TYPE=home:1\nTEL;TYPE=home:2\n"
                           "ADR;TYPE=home:;;a;;;;\nADR;TYPE=home:;;b;;;;\n"
                           "NOTE:one\nNOTE:two\n"
                           "CATEGORIES:a,b\nCATEGORIES:c\nEND:VCARD\n")
                       .at(0);
    EXPECT_EQ(p.values[F_WEMAIL], "1@w");
    EXPECT_EQ(p.values[F_IEMAIL3], "2@w");
    EXPECT_EQ(p.values[F_HEMAIL], "1@h");
    EXPECT_EQ(p.values[F_IEMAIL4], "2@h");
    EXPECT_EQ(p.values[F_IEMAIL5], "3@h");
    EXPECT_EQ(p.values[F_HPHONE], "1");
    EXPECT_EQ(p.values[F_HADDRESS], "a");
    EXPECT_EQ(p.values[F_NOTES], "one");
    // Categories are the exception to first come, first kept: a second line is appended, so "a,b"
    // and "c" give one list and no leftover.
    EXPECT_EQ(p.values[F_GROUPNAME], "a,b,c");
    // Leftovers keep the order of the input and the whole line with its parameters, so nothing
    // about the unplaced values is lost.
    EXPECT_EQ(p.ExtraLines(), (std::vector<std::string>{"EMAIL:4@h", "TEL;TYPE=home:2",
                                                        "ADR;TYPE=home:;;b;;;;", "NOTE:two"}));
}

TEST(CardReaderTest, TextEncodings)
{
    // The folded 4.0 case splits the two bytes of alpha (CE B1) over two lines, so unfolding has
    // to work on bytes before any decoding. In the soft-break case the blank before "c" is
    // content, unlike a folding blank, and must survive. The byte-order mark is a separate literal
    // because the "be" of "begin" would otherwise be read as more hex digits of its last escape.
    struct Case {
        const char* name;
        std::string card;
        FIELDS field;
        const char* value;
    } cases[] = {
        {"2.1 bytes without CHARSET are Windows-1252",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xFCller;J\x9Arg\r\nEND:VCARD\r\n", F_LASTNAME, "Müller"},
        {"ISO-8859-1 by CHARSET",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:;Ren\xE9\r\nEND:VCARD\r\n", F_FIRSTNAME,
         "René"},
        {"quoted-printable with soft breaks",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=C3=\r\n=A9b=\r\n c\r\nEND:VCARD\r\n",
         F_NOTES, "aéb c"},
        {"bare QUOTED-PRINTABLE parameter",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;QUOTED-PRINTABLE:x=3Dy=0D=0Az\r\nEND:VCARD\r\n", F_NOTES,
         "x=y\nz"},
        {"a stray = before the end does not swallow it",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:end=\r\nEND:VCARD\r\n", F_NOTES,
         "end"},
        {"3.0 escapes",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a\\,b\\;c\\\\d\\ne\\Nf\r\nEND:VCARD\r\n", F_NOTES,
         "a,b;c\\d\ne\nf"},
        {"folding with a tab, across a UTF-8 character",
         "BEGIN:VCARD\nVERSION:4.0\nNOTE:\xCE\n\t\xB1\xCE\xB2\nEND:VCARD\n", F_NOTES, "αβ"},
        {"lower-case names and BOM",
         "\xEF\xBB\xBF" "begin:vcard\nversion:4.0\nnote:x\nend:vcard\n", F_NOTES, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CardPerson> persons = ReadAll(c.card);
        // A refused card has already been reported by ReadAll; stopping here keeps persons[0] in
        // range.
        ASSERT_EQ(persons.size(), 1u);
        EXPECT_EQ(persons[0].values[c.field], c.value);
    }
}

TEST(CardReaderTest, BadInputIsRefusedWithItsLineAndTheNextCardIsRead)
{
    const std::string good = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Next\r\nEND:VCARD\r\n";
    // Lines count from 1 at the start of the input, and a property is reported at the line where
    // it begins. A truncated card is reported at its BEGIN. When the good card follows, its BEGIN
    // is what shows that the first card was never closed, and that line must still open the next
    // card.
    struct Case {
        const char* name;
        std::string input;
        size_t line;
        const char* message;
    } cases[] = {
        {"truncated card", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut\r\n", 1, "no END:VCARD"},
        {"invalid UTF-8 in 4.0", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:\xFF\xFE\r\nEND:VCARD\r\n", 3,
         "not UTF-8"},
        {"invalid UTF-8 in 3.0", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:a\xC3(\r\nEND:VCARD\r\n", 3,
         "not UTF-8"},
        {"UTF-8 that is not", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8:\xE9\r\nEND:VCARD\r\n",
         3, "CHARSET=UTF-8"},
        {"unknown CHARSET", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=X-NONE:a\r\nEND:VCARD\r\n", 3,
         "CHARSET=X-NONE"},
        {"unknown VERSION", "BEGIN:VCARD\r\nVERSION:5.0\r\nFN:A\r\nEND:VCARD\r\n", 2,
         "unknown vCard version \"5.0\""},
        {"no colon", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN A\r\nEND:VCARD\r\n", 3, "not a property line"},
        {"unclosed quote", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=\"home:1\r\nEND:VCARD\r\n", 3,
         "not a property line"},
        {"10 MB line", "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:" + std::string(10 << 20, 'x') +
                           "\r\nEND:VCARD\r\n",
         3, "longer than 1048576 bytes"},
        {"2 MB folded", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nPHOTO;ENCODING=b:" + [] {
             std::string s;
             for (int i = 0; i < 2100; i++)
                 s += std::string(999, 'A') + "\r\n ";
             return s;
         }() + "AA\r\nEND:VCARD\r\n",
         4, "longer than"},
        {"zero byte", std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a\0b\r\nEND:VCARD\r\n", 45), 3,
         "zero byte"},
        {"zero byte from quoted-printable",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=00b\r\nEND:VCARD\r\n", 3,
         "zero byte"},
        {"text outside a card", "hello\r\nworld\r\n", 1, "outside any card"},
        {"END without BEGIN", "END:VCARD\r\n", 1, "outside any card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each input runs twice: once to show that reading picks up at the next card, and once to
        // show that the input's end gives End and not a second refusal. For the two lines of text
        // outside a card, this also shows that they are refused together, once.
        for (bool followed : {true, false}) {
            std::istringstream in(c.input + (followed ? good : ""));
            CardReader reader(in);
            CardPerson p;
            CardProblem problem;
            ASSERT_EQ(reader.Next(p, problem), CardReader::Status::Refused);
            EXPECT_EQ(problem.line, c.line);
            EXPECT_NE(problem.message.find(c.message), std::string::npos) << problem.message;
            EXPECT_EQ(problem.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
                << problem.message;
            if (followed) {
                ASSERT_EQ(reader.Next(p, problem), CardReader::Status::Card) << problem.message;
                EXPECT_EQ(p.fullName, "Next");
            }
            EXPECT_EQ(reader.Next(p, problem), CardReader::Status::End);
        }
    }
}

namespace {
// A stream of `count` generated cards, handed out `chunk` bytes at a time:
// nothing holds more than one card's text.
class GeneratedCards : public std::streambuf {
public:
    GeneratedCards(int count, size_t chunk) : fCount(count), fChunk(chunk) {}

protected:
    // The stream calls this when the current piece is used up, and for the very first byte, as no
    // piece is set before. It makes a new card when the last one is handed out, then exposes its
    // next piece. A piece is not empty as long as fChunk is at least 1.
    int_type underflow() override
    {
        if (fPos == fCard.size()) {
            // Nothing changes on this path, so asking again after the end gives the end again.
            if (fMade == fCount)
                return traits_type::eof();
            // The note is folded: unfolding takes away the line break and one blank, so the second
            // blank stays and the value ends in " continued".
            fCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + std::to_string(fMade) +
                    "\r\nNOTE:" + std::string(100, 'n') + "\r\n  continued\r\nEND:VCARD\r\n";
            fMade++;
            fPos = 0;
        }
        size_t n = std::min(fChunk, fCard.size() - fPos);
        // The get area points into fPiece, so the piece has to be a member that lives on after the
        // call; the next call replaces it once it has been read.
        fPiece.assign(fCard, fPos, n);
        fPos += n;
        setg(fPiece.data(), fPiece.data(), fPiece.data() + n);
        return traits_type::to_int_type(fPiece[0]);
    }

private:
    int fCount;
    size_t fChunk;
    // Cards made so far, which is also the number in the next person's name.
    int fMade = 0;
    std::string fCard, fPiece;
    // Offset in fCard of the first byte not yet handed out. It equals the size of the empty fCard
    // at the start, so the first call makes a card.
    size_t fPos = 0;
};
}  // namespace

TEST(CardReaderTest, StreamsCardsFromAnyChunking)
{
    // Pieces of 1 byte separate every CR from its LF, 7 cuts cards at shifting places, and 70000
    // exceeds a card, so each piece is then one whole card.
    for (size_t chunk : {size_t(1), size_t(7), size_t(70000)}) {
        SCOPED_TRACE(chunk);
        // Fewer cards for the 1-byte pieces, where each byte costs a call of underflow.
        GeneratedCards source(chunk == 1 ? 50 : 3000, chunk);
        std::istream in(&source);
        CardReader reader(in);
        CardPerson p;
        CardProblem problem;
        int n = 0;
        // A refusal ends the loop just as the end of input does; the count after it tells the two
        // apart.
        while (reader.Next(p, problem) == CardReader::Status::Card) {
            EXPECT_EQ(p.fullName, "Person " + std::to_string(n));
            EXPECT_EQ(p.values[F_NOTES], std::string(100, 'n') + " continued");
            n++;
        }
        EXPECT_EQ(n, chunk == 1 ? 50 : 3000);
    }
}
