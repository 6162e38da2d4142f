#include "core/KeyCoderPC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>

#include <pugixml.hpp>

#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/Mutex.h"
#include "core/ResourceText.h"
#include "core/Stream.h"
#include "core/Streamable.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WaitCursor.h"
#include "platform/FrameworkException.h"
#include "tables/PlistNames.h"

namespace {

namespace fs = std::filesystem;

const std::string kKey(kPlistKeyUtf8);
const std::string kDict(kPlistDictUtf8);
const std::string kArray(kPlistArrayUtf8);
const std::string kBool(kPlistBoolUtf8);
const std::string kInteger(kPlistIntegerUtf8);
const std::string kReal(kPlistRealUtf8);
const std::string kString(kPlistStringUtf8);
const std::string kData(kPlistDataUtf8);
const std::string kTrue(kPlistTrueUtf8);
const std::string kFalse(kPlistFalseUtf8);
const std::string kRoot(kPlistRootUtf8);

// The companion that keeps a file's previous content while a writing coder is open.
constexpr const char* kBackupSuffix = "-TEMP.xml";
// The source name and lines that the exception reports carry.
constexpr const char* kSourceName = "..\\Cross\\Source\\UKeyCoderPC";
constexpr int kDamagedStreamLine = 425;
// The lines of the standard and the unknown exception of each guarded step.
constexpr int kLoadLine = 1032;
constexpr int kLoadUnknownLine = 1039;
constexpr int kPrepareLine = 714;
constexpr int kPrepareUnknownLine = 721;
constexpr int kSaveLine = 934;
constexpr int kSaveUnknownLine = 941;
constexpr int kWriteKeyEntryLine = 1477;
constexpr int kWriteKeyEntryUnknownLine = 1484;
constexpr unsigned kPrologTextId = 44127;

std::atomic<bool> gTraceEnabled{false};

// The coder's failures are shown as the program shows them: an application box without
// a custom icon.
void ReportKeyCoderMessage(const std::string& text) {
    AppMessageBox(Utf8StringToWide(text), MB_OK, 0, -1);
}

void ShowKeyCoderParserMessage(const char* caption, const char* text) {
    ShowMessageBox(caption, text);
}

// The key trace file, "xmllog.txt" in the log folder; the first coder made names it.
const std::string& KeyCoderTracePath() {
    static const std::string path = GetLogFolder() + "xmllog.txt";
    return path;
}

// Appends to the key trace while the trace switch is on.
void TraceKeyCoderLine(const std::string& line) {
    AppendLogLine(KeyCoderTracePath().c_str(), "%s", line.c_str());
}

// Held while a document is loaded, prepared or decoded.
CMutexPC& KeyCoderLock() {
    static CMutexPC lock;
    return lock;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Key names are compared ignoring case the way the wide-text comparison does it: by
// character, so that non-ASCII letters also match their other case.
bool KeyEqualNoCase(const std::string& a, const std::string& b) {
    if (EqualNoCase(a, b)) {
        return true;
    }
    return CompareWStringsNoCase(Utf8StringToWide(a), Utf8StringToWide(b)) == 0;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text to a 32-bit number as the C library's wide atol does: leading white space,
// an optional sign, the decimal digits up to the first other character; 0 without
// digits; saturated at the 32-bit limits.
long ParseLong(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<long>(value);
}

// The longest leading part of the text that forms a number, as the C library's wide
// atof reads it (always with a full stop); 0.0 when there is none.
double ParseDouble(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] != '+' && text[i] != '-') {
        double value = 0.0;
        const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (result.ec == std::errc()) {
            return negative ? -value : value;
        }
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone when it overflows or underflows.
            return std::strtod(text.c_str() + (negative ? i - 1 : i), nullptr);
        }
    }
    return 0.0;
}

// The five predefined entities are decoded; every other entity form stays as it is.
std::string DecodeEntities(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '&') {
            static const struct {
                const char* entity;
                char c;
            } kEntities[] = {{"&lt;", '<'}, {"&amp;", '&'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
            bool decoded = false;
            for (const auto& entity : kEntities) {
                const std::size_t length = std::strlen(entity.entity);
                if (std::strncmp(p, entity.entity, length) == 0) {
                    out += entity.c;
                    p += length - 1;
                    decoded = true;
                    break;
                }
            }
            if (decoded) {
                continue;
            }
        }
        out += *p;
    }
    return out;
}

void EscapeText(std::string& out, const std::string& text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
}

bool IsBlankText(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            return false;
        }
    }
    return true;
}

bool IsContainerName(const char* name) {
    return EqualNoCase(name, kRoot) || EqualNoCase(name, kDict) || EqualNoCase(name, kArray);
}

// Documents nested deeper than this are refused as damaged: the program writes a few
// levels, and every walk of the tree below would have to go this deep.
constexpr int kMaxElementDepth = 256;

// Whether any node lies more than `limit` levels below `top`; walks without recursion,
// so that a document of any depth is measured safely.
bool IsDeeperThan(pugi::xml_node top, int limit) {
    pugi::xml_node node = top.first_child();
    int depth = 1;
    while (node) {
        if (depth > limit) {
            return true;
        }
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == top) {
                return false;
            }
        }
        node = node.next_sibling();
    }
    return false;
}

// Recurses once per element level: called only on trees no deeper than kMaxElementDepth.
void DecodeTree(pugi::xml_node node) {
    // A text of blanks only is a value (a separator written as " "), except inside a
    // container, where it is only the layout of an empty dictionary or array.
    if (node.type() == pugi::node_element && IsContainerName(node.name())) {
        pugi::xml_node only = node.first_child();
        if (only && !only.next_sibling() && only.type() == pugi::node_pcdata && IsBlankText(only.value())) {
            node.remove_child(only);
        }
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            child.set_value(DecodeEntities(child.value()).c_str());
        } else if (child.type() == pugi::node_element) {
            for (pugi::xml_attribute attribute = child.first_attribute(); attribute;
                 attribute = attribute.next_attribute()) {
                attribute.set_value(DecodeEntities(attribute.value()).c_str());
            }
            DecodeTree(child);
        }
    }
}

// The text of an element: its character data (entities decoded, CDATA as it stands);
// empty for an element with child elements.
std::string ElementText(pugi::xml_node node) {
    if (!node) {
        return {};
    }
    std::string text;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            return {};
        }
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

bool IsTag(pugi::xml_node node, const std::string& name) {
    return node && node.type() == pugi::node_element && EqualNoCase(node.name(), name);
}

// The value text of a found element: its text, else the tag of an empty true, false,
// array or dict element ("dict" for a nested dictionary), else empty.
std::string GetElementValue(pugi::xml_node node) {
    std::string text = ElementText(node);
    if (text.empty() &&
        (IsTag(node, kTrue) || IsTag(node, kFalse) || IsTag(node, kArray) || IsTag(node, kDict))) {
        text = node.name();
    }
    return text;
}

// Recurses once per element level: parsed documents are no deeper than kMaxElementDepth,
// and written ones hold the program's own records.
void WriteElement(std::string& out, pugi::xml_node node, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    switch (node.type()) {
    case pugi::node_element: {
        out += indent + "<" + node.name();
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            out += std::string(" ") + attribute.name() + "=\"";
            EscapeText(out, attribute.value(), true);
            out += "\"";
        }
        bool hasElements = false;
        bool hasContent = false;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            hasContent = true;
            hasElements = hasElements || child.type() == pugi::node_element;
        }
        if (!hasContent) {
            out += "/>\n";
        } else if (!hasElements) {
            out += ">";
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                if (child.type() == pugi::node_cdata) {
                    out += std::string("<![CDATA[") + child.value() + "]]>";
                } else if (child.type() == pugi::node_pcdata) {
                    EscapeText(out, child.value(), false);
                }
            }
            out += std::string("</") + node.name() + ">\n";
        } else {
            out += ">\n";
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                WriteElement(out, child, depth + 1);
            }
            out += indent + "</" + node.name() + ">\n";
        }
        break;
    }
    case pugi::node_pcdata:
        out += indent;
        EscapeText(out, node.value(), false);
        out += "\n";
        break;
    case pugi::node_cdata:
        out += indent + "<![CDATA[" + node.value() + "]]>\n";
        break;
    default:
        break;
    }
}

// Turns file or stream bytes into the document text (UTF-8): FF FE starts UTF-16
// little-endian text; anything else is UTF-8. The text ends at the first NUL, as the
// bytes are read as a terminated string; malformed sequences are replaced. `units`
// receives the text's length in UTF-16 code units.
std::string TextFromBytes(const char* bytes, std::size_t size, std::size_t& units) {
    if (size >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        wide.reserve((size - 2) / 2);
        for (std::size_t i = 2; i + 1 < size; i += 2) {
            const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == 0) {
                break;
            }
            wide += unit;
        }
        units = wide.size();
        return WideToUtf8String(wide);
    }
    std::size_t length = 0;
    while (length < size && bytes[length] != '\0') {
        ++length;
    }
    std::string text(bytes, length);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    const std::u16string wide = Utf8StringToWide(text);
    units = wide.size();
    return WideToUtf8String(wide);
}

// The document is always written as UTF-8: a kept declaration that names UTF-16 (from a
// file that was read as UTF-16) would make the rewritten file unreadable to other parsers.
std::string DeclareUtf8(std::string prolog) {
    if (prolog.compare(0, 5, "<?xml") != 0) {
        return prolog;
    }
    const auto end = prolog.find("?>");
    const auto attribute = prolog.find("encoding", 0);
    if (end == std::string::npos || attribute == std::string::npos || attribute > end) {
        return prolog;
    }
    const auto open = prolog.find_first_of("\"'", attribute);
    if (open == std::string::npos || open > end) {
        return prolog;
    }
    const auto close = prolog.find(prolog[open], open + 1);
    if (close == std::string::npos || close > end) {
        return prolog;
    }
    std::string name = prolog.substr(open + 1, close - open - 1);
    for (auto& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.compare(0, 6, "utf-16") == 0) {
        prolog.replace(open + 1, close - open - 1, "UTF-8");
    }
    return prolog;
}

std::string GetXmlProlog() {
    return WideToUtf8String(LoadResourceText("", kPrologTextId));
}

std::string FormatText(const char* format, const std::string& argument) {
    const int size = std::snprintf(nullptr, 0, format, argument.c_str());
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, argument.c_str());
    return text;
}

std::string ExceptionText(const char* what, int line) {
    char lineText[16];
    std::snprintf(lineText, sizeof lineText, "%d", line);
    return std::string("Exception thrown:") + what + " in File:" + kSourceName + " at Line:" + lineText +
           "\n";
}

// Shows the exception being handled (called inside a catch block) the way the program's
// handlers do, with the guarded step's lines: framework exceptions, memory exhaustion and file
// errors by the program's one report of caught exceptions; other standard exceptions with the
// key coder's own text, which ends with a line break.
void ReportCaughtKeyCoderException(int standardLine, int unknownLine) {
    try {
        throw;
    } catch (const std::exception& exception) {
        const bool reportedAsFailure = dynamic_cast<const CFrameworkException*>(&exception) != nullptr ||
                                       dynamic_cast<const std::bad_alloc*>(&exception) != nullptr ||
                                       dynamic_cast<const std::ios_base::failure*>(&exception) != nullptr ||
                                       dynamic_cast<const fs::filesystem_error*>(&exception) != nullptr;
        if (reportedAsFailure) {
            ReportCurrentException(kSourceName, standardLine);
        } else {
            ReportKeyCoderMessage(ExceptionText(exception.what(), standardLine));
        }
    } catch (...) {
        ReportCurrentException(kSourceName, unknownLine);
    }
}

// Writes all bytes to a descriptor; false on any error.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, bool& opened) {
    opened = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    opened = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    ::close(fd);
    return true;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return !error;
}

// Writes the bytes to a new file beside `path` and renames it over `path`, so that the
// file holds either its old or its new content at every moment. A link is followed: the
// file it points to is replaced, the link stays.
bool ReplaceFileContent(const std::string& path, const std::string& bytes, std::string& failure) {
    std::error_code error;
    std::string target = path;
    if (fs::is_symlink(path, error)) {
        target = fs::canonical(path, error).string();
        if (error) {
            failure = "cannot resolve the link";
            return false;
        }
    }
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        failure = std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes);
    if (ok && exists) {
        ::fchmod(fd, info.st_mode & 07777);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) {
        failure = std::strerror(errno);
    }
    if (::close(fd) != 0 && ok) {
        failure = std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

} // namespace

// --- document and positions ---

// A position in the document: the element whose children are walked and the current
// child (none: before the first child).
struct CKeyCoderPC::SPosition {
    pugi::xml_node parent;
    pugi::xml_node current;
};

// The XML document (over the parser kit) with the coder's position, its two saved positions
// and its two search flags.
class CKeyCoderPC::CXMarkup {
public:
    pugi::xml_document xml;
    // The text as loaded, before parsing (for the prolog of a file being rewritten).
    std::string loadedText;
    // What stands before the root element when the document is written.
    std::string prolog;
    SPosition position;
    SPosition savedPosition;
    SPosition lastValuePosition;
    bool descend = true;
    bool keepPosition = false;

    // Where a read starts: the position and how the key is searched from it.
    struct SReadPlace {
        pugi::xml_node parent;
        pugi::xml_node current;
        bool descend = true;
        bool keepPosition = false;
        bool operator==(const SReadPlace&) const = default;
    };
    SReadPlace ReadPlace() const { return {position.parent, position.current, descend, keepPosition}; }
    // Where the counting call of a two-call array read was made.
    SReadPlace countedAt;

    bool HasRoot() const { return static_cast<bool>(xml.document_element()); }

    // Takes file or stream bytes as the document text (not yet parsed); `units` receives the
    // text's length in UTF-16 code units.
    void SetDocumentFromBytes(const char* bytes, std::size_t size, std::size_t& units) {
        loadedText = TextFromBytes(bytes, size, units);
    }

    void ResetPosition() {
        position.parent = xml;
        position.current = pugi::xml_node();
    }

    void Clear() {
        xml.reset();
        loadedText.clear();
        prolog.clear();
        ResetPosition();
        savedPosition = position;
        lastValuePosition = SPosition();
    }

    // Makes the next sibling element (by exact name, or any) current.
    bool FindElem(const std::string& name = std::string()) {
        if (!position.parent) {
            return false;
        }
        pugi::xml_node node =
            position.current ? position.current.next_sibling() : position.parent.first_child();
        for (; node; node = node.next_sibling()) {
            if (node.type() == pugi::node_element && (name.empty() || name == node.name())) {
                position.current = node;
                return true;
            }
        }
        return false;
    }

    bool IntoElem() {
        if (!position.current || position.current.type() != pugi::node_element) {
            return false;
        }
        position.parent = position.current;
        position.current = pugi::xml_node();
        return true;
    }

    bool OutOfElem() {
        if (!position.parent || position.parent.type() != pugi::node_element) {
            return false;
        }
        position.current = position.parent;
        position.parent = position.parent.parent();
        return true;
    }

    // Adds an element after the current one (or as the last child when there is none)
    // and makes it current.
    bool AddElem(const std::string& name, const std::string& text) {
        if (!position.parent) {
            return false;
        }
        pugi::xml_node node = position.current
                                  ? position.parent.insert_child_after(pugi::node_element, position.current)
                                  : position.parent.append_child(pugi::node_element);
        if (!node) {
            return false;
        }
        node.set_name(name.c_str());
        if (!text.empty()) {
            node.append_child(pugi::node_pcdata).set_value(text.c_str());
        }
        position.current = node;
        return true;
    }

    // Parses `text` (UTF-8); true when it is well-formed and has a root element.
    bool SetDoc(const std::string& text) {
        xml.reset();
        ResetPosition();
        // Entities are decoded by DecodeTree (only the five predefined ones); line ends
        // stay as written.
        // A text of blanks only is kept where it is an element's whole content.
        const unsigned options = pugi::parse_cdata | pugi::parse_ws_pcdata_single;
        const pugi::xml_parse_result result =
            xml.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
        // Also a document that did not parse keeps what was read of it, so its depth is
        // checked before anything walks it.
        if (IsDeeperThan(xml, kMaxElementDepth)) {
            xml.reset();
            ResetPosition();
            return false;
        }
        DecodeTree(xml);
        ResetPosition();
        return result && HasRoot();
    }

    std::string GetText() const {
        std::string out = prolog;
        for (pugi::xml_node node = xml.first_child(); node; node = node.next_sibling()) {
            WriteElement(out, node, 0);
        }
        return out;
    }

    // The loaded text before the first start tag of the root ("<plist").
    std::string GetTextBeforeRoot() const {
        const auto start = loadedText.find("<" + kRoot);
        return start == std::string::npos ? std::string() : loadedText.substr(0, start);
    }
};

namespace {

// The path of child indices from the document to a node, to find the same node in a copy.
std::vector<std::size_t> NodeIndexPath(pugi::xml_node node) {
    std::vector<std::size_t> path;
    while (node && node.parent()) {
        std::size_t index = 0;
        for (pugi::xml_node sibling = node.parent().first_child(); sibling != node;
             sibling = sibling.next_sibling()) {
            ++index;
        }
        path.insert(path.begin(), index);
        node = node.parent();
    }
    return path;
}

pugi::xml_node NodeAtIndexPath(const pugi::xml_document& document, pugi::xml_node original) {
    if (!original) {
        return {};
    }
    pugi::xml_node node = document;
    for (std::size_t index : NodeIndexPath(original)) {
        node = node.first_child();
        for (std::size_t i = 0; i < index && node; ++i) {
            node = node.next_sibling();
        }
        if (!node) {
            return {};
        }
    }
    return node;
}

} // namespace

// --- construction ---

CKeyCoderPC::CKeyCoderPC(const std::string& path, bool readOnly)
    : m_readOnly(readOnly), m_document(std::make_unique<CXMarkup>()) {
    CMutexProtector lock(&KeyCoderLock());
    KeyCoderTracePath();
    m_document->ResetPosition();
    if (path.empty()) {
        m_document->prolog = GetXmlProlog();
        CreateDocumentSkeleton();
        return;
    }
    bool ok = false;
    try {
        ok = readOnly ? LoadKeyFile(path) : PrepareKeyFileForWriting(path);
    } catch (...) {
        ReportCaughtKeyCoderException(readOnly ? kLoadLine : kPrepareLine,
                                      readOnly ? kLoadUnknownLine : kPrepareUnknownLine);
    }
    if (!ok) {
        m_document->Clear();
        ReportKeyCoderMessage(FormatText(readOnly ? "Loading XML file m_sXMLFilePath:%s failed!"
                                                  : "Saving XML file m_sXMLFilePath:%s failed!",
                                         path));
        if (!readOnly) {
            // Nothing was prepared, so nothing may be saved over the file.
            m_readOnly = true;
        }
    }
}

CKeyCoderPC::CKeyCoderPC(CStream* stream, int length)
    : m_readOnly(false), m_document(std::make_unique<CXMarkup>()) {
    CMutexProtector lock(&KeyCoderLock());
    KeyCoderTracePath();
    m_document->ResetPosition();
    DecodeFromStream(stream, length);
}

CKeyCoderPC::CKeyCoderPC(const CKeyCoderPC& source, const SPosition& position)
    : m_readOnly(false), m_document(std::make_unique<CXMarkup>()) {
    KeyCoderTracePath();
    m_document->xml.reset(source.m_document->xml);
    m_document->prolog = source.m_document->prolog;
    m_document->descend = false;
    m_document->keepPosition = true;
    m_document->position.parent = NodeAtIndexPath(m_document->xml, position.parent);
    m_document->position.current = NodeAtIndexPath(m_document->xml, position.current);
    if (!m_document->position.parent) {
        m_document->ResetPosition();
    }
    m_document->savedPosition = m_document->position;
    m_document->lastValuePosition = m_document->position;
}

CKeyCoderPC::~CKeyCoderPC() {
    if (!m_readOnly && !m_sXMLFilePath.empty()) {
        SaveKeyFileOnClose();
    }
}

void CKeyCoderPC::SetTraceEnabled(bool enabled) {
    gTraceEnabled = enabled;
}

bool CKeyCoderPC::IsTraceEnabled() {
    return gTraceEnabled;
}

std::string CKeyCoderPC::GetDocumentText() const {
    return m_document->GetText();
}

// --- files ---

bool CKeyCoderPC::LoadKeyFile(const std::string& path) {
    if (!path.empty() && !EqualNoCase(path, m_sXMLFilePath)) {
        m_document->Clear();
        m_sXMLFilePath = path;
        m_readOnly = true;
        m_cachedKey.clear();
        m_cacheInUse = false;
    }
    return LoadDocumentFile() && ParseLoadedDocument();
}

bool CKeyCoderPC::LoadDocumentFile() {
    if (m_sXMLFilePath.empty()) {
        return false;
    }
    try {
        m_document->Clear();
        CWaitCursorScope waitCursor;
        std::string bytes;
        bool opened = false;
        if (!ReadWholeFile(m_sXMLFilePath, bytes, opened)) {
            ShowKeyCoderParserMessage("XML parser error", "unable to open xml file");
            return false;
        }
        if (bytes.empty()) {
            // An empty file is acceptable only for writing.
            return !m_readOnly;
        }
        std::size_t units = 0;
        m_document->SetDocumentFromBytes(bytes.data(), bytes.size(), units);
        if (units < bytes.size() / 2 && bytes.size() / 2 - units > 20) {
            ShowKeyCoderParserMessage("XML Parser Error",
                                      "Error converting file to string (may contain binary data)");
        }
        return true;
    } catch (...) {
        ReportCaughtKeyCoderException(kLoadLine, kLoadUnknownLine);
        m_document->Clear();
        return false;
    }
}

bool CKeyCoderPC::ParseLoadedDocument() {
    const bool parsed = m_document->SetDoc(m_document->loadedText);
    if (m_readOnly) {
        return !m_document->loadedText.empty() && parsed;
    }
    return true;
}

bool CKeyCoderPC::PrepareKeyFileForWriting(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    try {
        return PrepareKeyFile(path);
    } catch (...) {
        ReportCaughtKeyCoderException(kPrepareLine, kPrepareUnknownLine);
        return false;
    }
}

bool CKeyCoderPC::PrepareKeyFile(const std::string& path) {
    std::string prolog;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists) {
        bool loaded = false;
        if (CopyFileReplacing(path, path + kBackupSuffix)) {
            loaded = m_document->HasRoot() || LoadKeyFile(path);
        }
        if (loaded && m_document->HasRoot()) {
            prolog = DeclareUtf8(m_document->GetTextBeforeRoot());
            if (prolog.empty()) {
                prolog = GetXmlProlog();
            }
        } else if (loaded) {
            prolog = GetXmlProlog();
        }
        // The file is replaced only when the coder saves; it must be writable then, and
        // the folder must take the new file written beside it.
        const std::string folder = fs::path(path).parent_path().string();
        if (::access(path.c_str(), W_OK) != 0 ||
            ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
            return false;
        }
    } else {
        prolog = GetXmlProlog();
        // A new file is created at once, so that a folder that cannot take it fails here;
        // like every settings file the program writes, it is readable by its owner only.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const bool written = WriteAll(fd, prolog);
        ::close(fd);
        if (!written) {
            return false;
        }
    }
    m_document->Clear();
    m_sXMLFilePath = path;
    m_document->prolog = prolog;
    m_document->loadedText = prolog;
    if (!CreateDocumentSkeleton()) {
        return false;
    }
    m_readOnly = false;
    return true;
}

bool CKeyCoderPC::SaveKeyFileOnClose() {
    CXMarkup& document = *m_document;
    document.OutOfElem();
    document.OutOfElem();
    // Runs in the destructor: nothing may leave it.
    try {
        const std::string text = document.GetText();
        struct stat info {};
        if (text.empty() || m_sXMLFilePath.empty()) {
            return true;
        }
        if (::stat(m_sXMLFilePath.c_str(), &info) != 0) {
            // Someone removed the file while the coder was open: it is not brought back.
            TraceLog(0xFFFFFFFF, "SaveKeyFileOnClose: %s no longer exists, not saved", m_sXMLFilePath.c_str());
            return true;
        }
        std::string failure;
        if (!ReplaceFileContent(m_sXMLFilePath, text, failure)) {
            // The old content is still in the file, and in the companion, which stays.
            TraceLog(0xFFFFFFFF, "SaveKeyFileOnClose: %s: %s", m_sXMLFilePath.c_str(), failure.c_str());
            ReportKeyCoderMessage(FormatText("Saving XML file m_sXMLFilePath:%s failed!", m_sXMLFilePath));
            return false;
        }
        std::error_code error;
        fs::remove(m_sXMLFilePath + kBackupSuffix, error);
        return true;
    } catch (...) {
        ReportCaughtKeyCoderException(kSaveLine, kSaveUnknownLine);
        return false;
    }
}

bool CKeyCoderPC::CreateDocumentSkeleton() {
    CXMarkup& document = *m_document;
    document.ResetPosition();
    if (!document.AddElem(kRoot, "")) {
        return false;
    }
    document.position.current.append_attribute(std::string(kPlistVersionAttributeUtf8).c_str())
        .set_value(std::string(kPlistVersionUtf8).c_str());
    document.IntoElem();
    document.AddElem(kDict, "");
    document.IntoElem();
    document.OutOfElem();
    document.OutOfElem();
    document.ResetPosition();
    return document.FindElem(kRoot) && document.IntoElem() && document.FindElem(kDict) && document.IntoElem();
}

// --- streams ---

void CKeyCoderPC::DecodeFromStream(CStream* stream, int length) {
    if (stream == nullptr) {
        return;
    }
    if (length == 0) {
        length = ::ReadLong(stream);
    }
    const int streamLength = stream->GetLength();
    const int position = stream->GetPosition();
    const long long available = static_cast<long long>(streamLength) - (position > 0 ? position : 0);
    // The length is checked against what the stream still holds before anything is
    // allocated for it.
    const bool damaged = streamLength <= 0 || length < 0 || static_cast<long long>(length) > available;
    if (damaged) {
        CFileSpec spec;
        stream->GetFileSpec(spec);
        char lineText[16];
        std::snprintf(lineText, sizeof lineText, "%d", kDamagedStreamLine);
        throw std::runtime_error(std::string("(An exception is thrown in file: ") + kSourceName +
                                 " @ line: " + lineText + ")\n\nUnable to decode XML stream for:\n" +
                                 spec.GetFullPath() + ".\nThe file is somehow damaged.");
    }
    if (length == 0) {
        return;
    }
    std::string bytes(static_cast<std::size_t>(length) + 2, '\0');
    stream->Read(bytes.data(), length);
    std::size_t units = 0;
    m_document->SetDocumentFromBytes(bytes.data(), static_cast<std::size_t>(length), units);
    if (m_document->SetDoc(m_document->loadedText)) {
        m_readOnly = true;
    } else {
        // A document that does not parse is damaged: nothing of it is read, rather than
        // the part before the damage (a truncated document would lose its later entries
        // without a word).
        m_document->Clear();
    }
}

std::int16_t CKeyCoderPC::WriteDocument(CStream* stream, bool withLength) {
    if (stream == nullptr || !m_document->HasRoot()) {
        return 0;
    }
    const std::string text = m_document->GetText();
    if (text.empty()) {
        return -1;
    }
    if (withLength) {
        ::WriteLong(stream, static_cast<std::int32_t>(text.size()));
    }
    stream->Write(text.data(), static_cast<int>(text.size()));
    return 0;
}

int CKeyCoderPC::GetDocumentLength() {
    return static_cast<int>(Utf8StringToWide(m_document->GetText()).size()) + 4;
}

// --- keys ---

void CKeyCoderPC::WriteKeyEntry(const std::string& type, const std::string& key, const std::string& value) {
    try {
        std::string trace;
        if (gTraceEnabled) {
            trace = type == kBool ? "WriteKeyEntry (<key>" + key + "</key>\n</" + value + ">)\n"
                                  : "WriteKeyEntry (<key>" + key + "</key>\n<" + type + ">" + value + "</" +
                                        type + ">)\n";
        }
        if (m_document->HasRoot()) {
            m_document->AddElem(kKey, key);
            if (type == kBool) {
                m_document->AddElem(value, "");
            } else {
                m_document->AddElem(type, value);
            }
        }
        if (gTraceEnabled) {
            TraceKeyCoderLine(trace);
        }
    } catch (...) {
        ReportCaughtKeyCoderException(kWriteKeyEntryLine, kWriteKeyEntryUnknownLine);
    }
}

void CKeyCoderPC::ResetForRead() {
    if (!m_document->keepPosition) {
        m_document->ResetPosition();
        m_document->descend = true;
    }
}

bool CKeyCoderPC::ReadKeyEntry(const std::string& key, std::string& value) {
    value.clear();
    CXMarkup& document = *m_document;
    if (!document.HasRoot()) {
        return false;
    }
    if (document.keepPosition) {
        document.savedPosition = document.position;
    }
    if (key.empty()) {
        return false;
    }
    if (gTraceEnabled) {
        TraceKeyCoderLine("ReadKeyEntry: Now searching for XML key:" + key + "...\n");
    }

    // Walks the following key elements; at a match, the next element is the value.
    auto walkKeys = [&]() {
        while (document.FindElem(kKey)) {
            if (KeyEqualNoCase(ElementText(document.position.current), key)) {
                return document.FindElem();
            }
        }
        // Not found: stand on the last element, so that a following write appends
        // whole entries after it instead of splitting a key from its value.
        if (document.position.parent && document.position.parent.last_child()) {
            pugi::xml_node last = document.position.parent.last_child();
            while (last && last.type() != pugi::node_element) {
                last = last.previous_sibling();
            }
            document.position.current = last;
        }
        return false;
    };

    bool found = false;
    pugi::xml_node current = document.position.current;
    if (IsTag(current, kArray)) {
        document.IntoElem();
        while (document.FindElem()) {
            if (KeyEqualNoCase(ElementText(document.position.current), key)) {
                found = true;
                break;
            }
        }
        if (found) {
            document.lastValuePosition = document.position;
        }
        if (!document.keepPosition) {
            document.OutOfElem();
        }
    } else if (IsTag(current, kDict)) {
        document.IntoElem();
        found = walkKeys();
        if (found) {
            document.lastValuePosition = document.position;
        }
        if (!document.keepPosition) {
            document.OutOfElem();
        }
    } else {
        bool entered = true;
        if (document.descend) {
            if (!document.keepPosition) {
                document.ResetPosition();
            }
            entered = document.FindElem(kRoot) && document.IntoElem() && document.FindElem(kDict) &&
                      document.IntoElem();
        }
        if (entered) {
            found = walkKeys();
            if (found) {
                document.lastValuePosition = document.position;
            }
        }
    }
    if (found) {
        value = GetElementValue(document.lastValuePosition.current);
    }
    if (document.keepPosition) {
        document.position = document.savedPosition;
    }
    return found;
}

bool CKeyCoderPC::FindKeyValue(const std::string& key, std::string& value) {
    return ReadKeyEntry(key, value);
}

void CKeyCoderPC::WriteLong(const std::string& key, long value) {
    // Keyed numbers are 32-bit: a value that came through an unsigned code keeps its
    // signed 32-bit reading.
    WriteKeyEntry(kInteger, key, std::to_string(static_cast<std::int32_t>(value)));
}

void CKeyCoderPC::WriteDouble(const std::string& key, double value) {
    WriteKeyEntry(kReal, key, FormatKeyCoderReal(value));
}

void CKeyCoderPC::WriteBool(const std::string& key, bool value) {
    WriteKeyEntry(kBool, key, value ? kTrue : kFalse);
}

void CKeyCoderPC::WriteString(const std::string& key, const std::string& value) {
    WriteKeyEntry(kString, key, WideToUtf8String(Utf8StringToWide(value)));
}

void CKeyCoderPC::WriteWString(const std::string& key, const std::u16string& value) {
    WriteKeyEntry(kString, key, WideToUtf8String(value));
}

void CKeyCoderPC::WriteData(const std::string& key, const void* bytes, int count) {
    std::string text;
    if (bytes != nullptr && count > 0) {
        text = WideToUtf8String(Utf8StringToWide(std::string(static_cast<const char*>(bytes), count)));
    }
    WriteKeyEntry(kData, key, text);
}

void CKeyCoderPC::WriteObject(const std::string& key, CStreamable* object) {
    if (object == nullptr || !m_document->HasRoot()) {
        return;
    }
    m_document->AddElem(kKey, key);
    m_document->AddElem(kDict, "");
    m_document->IntoElem();
    object->Encode(this);
    m_document->OutOfElem();
}

long CKeyCoderPC::ReadLong(const std::string& key) {
    ResetForRead();
    std::string value;
    return ReadKeyEntry(key, value) ? ParseLong(value) : 0;
}

double CKeyCoderPC::ReadDouble(const std::string& key) {
    ResetForRead();
    std::string value;
    return ReadKeyEntry(key, value) ? ParseDouble(value) : 0.0;
}

bool CKeyCoderPC::ReadBool(const std::string& key) {
    ResetForRead();
    std::string value;
    if (!ReadKeyEntry(key, value)) {
        return false;
    }
    bool digitsAndSpaces = !value.empty();
    for (char c : value) {
        if (!IsSpace(c) && !(c >= '0' && c <= '9')) {
            digitsAndSpaces = false;
            break;
        }
    }
    if (digitsAndSpaces) {
        return ParseLong(value) != 0;
    }
    return EqualNoCase(value, kTrue);
}

std::string CKeyCoderPC::ReadString(const std::string& key) {
    ResetForRead();
    std::string value;
    ReadKeyEntry(key, value);
    return value;
}

std::u16string CKeyCoderPC::ReadWString(const std::string& key) {
    return Utf8StringToWide(ReadString(key));
}

void CKeyCoderPC::ReadObject(const std::string& key, CStreamable* object) {
    if (object == nullptr) {
        return;
    }
    ResetForRead();
    std::string value;
    if (!ReadKeyEntry(key, value) || value.empty()) {
        return;
    }
    CXMarkup& document = *m_document;
    const SPosition saved = document.position;
    const bool keep = document.keepPosition;
    document.position = document.lastValuePosition;
    document.keepPosition = true;
    object->Decode(this);
    document.position = saved;
    document.keepPosition = keep;
}

void CKeyCoderPC::ReadData(const std::string& key, void* buffer, int* size) {
    if (size == nullptr) {
        return;
    }
    ResetForRead();
    std::string value;
    if (!ReadKeyEntry(key, value)) {
        *size = 0;
        return;
    }
    if (buffer != nullptr && *size > 0) {
        const std::size_t copied = std::min(value.size(), static_cast<std::size_t>(*size));
        std::memcpy(buffer, value.data(), copied);
    }
    *size = static_cast<int>(value.size());
}

bool CKeyCoderPC::HasKey(const std::string& key) {
    ResetForRead();
    std::string value;
    return FindKeyValue(key, value);
}

// --- arrays ---

template <typename T, typename Format>
bool CKeyCoderPC::WriteArray(const std::string& key, const T* values, int count, Format format) {
    CXMarkup& document = *m_document;
    if (!document.HasRoot()) {
        return false;
    }
    document.AddElem(kKey, key);
    document.AddElem(kArray, "");
    document.IntoElem();
    bool result = false;
    for (int i = 0; values != nullptr && i < count; ++i) {
        std::string type;
        std::string text;
        format(values[i], type, text);
        result = type == kBool ? document.AddElem(text, "") : document.AddElem(type, text);
    }
    document.OutOfElem();
    return result;
}

bool CKeyCoderPC::WriteLongArray(const std::string& key, const long* values, int count) {
    return WriteArray(key, values, count, [](long value, std::string& type, std::string& text) {
        type = kInteger;
        text = std::to_string(static_cast<std::int32_t>(value));
    });
}

bool CKeyCoderPC::WriteDoubleArray(const std::string& key, const double* values, int count) {
    return WriteArray(key, values, count, [](double value, std::string& type, std::string& text) {
        type = kReal;
        text = FormatKeyCoderReal(value);
    });
}

bool CKeyCoderPC::WriteBoolArray(const std::string& key, const bool* values, int count) {
    return WriteArray(key, values, count, [](bool value, std::string& type, std::string& text) {
        type = kBool;
        text = value ? kTrue : kFalse;
    });
}

bool CKeyCoderPC::WriteStringArray(const std::string& key, const std::string* values, int count) {
    return WriteArray(key, values, count, [](const std::string& value, std::string& type, std::string& text) {
        type = kString;
        text = WideToUtf8String(Utf8StringToWide(value));
    });
}

bool CKeyCoderPC::WriteWStringArray(const std::string& key, const std::u16string* values, int count) {
    return WriteArray(key, values, count,
                      [](const std::u16string& value, std::string& type, std::string& text) {
                          type = kString;
                          text = WideToUtf8String(value);
                      });
}

bool CKeyCoderPC::WriteCStringArray(const std::string& key, const char* const* values, int count) {
    return WriteArray(key, values, count, [](const char* value, std::string& type, std::string& text) {
        type = kString;
        text = value != nullptr ? WideToUtf8String(Utf8StringToWide(value)) : std::string();
    });
}

void CKeyCoderPC::WriteObjectList(const std::string& key, CStreamable** objects, int count) {
    CXMarkup& document = *m_document;
    if (!document.HasRoot()) {
        return;
    }
    document.AddElem(kKey, key);
    document.AddElem(kArray, "");
    document.IntoElem();
    for (int i = 0; objects != nullptr && i < count; ++i) {
        if (objects[i] != nullptr) {
            document.AddElem(kDict, "");
            document.IntoElem();
            objects[i]->Encode(this);
            document.OutOfElem();
        }
    }
    document.OutOfElem();
}

void CKeyCoderPC::CollectArrayElements(const std::string& key, std::vector<SPosition>& positions) {
    positions.clear();
    std::string value;
    if (key.empty() || !ReadKeyEntry(key, value)) {
        return;
    }
    CXMarkup& document = *m_document;
    const SPosition saved = document.position;
    document.position = document.lastValuePosition;
    if (IsTag(document.position.current, kArray) && document.IntoElem()) {
        while (document.FindElem()) {
            if (!IsTag(document.position.current, kArray)) {
                positions.push_back(document.position);
            }
        }
    }
    document.position = saved;
}

const std::vector<CKeyCoderPC::SPosition>& CKeyCoderPC::ArrayPositions(const std::string& key, bool filling,
                                                                       std::vector<SPosition>& scratch,
                                                                       bool& usedCache) {
    usedCache = false;
    if (!m_cachedPositions) {
        m_cachedPositions = std::make_unique<std::vector<SPosition>>();
    }
    // The cached positions serve only the filling call that follows their counting call,
    // made from the same place: the same key read elsewhere may name the array of
    // another nested object, and a count that no filling call followed must not feed it.
    const CXMarkup::SReadPlace place = m_document->ReadPlace();
    if (filling && m_cacheInUse && key == m_cachedKey && place == m_document->countedAt) {
        usedCache = true;
        return *m_cachedPositions;
    }
    // A new count of the cached key replaces the count that was never filled.
    if (m_cacheInUse && (filling || key != m_cachedKey)) {
        CollectArrayElements(key, scratch);
        return scratch;
    }
    CollectArrayElements(key, *m_cachedPositions);
    m_cachedKey = key;
    m_document->countedAt = place;
    m_cacheInUse = true;
    // A filling call without its counting call ends the cache's use itself.
    usedCache = filling;
    return *m_cachedPositions;
}

template <typename T, typename Convert>
bool CKeyCoderPC::ReadArray(const std::string& key, T* values, unsigned* count, Convert convert) {
    if (count == nullptr) {
        return false;
    }
    ResetForRead();
    std::vector<SPosition> scratch;
    bool usedCache = false;
    const std::vector<SPosition>& positions = ArrayPositions(key, values != nullptr, scratch, usedCache);
    if (values == nullptr) {
        *count = static_cast<unsigned>(positions.size());
        return true;
    }
    CXMarkup& document = *m_document;
    const SPosition saved = document.position;
    *count = std::min(*count, static_cast<unsigned>(positions.size()));
    bool stored = false;
    for (unsigned i = 0; i < *count; ++i) {
        document.position = positions[i];
        const pugi::xml_node node = document.position.current;
        const std::string text = ElementText(node);
        if (!text.empty()) {
            convert(text, values[i]);
            stored = true;
        } else if (m_booleanElements && (IsTag(node, kTrue) || IsTag(node, kFalse))) {
            convert(IsTag(node, kTrue) ? std::string("\x01", 1) : std::string("\0", 1), values[i]);
            stored = true;
        }
    }
    if (document.keepPosition) {
        document.position = saved;
    }
    if (usedCache && m_cacheInUse) {
        m_cacheInUse = false;
    }
    return stored;
}

// A flag element reaches the converters as the one-character text of code 1 or 0.
namespace {
bool IsFlagText(const std::string& text) {
    return text.size() == 1 && (text[0] == '\x01' || text[0] == '\0');
}
} // namespace

bool CKeyCoderPC::ReadDoubleArray(const std::string& key, double* values, unsigned* count) {
    m_booleanElements = false;
    const bool result = ReadArray(key, values, count, [](const std::string& text, double& value) {
        value = IsFlagText(text) ? text[0] : ParseDouble(text);
    });
    m_booleanElements = true;
    return result;
}

bool CKeyCoderPC::ReadBoolArray(const std::string& key, bool* values, unsigned* count) {
    return ReadArray(key, values, count, [](const std::string& text, bool& value) {
        value = IsFlagText(text) ? text[0] != 0 : ParseLong(text) != 0;
    });
}

bool CKeyCoderPC::ReadLongArray(const std::string& key, long* values, unsigned* count) {
    m_booleanElements = false;
    const bool result = ReadArray(key, values, count, [](const std::string& text, long& value) {
        value = IsFlagText(text) ? text[0] : ParseLong(text);
    });
    m_booleanElements = true;
    return result;
}

bool CKeyCoderPC::ReadStringArray(const std::string& key, std::string* values, unsigned* count) {
    return ReadArray(key, values, count, [](const std::string& text, std::string& value) { value = text; });
}

bool CKeyCoderPC::ReadWStringArray(const std::string& key, std::u16string* values, unsigned* count) {
    return ReadArray(key, values, count, [](const std::string& text, std::u16string& value) {
        value = IsFlagText(text) ? std::u16string(1, static_cast<char16_t>(text[0])) : Utf8StringToWide(text);
    });
}

void CKeyCoderPC::ReadObjectList(const std::string& key, CStreamable** objects, unsigned* count) {
    if (count == nullptr) {
        return;
    }
    ResetForRead();
    std::vector<SPosition> scratch;
    bool usedCache = false;
    const std::vector<SPosition>& positions = ArrayPositions(key, objects != nullptr, scratch, usedCache);
    if (objects == nullptr) {
        *count = static_cast<unsigned>(positions.size());
        return;
    }
    CXMarkup& document = *m_document;
    const SPosition saved = document.position;
    const bool keep = document.keepPosition;
    *count = std::min(*count, static_cast<unsigned>(positions.size()));
    // The positions are copied: decoding an object may run array reads of its own.
    const std::vector<SPosition> elements(positions.begin(), positions.begin() + *count);
    if (usedCache && m_cacheInUse) {
        m_cacheInUse = false;
    }
    for (unsigned i = 0; i < *count; ++i) {
        if (objects[i] == nullptr) {
            continue;
        }
        const SPosition before = document.position;
        document.position = elements[i];
        document.keepPosition = true;
        objects[i]->Decode(this);
        document.position = before;
        document.keepPosition = keep;
    }
    if (keep) {
        document.position = saved;
    }
}

// --- sub-coders and keys ---

CKeyCoderPC* CKeyCoderPC::CreateSubCoder(const std::string& key) {
    ResetForRead();
    CXMarkup& document = *m_document;
    const bool keep = document.keepPosition;
    const SPosition saved = document.position;
    document.keepPosition = true;
    std::string value;
    bool found = ReadKeyEntry(key, value);
    if (!found && document.position.current && document.IntoElem()) {
        found = ReadKeyEntry(key, value);
    }
    CKeyCoderPC* subCoder = nullptr;
    if (found) {
        try {
            subCoder = new CKeyCoderPC(*this, document.lastValuePosition);
        } catch (const std::bad_alloc&) {
            subCoder = nullptr;
        }
    }
    document.keepPosition = keep;
    document.position = saved;
    return subCoder;
}

std::vector<std::string> CKeyCoderPC::GetKeys() {
    std::vector<std::string> keys;
    if (m_document->keepPosition) {
        return keys;
    }
    const pugi::xml_node dict = m_document->xml.child(kRoot.c_str()).child(kDict.c_str());
    for (pugi::xml_node key = dict.child(kKey.c_str()); key; key = key.next_sibling(kKey.c_str())) {
        keys.push_back(ElementText(key));
    }
    return keys;
}

std::string FormatKeyCoderReal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    std::string text(buffer, result.ptr);
    const auto exponent = text.find('e');
    if (exponent != std::string::npos && exponent + 1 < text.size()) {
        const char sign = text[exponent + 1];
        std::string digits = text.substr(exponent + 2);
        while (digits.size() < 3) {
            digits.insert(digits.begin(), '0');
        }
        text = text.substr(0, exponent + 1) + sign + digits;
    }
    return text;
}
