/*
 * Checks three entry points of StoredStateCheck: which XML texts isAcceptedXml takes, which
 * spellings isStoredNumber counts as numbers, and how acceptedXmlText pulls the XML text out of a
 * frame made of a four-byte magic number and a four-byte length. Each check is a table that pairs
 * an input with its expected verdict and puts the case name in the failure message, so a new case
 * is one line. The accepted XML is narrow: at most two levels of elements, double-quoted
 * attributes separated by white space, the five predefined entities, bounded character references,
 * well-formed UTF-8, and number spellings in value attributes.
 */
#include "processor/StoredStateCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using StoredStateCheck::isAcceptedXml;
using StoredStateCheck::isStoredNumber;

// The declaration ends in a space, so texts built from it have white space between the declaration
// and the root. A space before the declaration itself is refused.
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// One XML case: its name for the failure message, the text, and whether it must be accepted.
struct TextCase
{
    const char* name;
    std::string text;
    bool accepted;
};

// Puts the given string into a `note` attribute of a valid PARAM child. Each such case then tests
// only the rules for attribute values, since everything around it, including value="50", is
// accepted on its own.
std::string withAttribute (const std::string& attributeValue)
{
    return kDeclaration + R"(<PARAMS><PARAM id="mix" value="50" note=")" + attributeValue + R"("/></PARAMS>)";
}

TEST (StoredStateCheck, AcceptsTheXmlSubsetThePluginWritesAndRefusesTheRest)
{
    // Accepted cases come first. Many refused cases differ from an accepted one in a single
    // feature. For example, "&#x10FFFF;" passes but "&#x110000;" does not, "&#9;" passes but
    // "&#1;" does not, and the two-, three- and four-byte characters pass while a cut-off or
    // overlong sequence does not.
    const TextCase cases[] = {
        { "what the plug-in writes", kDeclaration + R"(<PARAMS><PARAM id="colorAir" value="0.0"/><PARAM id="decay" value="1.399999976158142"/></PARAMS>)", true },
        { "an empty root", kDeclaration + "<PARAMS/>", true },
        { "no declaration", R"(<PARAMS><PARAM id="mix" value="5"/></PARAMS>)", true },
        { "white space between elements and attributes", "<PARAMS>\r\n\t<PARAM  id = \"mix\"\nvalue=\"5\" />\n</PARAMS >\n", true },
        { "a foreign root with foreign children", kDeclaration + R"(<OTHER a="1"><X b="c"></X><y:z.w-v/></OTHER>)", true },
        { "the predefined entities", withAttribute ("&amp;&lt;&gt;&quot;&apos;"), true },
        { "character references", withAttribute ("&#233;&#xE9;&#x10FFFF;&#9;"), true },
        { "characters of two, three and four bytes", withAttribute ("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9"), true },
        { "raw '>', quote and line breaks in a value", withAttribute ("a>b'c\n\t"), true },

        { "empty", "", false },
        { "only a declaration", kDeclaration, false },
        { "a DOCTYPE", R"(<!DOCTYPE PARAMS><PARAMS/>)", false },
        { "entity declarations", R"(<!DOCTYPE PARAMS [<!ENTITY a "b">]><PARAMS/>)", false },
        { "a comment", "<PARAMS><!-- x --></PARAMS>", false },
        { "a CDATA section", "<PARAMS><![CDATA[x]]></PARAMS>", false },
        { "a processing instruction in the root", "<PARAMS><?x?></PARAMS>", false },
        { "a processing instruction before the root", "<?x?><PARAMS/>", false },
        { "a declaration after white space", " " + kDeclaration + "<PARAMS/>", false },
        { "an unterminated declaration", R"(<?xml version="1.0" <PARAMS/>)", false },
        { "elements three deep", "<PARAMS><PARAM><X/></PARAM></PARAMS>", false },
        { "text inside an element", "<PARAMS>a</PARAMS>", false },
        { "a reference between elements", "<PARAMS>&#32;</PARAMS>", false },
        { "a closing tag of another name", "<PARAMS></OTHER>", false },
        { "an unclosed root", "<PARAMS>", false },
        { "a second root", "<PARAMS/><PARAMS/>", false },
        { "text after the root", "<PARAMS/>x", false },
        { "single quotes", "<PARAMS a='1'/>", false },
        { "an attribute without a value", "<PARAMS a/>", false },
        { "attributes without space between them", R"(<PARAMS a="1"b="2"/>)", false },
        { "a repeated attribute", R"(<PARAMS><PARAM id="decay" id="mix" value="5"/></PARAMS>)", false },
        { "a name starting with a digit", "<1PARAMS/>", false },
        { "a name with a non-ASCII letter", "<PAR\xC3\x84MS/>", false },
        { "a binary attribute", R"(<PARAMS base64:id="bWl4"/>)", false },
        { "'<' in a value", withAttribute ("a<b"), false },
        { "a bare ampersand", withAttribute ("a & b"), false },
        { "an unknown entity", withAttribute ("&nbsp;"), false },
        { "an upper-case entity", withAttribute ("&AMP;"), false },
        { "a reference without digits", withAttribute ("&#;"), false },
        { "a hexadecimal reference without digits", withAttribute ("&#x;"), false },
        { "a reference without semicolon", withAttribute ("&#65"), false },
        { "a reference to NUL", withAttribute ("&#0;"), false },
        { "a reference to a control character", withAttribute ("&#1;"), false },
        { "a reference to a surrogate", withAttribute ("&#xD800;"), false },
        { "a reference beyond U+10FFFF", withAttribute ("&#x110000;"), false },
        { "a reference with too many digits", withAttribute ("&#00000065;"), false },
        { "an unterminated value", R"(<PARAMS a="1/>)", false },
        { "an overlong encoding", withAttribute ("\xC0\xAF"), false },
        { "an encoded surrogate", withAttribute ("\xED\xA0\x80"), false },
        { "a character beyond U+10FFFF", withAttribute ("\xF4\x90\x80\x80"), false },
        { "a cut-off sequence", withAttribute ("\xE2\x82"), false },
        { "a sequence cut off at the end", R"(<PARAMS a=")" "\xE2\x82", false },
        { "a stray continuation byte", withAttribute ("\x80"), false },
        { "bytes that never start a character", withAttribute ("\xFE\xFF"), false },
        { "a control character", withAttribute ("\x01"), false },
        { "a NUL", withAttribute (std::string (1, '\0')), false },
        { "U+FFFE", withAttribute ("\xEF\xBF\xBE"), false },
        { "a value that is no number", R"(<PARAMS><PARAM id="mix" value="five"/></PARAMS>)", false },
        { "a value on a foreign element that is no number", R"(<PARAMS><X value="5%"/></PARAMS>)", false },
    };

    // EXPECT rather than ASSERT, so one run reports every case that fails, not just the first.
    for (const auto& c : cases)
        EXPECT_EQ (isAcceptedXml (c.text), c.accepted) << c.name;
}

// The lists mark the edges of the accepted spellings. '1e400' passes but '1e1000' does not. The
// 39-digit integer passes, while the same digits with one more zero, 40 digits, do not. NaN
// spellings with '(ind)' or '(0x1_a)' pass, but 'nan(', 'nan(a b)' and 'infinity' do not. A
// leading '+', surrounding spaces, a bare '.' and hexadecimal are all refused.
TEST (StoredStateCheck, StoredNumbersAreTheSpellingsOfFloatsAndOfNonFiniteValues)
{
    for (const char* number : { "0.0", "-0.0", "12", "-24.0", "1.399999976158142", "0.00001000100019155070", "1.0e-45",
                                "3.402823466385289e38", "1E+5", "1e400", "340282346638528859811704183484516925440",
                                "nan", "-nan", "NaN", "inf", "-inf", "INF", "-nan(ind)", "nan(0x1_a)" })
        EXPECT_TRUE (isStoredNumber (number)) << number;

    for (const char* text : { "", "-", "1e1000", "1e99999999999", "+1", " 1", "1 ", "1.", ".5", "1.5.5", "0x10", "1e",
                              "1e+", "--1", "1,5", "5abc", "infinity", "nan(", "nan(a b)", "nanx", "-inf5",
                              "3402823466385288598117041834845169254400" })
        EXPECT_FALSE (isStoredNumber (text)) << text;
}

// Writes the magic number and then the length, each with the low byte first. A length of 9 becomes
// 09 00 00 00, and −1, cast to uint32_t, becomes FF FF FF FF. The text follows unchanged, with a
// zero byte only if the caller adds one.
std::vector<uint8_t> framed (uint32_t magic, int32_t length, const std::string& text)
{
    std::vector<uint8_t> bytes (8);
    for (int i = 0; i < 4; ++i)
    {
        bytes[(size_t) i] = (uint8_t) (magic >> (8 * i));
        bytes[(size_t) i + 4] = (uint8_t) ((uint32_t) length >> (8 * i));
    }
    bytes.insert (bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST (StoredStateCheck, TakesTheTextThatTheLengthFieldGivesAndNothingAfterIt)
{
    // Every case except "another magic number" uses this value. That case differs only in the
    // lowest byte, which is the first byte of the frame.
    constexpr uint32_t magic = 0x21324356u;
    const std::string document = "<PARAMS/>";
    // The length of the text without its zero byte: 9 for "<PARAMS/>".
    const auto size = (int32_t) document.size();
    // Well-formed apart from its size: kMaxXmlBytes letters plus 14 bytes of markup. Only the
    // limit can refuse it.
    const std::string tooLong = "<PARAMS a=\"" + std::string (StoredStateCheck::kMaxXmlBytes, 'a') + "\"/>";

    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        { "the text and its zero byte", framed (magic, size, document + '\0'), true },
        { "without the zero byte", framed (magic, size, document), true },
        { "with a host's data after it", framed (magic, size, document + '\0' + "<?x\xFF"), true },
        { "a length short of the text", framed (magic, size - 2, document + '\0'), false },
        { "a length beyond the bytes", framed (magic, size + 2, document + '\0'), false },
        { "a length beyond the limit", framed (magic, (int32_t) tooLong.size(), tooLong + '\0'), false },
        { "a length of zero", framed (magic, 0, document + '\0'), false },
        { "a negative length", framed (magic, -1, document + '\0'), false },
        { "another magic number", framed (0x21324357u, size, document + '\0'), false },
        { "the header alone", framed (magic, size, ""), false },
    };

    // Each accepted case must return exactly `document`. This shows that the zero byte and
    // anything a host puts after the counted length are left out.
    for (const auto& c : cases)
    {
        const auto text = StoredStateCheck::acceptedXmlText (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (text.has_value(), c.accepted) << c.name;
        if (text.has_value())
            EXPECT_EQ (*text, document) << c.name;
    }
    // A null pointer with a size of zero gives no text.
    EXPECT_FALSE (StoredStateCheck::acceptedXmlText (nullptr, 0).has_value());
}
} // namespace
