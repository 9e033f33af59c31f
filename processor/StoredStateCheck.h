#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// What a restore accepts of the bytes a host hands over, checked before anything parses them.
// Project files may be damaged or crafted, and JUCE's XML parser is not safe on such bytes (deep
// nesting, entity declarations, cut-off UTF-8 and references, processing instructions and huge
// exponents crash or hang it). Only the narrow form that this plug-in writes gets through;
// anything else is refused as a whole.
namespace StoredStateCheck
{
// The framework's framing of the XML text: this magic number ("VC2!") as a little-endian word,
// then the text's length as a little-endian word.
inline constexpr uint32_t kMagicNumber = 0x21324356;
inline constexpr std::size_t kHeaderBytes = 8;

// The plug-in writes about 1.3 kB for its 34 parameters; fifty times that leaves room for
// whatever else a stored state carries.
inline constexpr std::size_t kMaxXmlBytes = 64 * 1024;

// The XML text inside stored bytes, when they pass every check: the framework's magic number,
// then a length field, then that many bytes of text (at most kMaxXmlBytes) that isAcceptedXml
// accepts. What follows the text is never read: hosts may append data of their own.
std::optional<std::string_view> acceptedXmlText (const void* data, int sizeInBytes);

// The subset of XML that the plug-in's state is written in:
// - valid UTF-8, every character complete and in its shortest form, and one that XML allows
//   (no NUL or other control characters besides tab, line feed and carriage return, no
//   surrogates, nothing beyond U+10FFFF, no U+FFFE or U+FFFF);
// - an optional leading XML declaration, then one root element, with only white space around;
// - no DOCTYPE, entity declaration, processing instruction, comment or CDATA section, and no
//   text inside elements but white space;
// - elements nested at most two deep (the root and its children), each closed by its own name;
// - names of ASCII letters, digits, '_', ':', '.' and '-', not starting with a digit, '.' or
//   '-'; no attribute named "base64:..." (JUCE reads those as binary data);
// - attribute values in double quotes, without '<', with '&' only as one of the five predefined
//   entities or as a decimal or hexadecimal character reference to a character XML allows;
// - no attribute repeated within a tag;
// - every element attribute named "value" in the number syntax of isStoredNumber.
bool isAcceptedXml (std::string_view text);

// The spellings of a stored value, all of which JUCE's number reading handles safely: an
// optional minus sign, then either digits (at most 39 before the point, the width of the largest
// float) with an optional fraction and an exponent of at most three digits, as JUCE writes every
// finite float ("0.0", "1.399999976158142", "1.0e-45"); or "inf" or "nan", in any case, the latter
// with an optional payload in parentheses, as the C and C++ libraries write non-finite values
// ("nan", "-nan", "inf", "-inf", "-nan(ind)") and older saves may hold them.
bool isStoredNumber (std::string_view text) noexcept;
} // namespace StoredStateCheck
