// Element names of the key coder's property-list documents.
//
// A document is a "plist" root (attribute version "1.0") holding one "dict"; every entry
// is a "key" element followed by one value element, a "dict" or an "array". A flag is an
// empty "true" or "false" element; "bool" is only the flag's type name and is never
// written. Each name exists as UTF-8 (the ...Utf8 form) and as a wide text.
#pragma once

#include <string_view>

inline constexpr std::string_view kPlistKeyUtf8 = "key";
inline constexpr std::string_view kPlistDictUtf8 = "dict";
inline constexpr std::string_view kPlistArrayUtf8 = "array";
inline constexpr std::string_view kPlistBoolUtf8 = "bool";
inline constexpr std::string_view kPlistIntegerUtf8 = "integer";
inline constexpr std::string_view kPlistRealUtf8 = "real";
inline constexpr std::string_view kPlistStringUtf8 = "string";
inline constexpr std::string_view kPlistDataUtf8 = "data";
inline constexpr std::string_view kPlistFalseUtf8 = "false";
inline constexpr std::string_view kPlistTrueUtf8 = "true";
inline constexpr std::string_view kPlistRootUtf8 = "plist";

inline constexpr std::u16string_view kPlistKey = u"key";
inline constexpr std::u16string_view kPlistDict = u"dict";
inline constexpr std::u16string_view kPlistArray = u"array";
inline constexpr std::u16string_view kPlistBool = u"bool";
inline constexpr std::u16string_view kPlistInteger = u"integer";
inline constexpr std::u16string_view kPlistReal = u"real";
inline constexpr std::u16string_view kPlistString = u"string";
inline constexpr std::u16string_view kPlistData = u"data";
inline constexpr std::u16string_view kPlistFalse = u"false";
inline constexpr std::u16string_view kPlistTrue = u"true";
inline constexpr std::u16string_view kPlistRoot = u"plist";

// The root's version attribute.
inline constexpr std::string_view kPlistVersionAttributeUtf8 = "version";
inline constexpr std::string_view kPlistVersionUtf8 = "1.0";
