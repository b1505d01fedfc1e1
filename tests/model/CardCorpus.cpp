/*
 * Supplies the vCard tests with sample texts, the persons read from them, and a form of a card
 * that can be compared. For that form, lines are unfolded and parsed into properties up to the
 * first END, then each one is decoded to UTF-8 and handled by kind. Differences of spelling that
 * mean the same are levelled out on the way. The result is a multiset, so the order of properties
 * does not matter but a lost or doubled one does.
 */
#include "CardCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "model/CardLineReader.h"
#include "model/CardProperty.h"
#include "model/CardReader.h"
#include "model/CardText.h"

using namespace rw;

namespace cardtest {

std::filesystem::path CorpusFolder()
{
    // Built from the path of this source file at compile time, so the source tree must still be
    // there when the tests run.
    return std::filesystem::path(__FILE__).parent_path() / "cards";
}

std::vector<std::string> CorpusNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder()))
        if (entry.path().extension() == ".vcf")
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting gives each card a fixed position that tests can
    // index.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadCorpus(const std::string& name)
{
    // Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives
    // an empty string.
    std::ifstream in(CorpusFolder() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<CardPerson> ReadAll(const std::string& text)
{
    std::istringstream in(text);
    CardReader reader(in);
    std::vector<CardPerson> persons;
    CardPerson person;
    CardProblem problem;
    for (;;) {
        CardReader::Status s = reader.Next(person, problem);
        if (s == CardReader::Status::End)
            break;
        // A refusal is recorded without stopping, so the cards after it are still read and
        // returned.
        if (s == CardReader::Status::Refused)
            ADD_FAILURE() << problem.message;
        else
            persons.push_back(person);
    }
    return persons;
}

namespace {
std::string Decoded(CardProperty& p, const std::string& version)
{
    std::string encoding = CardText::Upper(p.Parameter("ENCODING"));
    // The transfer encoding is undone first, because CHARSET describes the bytes that come out of
    // it. Without CHARSET, bytes that are valid UTF-8 are kept and others are taken as
    // Windows-1252.
    std::string bytes = encoding == "QUOTED-PRINTABLE" ? CardText::DecodeQuotedPrintable(p.value)
                                                       : p.value;
    std::string text;
    std::string charset = p.Parameter("CHARSET");
    if (!charset.empty())
        EXPECT_TRUE(CardText::ToUtf8(bytes, charset, text)) << p.name;
    else if (CardText::IsUtf8(bytes))
        text = bytes;
    else
        text = CardText::Windows1252ToUtf8(bytes);
    // Line breaks a decoding brought in, as an escaped content line has them.
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // Drops the first half of a CR LF pair so that the pair gives one escaped break: "a", CR,
        // LF, "b" becomes a\nb with a literal backslash, as does a lone CR or LF.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\n' || text[i] == '\r' ? std::string("\\n") : std::string(1, text[i]);
    }
    return out;
}

std::string Components(const std::string& value, char separator)
{
    std::vector<std::string> parts = CardText::SplitEscaped(value, separator);
    // Trailing empty components carry nothing: "Doe;John;;;" becomes "Doe;John". Inner ones hold
    // positions and stay, so ";;street;;;;" becomes ";;street".
    while (!parts.empty() && parts.back().empty())
        parts.pop_back();
    std::string out;
    for (size_t i = 0; i < parts.size(); i++)
        out += (i ? std::string(1, separator) : "") + CardText::Unescape(parts[i]);
    return out;
}
}  // namespace

std::multiset<std::string> NormalLines(const std::string& text)
{
    static const std::set<std::string> kFieldProperties = {
        "N", "FN", "NICKNAME", "CATEGORIES", "ADR", "TEL", "EMAIL", "URL", "ORG", "TITLE", "NOTE"};
    static const std::map<std::string, std::string> kMessengers = {
        {"X-ICQ", "icq"}, {"X-AIM", "aim"}, {"X-YAHOO", "ymsgr"}, {"X-MSN", "msnim"},
        {"X-JABBER", "xmpp"}};
    std::istringstream in(text);
    CardLineReader lines(in, size_t(1) << 24);
    std::vector<CardProperty> properties;
    std::string line;
    size_t number;
    std::string version;
    while (lines.Next(line, number) == CardLineReader::Status::Line) {
        CardProperty p;
        if (!CardProperty::Parse(line, p))
            continue;
        if (p.name == "END")
            break;
        if (p.name == "VERSION")
            version = p.value;
        properties.push_back(p);
    }
    std::multiset<std::string> out;
    for (CardProperty& p : properties) {
        if (p.name == "BEGIN" || p.name == "VERSION" || p.name == "PRODID")
            continue;
        std::string value = Decoded(p, version);
        if (p.name == "UID" || p.name == "REV") {
            out.insert(p.name + ":" + value);
            continue;
        }
        if (kMessengers.count(p.name)) {
            // Written as the IMPP branch below writes it, so X-ICQ:123 and IMPP:icq:123 both give
            // "IMPP:icq:123".
            out.insert("IMPP:" + kMessengers.at(p.name) + ":" + CardText::Unescape(value));
            continue;
        }
        if (p.name == "IMPP") {
            size_t colon = value.find(':');
            std::string handle = CardText::Unescape(value.substr(colon + 1));
            std::string plain;
            for (size_t i = 0; i < handle.size(); i++) {
                // Undoes percent escapes when two more characters follow: "msn:a%40b" has the
                // handle a%40b, where 40 hex is '@', and gives "IMPP:msn:a@b".
                if (handle[i] == '%' && i + 2 < handle.size()) {
                    plain += char(std::stoi(handle.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    plain += handle[i];
                }
            }
            out.insert("IMPP:" + CardText::Lower(value.substr(0, colon)) + ":" + plain);
            continue;
        }
        if (kFieldProperties.count(p.name)) {
            std::string v;
            if (p.name == "N" || p.name == "ADR" || p.name == "ORG")
                v = Components(value, ';');
            else if (p.name == "CATEGORIES")
                v = Components(value, ',');
            else
                v = CardText::Unescape(value);
            // A phone written as a URI equals the plain one: "tel:1" becomes "1".
            if (p.name == "TEL" && CardText::Lower(v.substr(0, 4)) == "tel:")
                v = v.substr(4);
            // An empty field property counts as absent, apart from FN, which is kept even when
            // empty.
            if (!v.empty() || p.name == "FN")
                out.insert(p.name + ":" + v);
            continue;
        }
        bool binary = CardText::Lower(p.Parameter("ENCODING")) == "b" ||
                      CardText::Upper(p.Parameter("ENCODING")) == "BASE64";
        if (binary || value.compare(0, 5, "data:") == 0) {
            size_t comma = value.find(";base64,");
            // The marker ";base64," is 8 characters long, so in "data:image/png;base64,AAAA" it
            // starts at 14 and the data at 22. Without the marker the whole value is kept.
            std::string data = binary ? value : value.substr(comma == std::string::npos ? 0 : comma + 8);
            out.insert(p.name + ":" + CardText::StripBlanks(data));
            continue;
        }
        std::vector<std::string> parameters;
        for (const CardParameter& parameter : p.parameters) {
            // The value is already decoded, so these two no longer say anything about it.
            if (parameter.name == "CHARSET" || parameter.name == "ENCODING")
                continue;
            std::vector<std::string> values = parameter.values;
            if (parameter.name == "TYPE")
                for (std::string& v : values)
                    v = CardText::Lower(v);
            std::sort(values.begin(), values.end());
            std::string joined = parameter.name + "=";
            for (const std::string& v : values)
                joined += v + ",";
            parameters.push_back(joined);
        }
        std::sort(parameters.begin(), parameters.end());
        // Values and parameters are sorted by now, so item1.X-A;TYPE=WORK,Home:v gives
        // "item1.X-A;TYPE=home,work,:v". Without a group the key starts with the dot.
        std::string key = CardText::Lower(p.group) + "." + p.name;
        for (const std::string& parameter : parameters)
            key += ";" + parameter;
        out.insert(key + ":" + value);
    }
    return out;
}

}  // namespace cardtest
