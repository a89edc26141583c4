// toml++ reads the file but gives a value's place, not the place of the statement or the dotted key
// that holds it, so a small scanner of the text finds our entry's statements; every edit is then
// parsed again and refused unless our entry is the only thing that changed.
#include "core/integrations/codex_toml.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <toml++/toml.h>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/integrations/mcp_own.hpp"
#include "core/integrations/mcp_scope.hpp"

namespace corvanta::core {

namespace {

// Adds, replaces, removes or reports one server entry in a TOML configuration text while keeping
// the rest of what the user wrote. config_read turns the text into two views: the toml++ document,
// which says what the file means, and the statement list, which says where each part is written.
// Installing and removing choose an edit by how mcp_servers is written (headers, dotted keys or an
// inline table) and express it as cuts, byte ranges with replacement text. cuts_applied joins the
// cuts and verified reads the result back before it is returned. Statement, span and cut offsets
// all refer to the unedited text, so they mean nothing in the result.
constexpr std::string_view k_servers = "mcp_servers";
// A mark at the start belongs to no statement: the scanner steps over it, columns are counted
// after it, and a removal that reaches back for a blank line stops behind it.
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// Far beyond any file a person writes. toml++ limits nested values but not keys, and overflows
// the stack on a header of tens of thousands of dotted names.
constexpr std::size_t k_nesting_limit = 512;

using KeyPath = std::vector<std::string>;

// A table header or a key and its value: each takes whole lines of the file.
struct Statement {
    // Table is a [name] header, ArrayTable a [[name]] header. Most edits treat both as headers,
    // but own_spans looks for keys of ours only under a plain [mcp_servers].
    enum class Kind { Table, ArrayTable, KeyValue };
    Kind kind = Kind::KeyValue;
    KeyPath key;  // headers: from the root; key-values: within their table
    std::size_t begin = 0;      // the start of its first line
    std::size_t key_begin = 0;  // the key, or a header's '['
    // The value's range without the blanks around it or a trailing comment. Both ends stay 0 for
    // headers, which have no value.
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
    std::size_t end = 0;       // after its last line's line ending, or the end of the text
    int section = -1;          // key-values: the header they come under, -1 for the root table
    std::size_t body_end = 0;  // headers: the end of their last key-value, else `end`
};

// A key and its value inside an inline table.
struct Member {
    // Decoded and split at the dots, so corvanta.command = 1 has two parts, and several members
    // may belong to one server.
    KeyPath key;
    std::size_t key_begin = 0;
    std::size_t value_end = 0;
};

// The first failure of a scan: where it stopped and why. too_deep is kept apart because
// config_read must then refuse the text before toml++ runs, while with other faults toml++ still
// gets its say.
struct Fault {
    std::size_t at = 0;
    std::string what;
    bool too_deep = false;
};

// The characters TOML allows in an unquoted key; a name with others must be quoted.
bool bare_key_char(char c) { return ascii_alnum(c) || c == '_' || c == '-'; }
// Wide enough for numbers, booleans, inf, nan, dates and times. It checks no grammar: 1.2.3 passes
// here and is left for toml++ to refuse.
bool scalar_char(char c) { return bare_key_char(c) || c == '+' || c == '.' || c == ':'; }

// Reads the structure only: where statements and members lie, and their keys decoded. Values are
// stepped over; toml++ reads them.
class Scanner {
public:
    // Keeps a view, not a copy, so the text must outlive the scanner. Offsets handed out count
    // from the start of this text, including any byte-order mark.
    explicit Scanner(std::string_view text) : m_text(text) {}

    // Walks the text line by line and appends one statement for each header or key-value. Blank
    // and comment-only lines yield none, so they lie in the gap between one statement's end and
    // the next one's begin. On failure it returns false with the fault set, and out holds just the
    // statements read so far.
    bool statements(std::vector<Statement>& out) {
        if (ahead(k_byte_order_mark))
            m_at = k_byte_order_mark.size();
        // The index in out of the header now in force. Root keys come before the first header and
        // keep -1.
        int section = -1;
        // Names in the current header count towards the nesting of the keys below it: under [a.b]
        // the key c.d = 1 stands at depth 4.
        std::size_t section_depth = 0;
        while (!at_end()) {
            Statement statement;
            statement.begin = m_at;
            blanks();
            comment();
            if (at_end())
                break;
            if (newline())
                continue;
            statement.key_begin = m_at;
            if (peek() == '[') {
                const bool array = peek(1) == '[';
                const std::string_view close = array ? "]]" : "]";
                m_at += array ? 2 : 1;
                blanks();
                if (!key(statement.key, 0))
                    return false;
                blanks();
                if (!ahead(close))
                    return failed("expected the end of the table header");
                m_at += close.size();
                statement.kind = array ? Statement::Kind::ArrayTable : Statement::Kind::Table;
                // Taken before the push at the end of the loop, so it is the index this header is
                // about to get.
                section = static_cast<int>(out.size());
                section_depth = statement.key.size();
            } else {
                if (!key(statement.key, section_depth) || !equals())
                    return false;
                statement.value_begin = m_at;
                if (!value(section_depth + statement.key.size()))
                    return false;
                statement.value_end = m_at;
                statement.section = section;
            }
            blanks();
            comment();
            if (!at_end() && !newline())
                return failed("expected the end of the line");
            statement.end = m_at;
            out.push_back(std::move(statement));
        }
        // Starts every body at its own statement's end; the next loop then stretches headers over
        // their keys. As statements are in file order, the last key-value of a section wins.
        // Comments after that key stay outside the body and so survive a removal.
        for (Statement& statement : out)
            statement.body_end = statement.end;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i].section >= 0)
                out[static_cast<std::size_t>(out[i].section)].body_end = out[i].end;
        return true;
    }

    // The members of the inline table that starts at `at`.
    bool members(std::size_t at, std::vector<Member>& out) {
        // Restarts the scanner at the value, so value offsets from an earlier scan of the same
        // text can be passed straight in. Only the outermost table's members are collected; tables
        // nested in them are stepped over.
        m_at = at;
        return peek() == '{' ? table(0, &out) : failed("expected an inline table");
    }

    // Meaningful only after statements or members has returned false.
    const Fault& fault() const { return m_fault; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
    Fault m_fault;

    // Returns false so that a caller can record the fault and give up in one return statement.
    bool failed(std::string what) {
        m_fault = {m_at, std::move(what), false};
        return false;
    }
    bool too_deep() {
        m_fault = {m_at, "nested more than " + std::to_string(k_nesting_limit) + " levels deep", true};
        return false;
    }

    bool at_end() const { return m_at >= m_text.size(); }
    // Gives a NUL past the end, which lets the loops stop without a bounds check. A NUL in the
    // text looks the same, so code that must tell them apart asks at_end.
    char peek(std::size_t ahead = 0) const { return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0'; }
    // The bounds check comes first because substr throws for a start beyond the end, and multiline
    // can step one past it when a backslash is the last character.
    bool ahead(std::string_view word) const { return m_at <= m_text.size() && m_text.substr(m_at).starts_with(word); }

    void blanks() {
        while (peek() == ' ' || peek() == '\t')
            ++m_at;
    }
    // Takes one line feed or CR LF pair. A lone carriage return is no line ending in TOML and is
    // left where it stands.
    bool newline() {
        if (peek() == '\n') {
            ++m_at;
            return true;
        }
        if (peek() == '\r' && peek(1) == '\n') {
            m_at += 2;
            return true;
        }
        return false;
    }
    // Stops before the line ending, so the caller still sees it and can require it.
    void comment() {
        if (peek() != '#')
            return;
        while (!at_end() && peek() != '\n' && !(peek() == '\r' && peek(1) == '\n'))
            ++m_at;
    }
    // Blanks, comments and line breaks, as an array allows between its elements.
    bool gaps() {
        for (;;) {
            blanks();
            comment();
            if (!newline())
                return peek() != '\r' || failed("expected a line feed after a carriage return");
        }
    }
    // Also takes the blanks on both sides, so that the position afterwards is exactly where the
    // value begins.
    bool equals() {
        blanks();
        if (peek() != '=')
            return failed("expected '=' after the key");
        ++m_at;
        blanks();
        return true;
    }

    bool key(KeyPath& path, std::size_t depth) {
        for (;;) {
            std::string name;
            if (peek() == '"' || peek() == '\'') {
                // Three quotes would otherwise read as an empty name followed by a stray quote,
                // giving a misleading message.
                if (ahead("\"\"\"") || ahead("'''"))
                    return failed("a key cannot be a multi-line string");
                if (!(peek() == '"' ? basic(&name) : literal(&name)))
                    return false;
            } else {
                const std::size_t start = m_at;
                while (bare_key_char(peek()))
                    ++m_at;
                if (m_at == start)
                    return failed("expected a key");
                name = m_text.substr(start, m_at - start);
            }
            path.push_back(std::move(name));
            // Checked for each part as it is added, so a header with thousands of names is stopped
            // at the limit and not read to its end.
            if (depth + path.size() > k_nesting_limit)
                return too_deep();
            blanks();
            if (peek() != '.')
                return true;
            ++m_at;
            blanks();
        }
    }

    // Literal strings have no escapes: the text between the quotes is the value, and a backslash
    // is an ordinary character. out is null when only the end of the string matters.
    bool literal(std::string* out) {
        const std::size_t start = ++m_at;
        while (!at_end() && peek() != '\'' && peek() != '\n')
            ++m_at;
        if (peek() != '\'')
            return failed("unterminated string");
        if (out)
            *out = m_text.substr(start, m_at - start);
        ++m_at;
        return true;
    }

    // Reads a one-line basic string, starting at its opening quote. With out null it only finds
    // the end: escapes are then skipped unchecked, which is enough to step over an escaped quote.
    bool basic(std::string* out) {
        ++m_at;
        for (;;) {
            if (at_end() || peek() == '\n')
                return failed("unterminated string");
            // The position moves past the character first, so when the closing quote is met the
            // scanner already stands behind the string.
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c != '\\') {
                if (out)
                    out->push_back(c);
                continue;
            }
            if (at_end())
                return failed("unterminated string");
            const char escape = m_text[m_at++];
            if (!out)
                continue;
            switch (escape) {
            case 'b': out->push_back('\b'); break;
            case 't': out->push_back('\t'); break;
            case 'n': out->push_back('\n'); break;
            case 'f': out->push_back('\f'); break;
            case 'r': out->push_back('\r'); break;
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case 'u':
            case 'U':
                if (!unicode(escape == 'u' ? 4 : 8, *out))
                    return false;
                break;
            default: return failed("unknown escape sequence");
            }
        }
    }

    // Reads exactly the given number of hexadecimal digits after the escape letter and appends the
    // character as UTF-8. Eight digits are 32 bits, so code cannot overflow before the range
    // check.
    bool unicode(int digits, std::string& out) {
        std::uint32_t code = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = peek();
            int digit = -1;
            if (ascii_digit(c))
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return failed("expected a hexadecimal digit");
            code = code * 16 + static_cast<std::uint32_t>(digit);
            ++m_at;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return failed("not a Unicode scalar value");
        utf8_append(out, static_cast<char32_t>(code));
        return true;
    }

    // Steps over a multi-line string of either quote kind, from its opening quotes to behind its
    // closing ones. Line breaks are plain content here, so a line in it that looks like a header
    // is never taken for a statement.
    bool multiline(char quote) {
        m_at += 3;
        for (;;) {
            if (at_end())
                return failed("unterminated multi-line string");
            const char c = m_text[m_at];
            if (c == '\\' && quote == '"') {
                // Only basic strings escape: the character after the backslash is skipped so that
                // an escaped quote does not count towards the closing three.
                m_at += 2;
                continue;
            }
            if (c == quote && peek(1) == quote && peek(2) == quote) {
                // Up to two quotes of the text itself may stand right before the closing three.
                std::size_t run = 3;
                // In a text ending with five quotes, two belong to the string and three close it,
                // so run becomes 5 and the scanner lands behind them all. A sixth could not belong
                // to the string and is left over.
                while (run < 5 && peek(run) == quote)
                    ++run;
                m_at += run;
                return true;
            }
            ++m_at;
        }
    }

    bool scalar() {
        const std::size_t start = m_at;
        while (scalar_char(peek()))
            ++m_at;
        // A date and its time may stand apart with a space between: 1979-05-27 07:32:00.
        if (m_at - start == 10 && m_text[start + 4] == '-' && m_text[start + 7] == '-' && peek() == ' ' &&
            ascii_digit(peek(1))) {
            ++m_at;
            while (scalar_char(peek()))
                ++m_at;
        }
        return m_at > start || failed("expected a value");
    }

    // Steps over one value of any kind. depth is the level the value stands at; array and table
    // call back into this method, so the check here also bounds the scanner's own recursion.
    bool value(std::size_t depth) {
        if (depth > k_nesting_limit)
            return too_deep();
        switch (peek()) {
        case '"': return ahead("\"\"\"") ? multiline('"') : basic(nullptr);
        case '\'': return ahead("'''") ? multiline('\'') : literal(nullptr);
        case '[': return array(depth);
        case '{': return table(depth, nullptr);
        default: return scalar();
        }
    }

    // Elements stand one level deeper than the array. After a comma the loop starts again and may
    // meet the closing bracket at once, which is how a trailing comma is accepted; [,] fails
    // because a comma is not a value.
    bool array(std::size_t depth) {
        ++m_at;
        for (;;) {
            if (!gaps())
                return false;
            if (peek() == ']') {
                ++m_at;
                return true;
            }
            if (!value(depth + 1) || !gaps())
                return false;
            if (peek() == ',')
                ++m_at;
            else if (peek() != ']')
                return failed("expected ',' or ']'");
        }
    }

    // Unlike an array, only blanks are stepped over between members, so a line break or comment
    // there fails the scan. After a comma a key must follow, so a trailing comma fails too. A
    // dotted member key adds one level per part.
    bool table(std::size_t depth, std::vector<Member>* members) {
        ++m_at;
        blanks();
        if (peek() == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            blanks();
            Member member;
            member.key_begin = m_at;
            if (!key(member.key, depth) || !equals() || !value(depth + member.key.size()))
                return false;
            member.value_end = m_at;
            if (members)
                members->push_back(std::move(member));
            blanks();
            if (peek() == ',') {
                ++m_at;
                continue;
            }
            if (peek() != '}')
                return failed("expected ',' or '}'");
            ++m_at;
            return true;
        }
    }
};

// toml++'s way of naming a place: lines from 1, columns in characters from 1.
std::string position_text(std::string_view text, std::size_t at) {
    // A fault can lie one past the end of the text, after an unfinished escape, so the place is
    // held within it.
    at = std::min(at, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = text.starts_with(k_byte_order_mark) ? k_byte_order_mark.size() : 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "at line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string not_toml(const std::string& shown, const std::string& why) {
    return shown + " is not valid TOML, so Corvanta will not rewrite it. Fix or move it and try again. (" + why + ")";
}

std::string unchangeable(const std::string& shown) {
    return shown + " could not be changed without disturbing the rest of it, so Corvanta will not rewrite it.";
}

struct Config {
    toml::table document;
    std::vector<Statement> statements;
    bool scanned = false;  // false only when the scanner and toml++ disagree: the text is then never edited
};

// Reads the text both ways. A scanner fault other than depth is not an error yet: if toml++
// refuses the text as well, its message is the one reported, and if toml++ accepts it, the
// document can still serve for a status while scanned stays false.
Result<Config> config_read(std::string_view text, const std::string& shown) {
    Config config;
    Scanner scanner(text);
    config.scanned = scanner.statements(config.statements);
    // Checked before toml++ sees the text, which would overflow the stack.
    if (!config.scanned && scanner.fault().too_deep)
        return fail(not_toml(shown, scanner.fault().what + " " + position_text(text, scanner.fault().at)));
    try {
        config.document = toml::parse(text);
    } catch (const toml::parse_error& error) {
        const toml::source_position& begin = error.source().begin;
        return fail(not_toml(shown, std::string(error.description()) + " at line " + std::to_string(begin.line) +
                                        ", column " + std::to_string(begin.column)));
    }
    return config;
}

// Null both when mcp_servers is absent and when it is not a table; callers that must tell these
// apart look at the node itself.
const toml::table* servers_of(const toml::table& document) {
    const toml::node* servers = document.get(k_servers);
    return servers ? servers->as_table() : nullptr;
}

// Our entry when it is a table; one of any other kind counts as absent.
const toml::table* own_of(const toml::table& document) {
    const toml::table* servers = servers_of(document);
    const toml::node* own = servers ? servers->get(k_own_server_name) : nullptr;
    return own ? own->as_table() : nullptr;
}

// Deep comparison of two values. The types are compared first, so each cast of b below matches the
// one that succeeded on a and cannot give null.
bool same_node(const toml::node& a, const toml::node& b) {
    if (a.type() != b.type())
        return false;
    if (const toml::table* table = a.as_table()) {
        const toml::table& other = *b.as_table();
        // Equal sizes together with every key of one found in the other mean the same set of keys.
        // Whether a table is inline counts as part of it, so a table rewritten in the other form
        // is a difference.
        if (table->is_inline() != other.is_inline() || table->size() != other.size())
            return false;
        for (auto&& [key, value] : *table) {
            const toml::node* found = other.get(key.str());
            if (!found || !same_node(value, *found))
                return false;
        }
        return true;
    }
    if (const toml::array* array = a.as_array()) {
        const toml::array& other = *b.as_array();
        if (array->size() != other.size())
            return false;
        for (std::size_t i = 0; i < array->size(); ++i)
            if (!same_node((*array)[i], other[i]))
                return false;
        return true;
    }
    if (const auto* number = a.as_floating_point()) {
        // nan is not equal to itself, yet the same nan is still there.
        const double x = number->get();
        const double y = b.as_floating_point()->get();
        // The sign is compared because 0.0 == -0.0 holds, though the file says something else.
        return std::isnan(x) ? std::isnan(y) : x == y && std::signbit(x) == std::signbit(y);
    }
    if (const auto* text = a.as_string())
        return *text == *b.as_string();
    if (const auto* number = a.as_integer())
        return *number == *b.as_integer();
    if (const auto* flag = a.as_boolean())
        return *flag == *b.as_boolean();
    if (const auto* date = a.as_date())
        return *date == *b.as_date();
    if (const auto* time = a.as_time())
        return *time == *b.as_time();
    if (const auto* moment = a.as_date_time())
        return *moment == *b.as_date_time();
    return false;
}

// Every server but ours; a table that is not there holds none.
bool other_servers_same(const toml::table* before, const toml::table* after) {
    if (before)
        for (auto&& [key, value] : *before) {
            if (key.str() == k_own_server_name)
                continue;
            const toml::node* found = after ? after->get(key.str()) : nullptr;
            if (!found || !same_node(value, *found))
                return false;
        }
    // The first loop finds servers lost or altered; this one finds servers that were not there
    // before.
    if (after)
        for (auto&& [key, value] : *after)
            if (key.str() != k_own_server_name && !(before && before->contains(key.str())))
                return false;
    return true;
}

// Everything but our entry is as it was.
bool rest_same(const toml::table& before, const toml::table& after) {
    // Compares everything outside mcp_servers in both directions, so a key that slid under another
    // table because of an edit shows up as missing or new.
    for (auto&& [key, value] : before) {
        if (key.str() == k_servers)
            continue;
        const toml::node* found = after.get(key.str());
        if (!found || !same_node(value, *found))
            return false;
    }
    for (auto&& [key, value] : after)
        if (key.str() != k_servers && !before.contains(key.str()))
            return false;
    const toml::node* was = before.get(k_servers);
    const toml::node* now = after.get(k_servers);
    // A mcp_servers of another kind must come through unchanged; it may be neither dropped nor
    // turned into a table.
    if (was && !was->is_table())
        return now && same_node(*was, *now);
    if (now && !now->is_table())
        return false;
    const toml::table* old_servers = was ? was->as_table() : nullptr;
    const toml::table* new_servers = now ? now->as_table() : nullptr;
    // Checked only when both tables exist. Installing may create mcp_servers and removing its last
    // entry may make it vanish, and neither is a change to the rest.
    if (old_servers && new_servers && old_servers->is_inline() != new_servers->is_inline())
        return false;
    return other_servers_same(old_servers, new_servers);
}

// Accepts just the two keys written here with exactly these values. A leftover key such as env
// makes the size 3 and fails, so an old entry that was only partly replaced does not pass.
bool entry_exact(const toml::table& own, const std::string& exe) {
    const auto* command = own.get_as<std::string>("command");
    const auto* args = own.get_as<toml::array>("args");
    if (own.size() != 2 || !command || command->get() != exe || !args || args->size() != 1)
        return false;
    const auto* argument = (*args)[0].as_string();
    return argument && argument->get() == k_own_server_switch;
}

// A basic string, which can hold any path: quotes, backslashes and control characters escaped.
std::string toml_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
                out += code;
            } else {
                out.push_back(c);
            }
        }
    }
    out += '"';
    return out;
}

// The file's own line ending: the first line's.
std::string_view line_ending_of(std::string_view text) {
    // Without a line feed in the text there is nothing to follow, and a plain line feed is used.
    const std::size_t at = text.find('\n');
    return at != std::string_view::npos && at > 0 && text[at - 1] == '\r' ? "\r\n" : "\n";
}

// Our entry as the text of a table, of dotted keys or of an inline table.
struct EntryText {
    std::string command;
    std::string args;
    std::string newline;

    std::string section(std::string_view indent) const {
        return std::string(indent) + "[" + std::string(k_servers) + "." + std::string(k_own_server_name) + "]" + newline +
               std::string(indent) + "command = " + command + newline + std::string(indent) + "args = " + args + newline;
    }
    std::string dotted(std::string_view indent, std::string_view prefix) const {
        return std::string(indent) + std::string(prefix) + "command = " + command + newline + std::string(indent) +
               std::string(prefix) + "args = " + args + newline;
    }
    std::string inline_table() const { return "{ command = " + command + ", args = " + args + " }"; }
};

EntryText entry_text(const std::string& exe, std::string_view text) {
    return {toml_string(exe), "[" + toml_string(k_own_server_switch) + "]", std::string(line_ending_of(text))};
}

// Replaces the bytes from begin up to, but not including, end. Equal ends make it an insertion, an
// empty with makes it a removal.
struct Cut {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string with;
};

// Cuts may come in any order but must not overlap, as each copy starts where the previous cut
// ended. On abcdef, replacing 1 to 3 by X and inserting Y at 4 gives aXdYef.
std::string cuts_applied(std::string_view text, std::vector<Cut> cuts) {
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t at = 0;
    for (const Cut& cut : cuts) {
        out.append(text.substr(at, cut.begin - at));
        out += cut.with;
        at = cut.end;
    }
    out.append(text.substr(at));
    return out;
}

// Matches [mcp_servers] itself and any table or array of tables below it.
bool is_servers_header(const Statement& statement) {
    return statement.kind != Statement::Kind::KeyValue && !statement.key.empty() && statement.key[0] == k_servers;
}

// Needs at least two parts, so mcp_servers.x.command = 1 matches while mcp_servers = { } does not;
// the latter is the inline form and is handled by inline_changed.
bool is_servers_root_key(const Statement& statement) {
    return statement.kind == Statement::Kind::KeyValue && statement.section < 0 && statement.key.size() >= 2 &&
           statement.key[0] == k_servers;
}

// The text that makes our entry: its tables (header through last key), the dotted keys at the
// root, and the keys under a `[mcp_servers]` header, in file order.
struct OwnSpan {
    std::size_t index = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Finds each piece of our entry, which may be spread over the file, for instance as a table and a
// separate env table below it. Keys under our own header get no span of their own, since the
// header's body already covers them; the spans therefore do not overlap.
std::vector<OwnSpan> own_spans(const std::vector<Statement>& statements) {
    std::vector<OwnSpan> spans;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        bool own = false;
        if (statement.kind != Statement::Kind::KeyValue) {
            own = is_servers_header(statement) && statement.key.size() >= 2 && statement.key[1] == k_own_server_name;
        } else if (statement.section < 0) {
            own = is_servers_root_key(statement) && statement.key[1] == k_own_server_name;
        } else {
            const Statement& header = statements[static_cast<std::size_t>(statement.section)];
            // Keys under [mcp_servers] are relative to it, so our name is their first part here
            // and the second part at the root.
            own = header.kind == Statement::Kind::Table && header.key == KeyPath{std::string(k_servers)} &&
                  statement.key[0] == k_own_server_name;
        }
        if (own)
            spans.push_back({i, statement.begin, statement.body_end});
    }
    return spans;
}

// Expects one line with its line ending; blanks without an ending are not a blank line.
bool blank_line(std::string_view line) {
    const std::size_t end = line.find_first_not_of(" \t");
    return end != std::string_view::npos && (line.substr(end) == "\n" || line.substr(end) == "\r\n");
}

// The cut that takes one piece of our entry out. For a table it also takes a single blank line
// directly above; further blank lines and comments stay.
Cut span_removed(std::string_view text, const std::vector<Statement>& statements, const OwnSpan& span) {
    Cut cut{span.begin, span.end, ""};
    if (statements[span.index].kind == Statement::Kind::KeyValue)
        return cut;
    // A table is added after a blank line; the blank line goes with it again.
    const std::size_t floor = span.index > 0 ? statements[span.index - 1].end
                                             : (text.starts_with(k_byte_order_mark) ? k_byte_order_mark.size() : 0);
    if (cut.begin <= floor)
        return cut;
    // The byte before begin is the line feed that ends the previous line, so the search starts one
    // earlier to find where that line begins. With a = 1, an empty line and then our header at 7,
    // floor is 6, the search finds the line feed at 5, and the cut starts at 6.
    const std::size_t before = cut.begin >= 2 ? text.rfind('\n', cut.begin - 2) : std::string_view::npos;
    const std::size_t line = before == std::string_view::npos ? 0 : before + 1;
    if (line >= floor && blank_line(text.substr(line, cut.begin - line)))
        cut.begin = line;
    return cut;
}

// The line ending the text lacks before something is added after `at`.
std::string break_before(std::string_view text, std::size_t at, const EntryText& entry) {
    // Needed when the last line has no line ending: without it the added text would continue that
    // line.
    return at == 0 || text[at - 1] == '\n' ? "" : entry.newline;
}

// Plans the install when mcp_servers exists and is not inline: a single insertion if we have no
// entry yet, else a replacement of the first piece and removal of the others.
Result<std::vector<Cut>> table_installed(std::string_view text, const Config& config, const EntryText& entry,
                                         const std::string& shown) {
    const std::vector<Statement>& statements = config.statements;
    const std::vector<OwnSpan> spans = own_spans(statements);
    if (spans.empty()) {
        // After the last table of the servers, else after the last dotted key that makes them.
        const Statement* header = nullptr;
        const Statement* dotted = nullptr;
        for (const Statement& statement : statements) {
            if (is_servers_header(statement))
                header = &statement;
            if (is_servers_root_key(statement))
                dotted = &statement;
        }
        if (header) {
            const std::size_t at = header->body_end;
            // The insertion point is behind the header's last key, so no key of that table falls
            // under our new header. The extra line ending makes the blank line that span_removed
            // takes away again.
            return std::vector<Cut>{{at, at, break_before(text, at, entry) + entry.newline + entry.section("")}};
        }
        if (dotted) {
            // Dotted keys are extended by dotted keys: a header put here would claim the root keys
            // that follow. The neighbour's indentation is copied.
            const std::string_view indent = text.substr(dotted->begin, dotted->key_begin - dotted->begin);
            const std::string prefix = std::string(k_servers) + "." + std::string(k_own_server_name) + ".";
            return std::vector<Cut>{
                {dotted->end, dotted->end, break_before(text, dotted->end, entry) + entry.dotted(indent, prefix)}};
        }
        return fail(unchangeable(shown));
    }
    // The old entry is replaced where it stood, in the form it had there.
    const OwnSpan& first = spans.front();
    const Statement& statement = statements[first.index];
    const std::string indent(text.substr(statement.begin, statement.key_begin - statement.begin));
    const std::string name = statement.section < 0 ? std::string(k_servers) + "." + std::string(k_own_server_name)
                                                   : std::string(k_own_server_name);
    std::string with;
    if (statement.kind != Statement::Kind::KeyValue)
        with = entry.section(indent);
    else if (statement.key.size() == (statement.section < 0 ? 2u : 1u))
        with = indent + name + " = " + entry.inline_table() + entry.newline;
    else
        with = entry.dotted(indent, name + ".");
    std::vector<Cut> cuts{{first.begin, first.end, with}};
    for (std::size_t i = 1; i < spans.size(); ++i)
        cuts.push_back(span_removed(text, statements, spans[i]));
    return cuts;
}

// Takes every piece out. No piece found, although the document holds our entry, means its place is
// unknown, and the edit is refused.
Result<std::vector<Cut>> table_removed(std::string_view text, const Config& config, const std::string& shown) {
    const std::vector<OwnSpan> spans = own_spans(config.statements);
    if (spans.empty())
        return fail(unchangeable(shown));
    std::vector<Cut> cuts;
    for (const OwnSpan& span : spans)
        cuts.push_back(span_removed(text, config.statements, span));
    return cuts;
}

// `mcp_servers = { … }`: our member replaced or added (`member`) or taken out (none), the other
// members and the spaces and commas between them kept as they were.
Result<Cut> inline_changed(std::string_view text, const Config& config, const std::optional<std::string>& member,
                           const std::string& shown) {
    const auto found = std::find_if(config.statements.begin(), config.statements.end(), [](const Statement& statement) {
        return statement.kind == Statement::Kind::KeyValue && statement.section < 0 &&
               statement.key == KeyPath{std::string(k_servers)};
    });
    std::vector<Member> members;
    if (found == config.statements.end() || !Scanner(text).members(found->value_begin, members))
        return fail(unchangeable(shown));
    const std::size_t open = found->value_begin;
    // The last byte of an inline table's value is its closing brace.
    const std::size_t close = found->value_end - 1;
    // The whole value is replaced by a rebuilt one, starting from the opening brace; everything
    // kept is copied from the file.
    Cut cut{open, found->value_end, "{"};
    if (members.empty()) {
        // Only `member` can be wanted here.
        cut.with += " " + member.value_or("") + std::string(text.substr(open + 1, close - open - 1)) + "}";
        return cut;
    }
    std::vector<std::string> texts;
    std::vector<std::string> separators;  // the one after each text's member in the file
    bool placed = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string separator =
            i + 1 < members.size() ? std::string(text.substr(members[i].value_end, members[i + 1].key_begin - members[i].value_end))
                                   : ", ";
        if (members[i].key[0] == k_own_server_name) {
            // Skips the separator too, so no comma is left over. Our entry may be several dotted
            // members, such as corvanta.command and corvanta.args: the first is replaced by the
            // new one and the rest are dropped.
            if (!member || placed)
                continue;
            texts.push_back(*member);
            placed = true;
        } else {
            texts.push_back(std::string(text.substr(members[i].key_begin, members[i].value_end - members[i].key_begin)));
        }
        separators.push_back(separator);
    }
    if (member && !placed) {
        texts.push_back(*member);
        separators.push_back(", ");
    }
    const std::string_view suffix = text.substr(members.back().value_end, close - members.back().value_end);
    if (texts.empty()) {
        // Written as `{ corvanta = … }` into an empty table, this gives the empty table back.
        cut.with += std::string(suffix) + "}";
        return cut;
    }
    cut.with += std::string(text.substr(open + 1, members.front().key_begin - open - 1));
    // Each text is preceded by the separator stored for the one before it, so the last stored
    // separator is never written. Taking ours out of { a = 1, corvanta = 2, b = 3 } leaves { a =
    // 1, b = 3 }.
    for (std::size_t i = 0; i < texts.size(); ++i)
        cut.with += (i > 0 ? separators[i - 1] : "") + texts[i];
    cut.with += std::string(suffix) + "}";
    return cut;
}

// The edited text with the closing line break a file should have, if it is exactly the change.
Result<std::string> verified(std::string text, const Config& before, const std::optional<std::string>& exe,
                             std::string_view newline, const std::string& shown) {
    if (text.empty() || text.back() != '\n')
        text += newline;
    const Result<Config> after = config_read(text, shown);
    // The result must satisfy both readers, so that a later install or removal can edit it again.
    if (!after || !after->scanned)
        return fail(unchangeable(shown));
    const toml::table* servers = servers_of(after->document);
    if (exe) {
        const toml::table* own = own_of(after->document);
        if (!own || !entry_exact(*own, *exe))
            return fail(unchangeable(shown));
    } else if (servers && servers->contains(k_own_server_name)) {
        return fail(unchangeable(shown));
    }
    if (!rest_same(before.document, after->document))
        return fail(unchangeable(shown));
    return text;
}

}  // namespace

// Builds the status object and reports failure inside it: a text that could not be had or parsed
// gives installed false and an error, without installedCommand. It needs only the document, so a
// text the scanner cannot follow still gets a status.
Json codex_own_status_of(const std::string& config_file, const std::string& exe, const Result<std::string>& text) {
    Json status = Json::object();
    status["configFile"] = config_file;
    status["command"] = exe;
    const Result<Config> config = text ? config_read(text.value(), config_file) : Result<Config>(fail(text.error()));
    if (!config) {
        status["installed"] = false;
        status["current"] = false;
        status["error"] = config.error();
        return status;
    }
    const toml::table* own = own_of(config->document);
    bool current = false;
    // Stays null without an entry; an entry whose command is missing or not a string gives an
    // empty string instead.
    Json installed_command = nullptr;
    if (own) {
        const auto* command = own->get_as<std::string>("command");
        const std::string named = command ? command->get() : std::string();
        std::vector<std::string> strings;
        if (const auto* args = own->get_as<toml::array>("args"))
            for (const toml::node& element : *args)
                if (const auto* string = element.as_string())
                    strings.push_back(string->get());
        // Looser than entry_exact: the paths are compared by path_same and further keys in the
        // entry do not matter, so a user's additions do not make it out of date.
        current = path_same(named, exe) && strings.size() == 1 && strings[0] == k_own_server_switch;
        installed_command = named;
    }
    status["installed"] = own != nullptr;
    status["current"] = current;
    status["installedCommand"] = std::move(installed_command);
    return status;
}

// Returns the whole new text with our entry in place, or an error; the input is not changed. A
// mcp_servers of another type is refused before the scan result is looked at, so that the message
// names the actual obstacle.
Result<std::string> codex_own_installed(std::string_view text, const std::string& exe, const std::string& shown) {
    const Config config = CORVANTA_TRY(config_read(text, shown));
    const toml::node* servers = config.document.get(k_servers);
    if (servers && !servers->is_table())
        return fail(std::string(k_servers) + " in " + shown + " is not a table, so Corvanta will not rewrite it.");
    if (!config.scanned)
        return fail(unchangeable(shown));
    const EntryText entry = entry_text(exe, text);
    std::vector<Cut> cuts;
    if (!servers) {
        // A header for our table alone: `mcp_servers` comes into being as an implicit table.
        std::string with = text.empty() ? "" : break_before(text, text.size(), entry) + entry.newline;
        cuts.push_back({text.size(), text.size(), with + entry.section("")});
    } else if (servers->as_table()->is_inline()) {
        const std::string member = std::string(k_own_server_name) + " = " + entry.inline_table();
        cuts.push_back(CORVANTA_TRY(inline_changed(text, config, member, shown)));
    } else {
        cuts = CORVANTA_TRY(table_installed(text, config, entry, shown));
    }
    return verified(cuts_applied(text, std::move(cuts)), config, exe, entry.newline, shown);
}

// An empty optional means there was nothing to remove, which is no error. The presence test
// accepts an entry of any kind, so one that own_of treats as absent, such as corvanta = 1, is
// taken out too.
Result<std::optional<std::string>> codex_own_removed(std::string_view text, const std::string& shown) {
    const Config config = CORVANTA_TRY(config_read(text, shown));
    const toml::table* servers = servers_of(config.document);
    if (!servers || !servers->contains(k_own_server_name))
        return std::optional<std::string>();
    if (!config.scanned)
        return fail(unchangeable(shown));
    std::vector<Cut> cuts;
    // An inline table is one statement holding all servers, so ours must be cut out within its
    // value; in the other forms whole lines go.
    if (servers->is_inline())
        cuts.push_back(CORVANTA_TRY(inline_changed(text, config, std::nullopt, shown)));
    else
        cuts = CORVANTA_TRY(table_removed(text, config, shown));
    // Read from the text before the edit, because the result may have no line left to judge by.
    const std::string newline(line_ending_of(text));
    return std::optional<std::string>(
        CORVANTA_TRY(verified(cuts_applied(text, std::move(cuts)), config, std::nullopt, newline, shown)));
}

}  // namespace corvanta::core
