/*
 * Text helpers around three forms of text: bytes in std::string, wide text with one code point per
 * element for editing, and 16-bit units for the operating system. Free functions convert between
 * the forms. A template of static functions works on narrow or wide strings, and its char version
 * also has format functions that take their values from a map or a QDSD. The date tables and
 * offsets are public static data that the whole process shares.
 */
#ifndef QD_QDSTRING_H
#define QD_QDSTRING_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A forward declaration is enough because QDSD is only taken by const reference here. Code that
// builds or reads one needs its full definition.
class QDSD;

// Text edited per character: one signed 32-bit code point per element.
using qdwchar = wchar_t;
using QDWString = std::basic_string<qdwchar>;
// Text in the form the operating system wants for input methods and clipboard.
using qdutf16string = std::basic_string<unsigned short>;

// Key and value type of the substitution map of QDStringUtilBase<char>::format.
class QDFormatMapString
{
public:
    // std::map::operator[] needs a default constructor to create the value of a new key, which
    // then starts as empty text.
    QDFormatMapString() = default;
    // A null pointer becomes empty text, because building a std::string from null is undefined.
    // The constructor is not explicit, so string literals can be used directly as map keys and
    // values.
    QDFormatMapString(const char* s) : mString(s ? s : "") {}
    QDFormatMapString(const std::string& s) : mString(s) {}

    // The reference points into this object and must not outlive it, for instance after its map
    // entry is erased.
    const std::string& getString() const { return mString; }
    // Counts bytes, not characters: "é" in UTF-8 gives 2.
    std::size_t length() const { return mString.length(); }

    // std::map orders keys and detects duplicates with this comparison alone. It is bytewise and
    // case-sensitive, so "Name" and "NAME" are two separate keys.
    bool operator<(const QDFormatMapString& rhs) const { return mString < rhs.mString; }
    bool operator==(const QDFormatMapString& rhs) const { return mString == rhs.mString; }

private:
    std::string mString;
};

// Nothing here needs an instance. The map type holds char text whatever T is, since
// QDFormatMapString wraps a std::string.
template <class T>
class QDStringUtilBase
{
public:
    using string_type = std::basic_string<T>;
    using size_type = typename string_type::size_type;
    using format_map_t = std::map<QDFormatMapString, QDFormatMapString>;

    static const string_type null;

    // This function and the two after it change the caller's string in place, so copy it first if
    // the original is still needed.
    static void trim(string_type& s);
    static void toUpper(string_type& s);
    static void toLower(string_type& s);

    // Dictionary order: case only breaks ties, runs of digits compare as numbers.
    static int compareDict(const string_type& a, const string_type& b);
    static bool precedesDict(const string_type& a, const string_type& b);
    // The pointers carry no length, so both texts must be zero-terminated.
    static int compareInsensitive(const T* a, const T* b);
    static int compareInsensitive(const string_type& a, const string_type& b);

    // Each returns false and leaves the out value untouched when the text
    // does not convert.
    static bool convertToBOOL(const string_type& s, bool& value);
    // Since a failed conversion leaves value alone, a caller can preset a default: with value at
    // 5, the text "abc" returns false and 5 remains.
    static bool convertToS32(const string_type& s, std::int32_t& value);
    static bool convertToU32(const string_type& s, std::uint32_t& value);
    static bool convertToF32(const string_type& s, float& value);
    static bool convertToF64(const string_type& s, double& value);

    static void getTokens(const string_type& text, std::vector<string_type>& tokens,
                          const string_type& delims);
    // Quote-aware splitting; see QDStringUtilBaseImpl::getTokens.
    static void getTokens(const string_type& text, std::vector<string_type>& tokens,
                          const string_type& drop_delims, const string_type& keep_delims,
                          const string_type& quotes, const string_type& escapes);

    // Returns a new string and leaves text as it was, unlike the in-place functions that follow.
    static string_type quote(const string_type& text, const string_type& triggers,
                             const string_type& escape);
    static void replaceString(string_type& s, const string_type& target,
                              const string_type& replacement);
    // The count is unsigned, so a negative argument such as -1 would turn into a huge number.
    static void replaceTabsWithSpaces(string_type& s, size_type spaces_per_tab);
    static void stripNonprintable(string_type& s);

    // The remaining members exist for QDStringUtilBase<char> only.
    static string_type getenv(const std::string& name, const string_type& dflt = string_type());

    static void setLocale(const std::string& name);
    static std::string getLocale();

    static std::int32_t format(string_type& s, const format_map_t& substitutions);
    static std::int32_t format(string_type& s, const QDSD& substitutions);
    // start is a non-const reference, so pass a variable and expect its position to change across
    // the call.
    static size_type getSubstitution(const string_type& instr, size_type& start,
                                     std::vector<string_type>& tokens);
    static bool simpleReplacement(string_type& replacement, const string_type& token,
                                  const format_map_t& substitutions);
    static bool simpleReplacement(string_type& replacement, const string_type& token,
                                  const QDSD& substitutions);
    static void formatNumber(string_type& num_str, const string_type& decimals);
    // A signed 32-bit count ends at 2147483647 seconds, about 68 years after the epoch. Wider time
    // values must be range-checked before they are narrowed.
    static bool formatDatetime(string_type& replacement, const string_type& token,
                               const string_type& param, std::int32_t seconds_since_epoch);

private:
    static std::string sLocale;
};

// A static member of a template may be defined in a header without causing duplicate symbols. Its
// initialization order relative to other globals is not fixed, so do not read it from another
// global's initializer.
template <class T>
const typename QDStringUtilBase<T>::string_type QDStringUtilBase<T>::null;

// These specializations must be declared before any use that would instantiate the member, and
// before the extern template lines below. The default for dflt may not be repeated here; the one
// in the class still applies.
template <>
std::string QDStringUtilBase<char>::getenv(const std::string& name, const std::string& dflt);
template <>
std::int32_t QDStringUtilBase<char>::format(std::string& s, const format_map_t& substitutions);
template <>
std::int32_t QDStringUtilBase<char>::format(std::string& s, const QDSD& substitutions);
// The return type stands before the class name and so needs its full spelling, while parameter
// types after it can use class names such as format_map_t.
template <>
std::string::size_type QDStringUtilBase<char>::getSubstitution(const std::string& instr,
                                                               std::string::size_type& start,
                                                               std::vector<std::string>& tokens);
template <>
bool QDStringUtilBase<char>::simpleReplacement(std::string& replacement, const std::string& token,
                                               const format_map_t& substitutions);
template <>
bool QDStringUtilBase<char>::simpleReplacement(std::string& replacement, const std::string& token,
                                               const QDSD& substitutions);
template <>
void QDStringUtilBase<char>::formatNumber(std::string& num_str, const std::string& decimals);
template <>
bool QDStringUtilBase<char>::formatDatetime(std::string& replacement, const std::string& token,
                                            const std::string& param,
                                            std::int32_t seconds_since_epoch);

using QDStringUtil = QDStringUtilBase<char>;
using QDWStringUtil = QDStringUtilBase<wchar_t>;

// Stops including files from instantiating the class themselves, so one source file must
// instantiate it explicitly for each of the two character types.
extern template class QDStringUtilBase<char>;
extern template class QDStringUtilBase<wchar_t>;

// Byte-level cleaners of ASCII text.
namespace QDStringFn
{
// Replaces every byte whose signed value is below 32 (controls and all bytes
// of 0x80 and above).
void replace_nonprintable_in_ascii(std::string& s, char replacement);
// Replaces only the control bytes 0 to 31.
void replace_ascii_controlchars(std::string& s, char replacement);
}

// Date tables and time-zone offsets used by date placeholders.
class QDStringOps
{
public:
    // These statics are writable from anywhere and carry no lock, so finish writing them before
    // other threads read them.
    static std::int64_t sLocalTimeOffset;
    static std::int64_t sPacificTimeOffset;
    static bool sPacificDaylightTime;
    // Look keys up with find, because operator[] would insert an empty entry for an unknown key.
    static std::map<std::string, std::string> datetimeToCodes;

    // Check the size before indexing these lists, since a list that has not been filled is empty.
    static std::vector<std::string> sWeekDayList;
    static std::vector<std::string> sWeekDayShortList;
    static std::vector<std::string> sMonthList;
    static std::vector<std::string> sMonthShortList;
    static std::string sDayFormat;
    static std::string sAM;
    static std::string sPM;

    static void setupDatetimeInfo(bool pacific_daylight_time);
    static void setupWeekDaysNames(const std::string& data);
    static void setupWeekDaysShortNames(const std::string& data);
    static void setupMonthNames(const std::string& data);
    static void setupMonthShortNames(const std::string& data);
    static void setupDayFormat(const std::string& data);

    // A double holds whole numbers exactly only up to 2^53, so a 64-bit count of 9007199254740993
    // arrives as 9007199254740992.
    static std::string getReadableNumber(double num);
};

// len counts bytes, not characters: "é" is two bytes but one wide element.
QDWString utf8str_to_wstring(const char* utf8str, std::size_t len);
QDWString utf8str_to_wstring(const std::string& utf8str);
std::string wstring_to_utf8str(const qdwchar* wstr, std::size_t len);
std::string wstring_to_utf8str(const QDWString& wstr);
// len counts 16-bit units. The pair D83D DE00 is two units but the single code point 1F600.
QDWString utf16str_to_wstring(const unsigned short* utf16str, std::size_t len);
QDWString utf16str_to_wstring(const qdutf16string& utf16str);
qdutf16string wstring_to_utf16str(const qdwchar* wstr, std::size_t len);
qdutf16string wstring_to_utf16str(const QDWString& wstr);
// One unit can need three UTF-8 bytes, as 20AC does, so the byte length may exceed the unit count.
std::string utf16str_to_utf8str(const unsigned short* utf16str, std::size_t len);
std::string utf16str_to_utf8str(const qdutf16string& utf16str);
// Every malformed sequence becomes "?".
std::string rawstr_to_utf8(const std::string& raw);

// Writes 1 to 6 bytes (no terminator) into outchars, which holds at least 7.
int wchar_to_utf8chars(qdwchar inchar, char* outchars);
int wchar_utf8_length(qdwchar wc);
// In UTF-8 "aé€" takes 1 + 2 + 3 = 6 bytes for 3 wide elements, so never use one count in place of
// the other.
int wstring_utf8_length(const QDWString& wstr);
// Number of wide elements from start that utf16_length UTF-16 units cover;
// unaligned is set when that length ends inside a surrogate pair.
int wstring_wstring_length_from_utf16_length(const QDWString& wstr, int woffset,
                                             int utf16_length, bool* unaligned = nullptr);

std::string utf8str_trim(const std::string& utf8str);
std::string utf8str_tolower(const std::string& utf8str);
// The limit is in bytes here and in symbols in the next function: "éé" is 4 bytes but 2 symbols.
std::string utf8str_truncate(const std::string& utf8str, int max_bytes);
std::string utf8str_symbol_truncate(const std::string& utf8str, std::size_t symbol_count);
std::string utf8str_removeCRLF(const std::string& utf8str);

// An empty optional is distinct from an empty string. Test it before dereferencing, which is
// undefined when it holds nothing.
std::optional<std::string> qdstring_getoptenv(const std::string& name);

// Splits at every ":"; the last piece is always appended.
void tokenizeStringToArray(const std::string& data, std::vector<std::string>& output);

// Check the result before relying on the contents of str.
bool _read_file_into_string(std::string& str, const std::string& filename);

#endif
