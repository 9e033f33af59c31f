/*
 * Checks stored state bytes before any XML parser sees them. acceptedXmlText checks the
 * framework's header and length field, then hands the text to isAcceptedXml. That runs two passes:
 * a UTF-8 scan that rejects malformed, overlong or disallowed characters, then StoredXmlReader, a
 * one-pass recursive reader that keeps only a position into a string_view. Every step of the
 * reader is a prefix test that advances the position or refuses, so the input is read once and
 * nothing is copied. Element attributes named "value" are further limited by isStoredNumber, whose
 * digit limits keep number text short.
 */
#include "processor/StoredStateCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace StoredStateCheck
{
namespace
{
// readElement is called with depth 1 for the root and 2 for its children, so a grandchild (depth
// 3) is refused before anything of it is read.
constexpr int kMaxDepth = 2; // the root and the parameter entries
constexpr std::size_t kMaxIntegerDigits = 39;
constexpr std::size_t kMaxExponentDigits = 3;
// Digit limits keep the accumulated reference within uint32_t: at most 9999999 decimal or 0xFFFFFF
// hex. Values above 0x10FFFF are then refused by isXmlCharacter.
constexpr int kMaxDecimalReferenceDigits = 7; // 1114111, the last character
constexpr int kMaxHexReferenceDigits = 6;     // 10FFFF

constexpr std::string_view kDeclarationStart = "<?xml";
constexpr std::string_view kPredefinedEntities[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };

bool isXmlCharacter (uint32_t c) noexcept
{
    // The gaps exclude the surrogates D800–DFFF and the two non-characters FFFE and FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Every sequence complete and in its shortest form, every character one that XML allows.
bool holdsOnlyXmlCharactersInUtf8 (std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = (unsigned char) text[i];
        std::size_t length = 1;
        uint32_t character = lead;
        uint32_t smallest = 0;
        if (lead >= 0x80)
        {
            // A lone continuation byte (0x80–0xBF) or a lead of 0xF8 or above falls to the else
            // branch. Leads 0xF5–0xF7 pass here but decode above 0x10FFFF and fail later.
            if ((lead & 0xE0) == 0xC0)
                length = 2, character = lead & 0x1Fu, smallest = 0x80;
            else if ((lead & 0xF0) == 0xE0)
                length = 3, character = lead & 0x0Fu, smallest = 0x800;
            else if ((lead & 0xF8) == 0xF0)
                length = 4, character = lead & 0x07u, smallest = 0x10000;
            else
                return false;
        }
        // Refuses a sequence cut off at the end of the text, e.g. a final byte 0xE2 alone.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = (unsigned char) text[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            character = (character << 6) | (next & 0x3Fu);
        }
        // smallest refuses overlong forms: C0 80 decodes to 0, below 0x80. An encoded surrogate
        // such as ED A0 80 gives 0xD800, which isXmlCharacter refuses.
        if (character < smallest || ! isXmlCharacter (character))
            return false;
        i += length;
    }
    return true;
}

bool isAsciiLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isNameStart (char c) noexcept { return isAsciiLetter (c) || c == '_' || c == ':'; }
bool isNameCharacter (char c) noexcept { return isNameStart (c) || isDigit (c) || c == '.' || c == '-'; }
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int digitValue (char c, int base) noexcept
{
    int value = -1;
    if (isDigit (c))
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // A hex letter in base 10 gives 10, which is not below 10, so it counts as a non-digit.
    return value < base ? value : -1;
}

bool equalsIgnoringCase (std::string_view text, std::string_view lowerCase) noexcept
{
    // Only text is folded to lower case, so the second argument must already be lower case.
    return text.size() == lowerCase.size()
           && std::equal (text.begin(), text.end(), lowerCase.begin(),
                          [] (char a, char b) { return (a >= 'A' && a <= 'Z' ? (char) (a - 'A' + 'a') : a) == b; });
}

// Walks the text once, refusing at the first thing outside the accepted subset.
class StoredXmlReader
{
public:
    explicit StoredXmlReader (std::string_view textToRead) noexcept : text (textToRead) {}

    bool readDocument()
    {
        // The declaration is optional, but text starting with "<?xml" must then parse as one.
        if (text.starts_with (kDeclarationStart) && ! readDeclaration())
            return false;
        skipSpace();
        if (! readElement (1))
            return false;
        skipSpace();
        // Anything after the root element other than white space is refused.
        return position == text.size();
    }

private:
    enum class Owner
    {
        declaration,
        element
    };

    bool readDeclaration()
    {
        position += kDeclarationStart.size();
        return readAttributes (Owner::declaration) && skip ("?>");
    }

    bool readElement (int depth)
    {
        std::string_view name;
        // The opening name is kept so that the closing tag can be compared with it.
        if (depth > kMaxDepth || ! skip ("<") || ! readName (name) || ! readAttributes (Owner::element))
            return false;
        if (skip ("/>"))
            return true;
        if (! skip (">"))
            return false;

        for (;;)
        {
            skipSpace();
            // A closing tag is checked before recursing. Any text, comment, CDATA or DOCTYPE then
            // reaches readElement, where a missing '<' or a '!' that readName refuses ends the
            // read.
            if (skip ("</"))
            {
                std::string_view closingName;
                if (! readName (closingName) || closingName != name)
                    return false;
                skipSpace();
                return skip (">");
            }
            if (! readElement (depth + 1))
                return false;
        }
    }

    // Reads up to the end of the tag, leaving its closing characters for the caller.
    bool readAttributes (Owner owner)
    {
        std::vector<std::string_view> names;
        for (;;)
        {
            const bool spaced = skipSpace();
            // Either terminator breaks the loop; the caller then accepts only the ones valid for
            // its owner.
            if (at (">") || at ("/>") || at ("?>"))
                break;

            std::string_view name;
            std::string_view value;
            // Attributes must be separated by white space, so a="1"b="2" is refused.
            if (! spaced || ! readName (name) || name.starts_with ("base64:"))
                return false;
            skipSpace();
            if (! skip ("="))
                return false;
            skipSpace();
            if (! readQuotedValue (value))
                return false;
            // Only element attributes are checked, so declaration attributes such as version are
            // not number-checked.
            if (owner == Owner::element && name == "value" && ! isStoredNumber (value))
                return false;
            names.push_back (name);
        }

        std::sort (names.begin(), names.end());
        // Sorting brings equal names next to each other, so one adjacent_find finds any repeat.
        // The views compare by content.
        return std::adjacent_find (names.begin(), names.end()) == names.end();
    }

    bool readName (std::string_view& name)
    {
        const auto start = position;
        if (position == text.size() || ! isNameStart (text[position]))
            return false;
        while (position < text.size() && isNameCharacter (text[position]))
            ++position;
        name = text.substr (start, position - start);
        return true;
    }

    bool readQuotedValue (std::string_view& value)
    {
        if (! skip ("\""))
            return false;
        const auto start = position;
        while (position < text.size())
        {
            const char c = text[position];
            if (c == '"')
            {
                value = text.substr (start, position - start);
                ++position;
                return true;
            }
            // A raw '<' ends the value as refused; a raw '>' is allowed.
            if (c == '<')
                return false;
            if (c != '&')
                ++position;
            else if (! readReference())
                return false;
        }
        // The text ended before the closing quote.
        return false;
    }

    bool readReference()
    {
        ++position; // '&'
        // Each entity includes its ';', so "&amp" without one is not matched here.
        for (const auto entity : kPredefinedEntities)
            if (skip (entity))
                return true;
        if (! skip ("#"))
            return false;

        // Only a lowercase 'x' marks hex: "&#X41;" reads no digits and is refused.
        const bool hex = skip ("x");
        const int base = hex ? 16 : 10;
        const int maxDigits = hex ? kMaxHexReferenceDigits : kMaxDecimalReferenceDigits;
        uint32_t character = 0;
        int digits = 0;
        for (; position < text.size() && digitValue (text[position], base) >= 0; ++position)
        {
            if (++digits > maxDigits)
                return false;
            character = character * (uint32_t) base + (uint32_t) digitValue (text[position], base);
        }
        // Example: "&#x10FFFF;" is accepted; "&#1114112;" (0x110000) and "&#0;" are refused by
        // isXmlCharacter.
        return digits > 0 && skip (";") && isXmlCharacter (character);
    }

    bool skipSpace() noexcept
    {
        const auto start = position;
        while (position < text.size() && isSpace (text[position]))
            ++position;
        return position > start;
    }

    // position only moves past characters already checked, so it never exceeds text.size() and
    // substr cannot throw.
    bool at (std::string_view literal) const noexcept { return text.substr (position).starts_with (literal); }

    bool skip (std::string_view literal) noexcept
    {
        if (! at (literal))
            return false;
        position += literal.size();
        return true;
    }

    std::string_view text;
    std::size_t position = 0;
};
} // namespace

std::optional<std::string_view> acceptedXmlText (const void* data, int sizeInBytes)
{
    // At least one byte of text must follow the 8-byte header.
    if (data == nullptr || sizeInBytes <= (int) kHeaderBytes)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*> (data);
    // Read as signed, so a length word with the top bit set is negative and refused.
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length must fit in the bytes given after the header, so the view stays inside the
    // caller's buffer.
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagicNumber || length <= 0 || (std::size_t) length > kMaxXmlBytes
        || length > sizeInBytes - (int) kHeaderBytes)
        return std::nullopt;

    // The view points into the caller's buffer and is only valid while that buffer lives.
    const std::string_view text (reinterpret_cast<const char*> (bytes + kHeaderBytes), (std::size_t) length);
    if (! isAcceptedXml (text))
        return std::nullopt;
    return text;
}

bool isAcceptedXml (std::string_view text)
{
    // The UTF-8 pass runs first, so the reader sees only well-formed text.
    return holdsOnlyXmlCharactersInUtf8 (text) && StoredXmlReader (text).readDocument();
}

bool isStoredNumber (std::string_view text) noexcept
{
    std::size_t i = 0;
    const auto readDigits = [&]
    {
        const auto start = i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        return i - start;
    };

    if (text.starts_with ('-'))
        ++i;
    const auto unsignedPart = text.substr (i);
    // A leading minus is allowed before the non-finite spellings too, as in "-inf".
    if (equalsIgnoringCase (unsignedPart, "inf") || equalsIgnoringCase (unsignedPart, "nan"))
        return true;
    // Example "-nan(ind)": unsignedPart is "nan(ind)" and the payload "ind". An empty payload,
    // "nan()", is also accepted.
    if (equalsIgnoringCase (unsignedPart.substr (0, 4), "nan(") && unsignedPart.ends_with (')'))
    {
        const auto payload = unsignedPart.substr (4, unsignedPart.size() - 5);
        return std::all_of (payload.begin(), payload.end(), [] (char c) { return isAsciiLetter (c) || isDigit (c) || c == '_'; });
    }

    const auto integerDigits = readDigits();
    // A digit must come first, so ".5" and "+1" are refused.
    if (integerDigits == 0 || integerDigits > kMaxIntegerDigits)
        return false;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        // A point needs digits after it, so "1." is refused.
        if (readDigits() == 0)
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        const auto exponentDigits = readDigits();
        // "1e999" passes this syntax check; "1e1000" is refused.
        if (exponentDigits == 0 || exponentDigits > kMaxExponentDigits)
            return false;
    }
    // Any character left over, such as "1.0f", refuses the whole text.
    return i == text.size();
}
} // namespace StoredStateCheck
