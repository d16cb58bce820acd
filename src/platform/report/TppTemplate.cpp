// The template text: first line "QVRPT-TEMPLATE 1", then nested "object <class> <name>" ... "end"
// blocks (report; bands with their components; groups with their two bands), each property a line
// "<name> = <value>" in its class's fixed order. Loading reads into a fresh report and swaps the
// design in only when the whole text was understood.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/report/TppFiler.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Streams.h"

namespace qv {

namespace tpptemplate_detail {

// The parser compares the whole first line with this text, so a change here makes templates saved
// earlier unreadable.
constexpr std::string_view kFirstLine = "QVRPT-TEMPLATE 1";
constexpr char kHex[] = "0123456789ABCDEF";

// Without a precision, to_chars gives the shortest text that reads back as the same float, with a
// dot in any locale: 0.1f becomes 0.1, not a long tail of digits. That form fits the buffer with
// much room, so the result code is not looked at.
std::string FloatText(float v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The result holds no line break, which the format depends on: the parser cuts the text into lines
// before it looks at quotes. Parser::Unquote undoes each escape written here, so a new one must be
// added in both places.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // A plain char may be negative, and shifting a negative value would index kHex outside its
        // digits.
        auto u = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Control characters become two hex digits, 0x1B for example \x1B. Bytes from 0x80
                // up pass unchanged, so multi-byte text stays as it was.
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// Plain ASCII ranges instead of isalnum, so the answer does not depend on the locale.
bool IsNameChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// A name as a bare word when it is one, else quoted (names set in code may hold anything).
std::string NameToken(std::string_view name) {
    // A bare nil stands for "no link", so an object that really has this name is quoted. An empty
    // name is quoted too, because an object line without a name is refused on reading.
    bool bare = !name.empty() && name != "nil";
    for (char ch : name) bare = bare && IsNameChar(ch);
    return bare ? std::string(name) : Quote(name);
}

// One property line as found, its value still undecoded. The used mark is set when a property call
// takes the line; what is left unmarked is reported as unknown.
struct Prop {
    std::string name;
    std::string value;
    int line = 0;
    bool used = false;
};

// One object of the text with its properties and nested objects, held by value. The reader keeps
// pointers to a block and its props while it works, so the tree must not change until reading is
// done.
struct Block {
    std::string class_name;
    std::string name;
    int line = 0;
    std::vector<Prop> props;
    std::vector<Block> children;
};

// --- writing ---

class Writer : public TppFiler {
public:
    bool Reading() const override { return false; }
    std::string out;
    // In blanks, two for each open object. The parser trims them, so they matter to a human reader
    // only.
    int indent = 0;

    // Needs a matching Close once the properties and nested objects are written; without it the
    // parser takes whatever follows as part of this object.
    void Open(std::string_view class_name, std::string_view name) {
        Indent();
        out += "object ";
        out += class_name;
        out += ' ';
        out += NameToken(name);
        out += '\n';
        indent += 2;
    }
    void Close() {
        // Steps back first, so that "end" lines up with the "object" line it closes.
        indent -= 2;
        Indent();
        out += "end\n";
    }

    // The values come as references because the reader fills them through the same calls; the
    // writer just reads them.
    void Single(const char* name, float& v) override { Line(name, FloatText(v)); }
    void Integer(const char* name, std::int64_t& v) override { Line(name, std::to_string(v)); }
    void Boolean(const char* name, bool& v) override { Line(name, v ? "True" : "False"); }
    void Text(const char* name, std::string& v) override { Line(name, Quote(v)); }
    // Two lines a and b become ("a", "b"). An empty list is () and one empty line is (""), so the
    // two remain different after loading.
    void Lines(const char* name, std::vector<std::string>& v) override {
        std::string s = "(";
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) s += ", ";
            s += Quote(v[i]);
        }
        Line(name, s + ")");
    }
    void Color(const char* name, TColor& v) override {
        char buf[16];
        // At least six digits, so 255 gives $0000FF; a value that uses the top byte takes eight,
        // which still fits the buffer.
        std::snprintf(buf, sizeof buf, "$%06X", static_cast<unsigned>(v));
        Line(name, buf);
    }
    void Picture(const char* name, std::shared_ptr<const TppPicture>& v) override {
        if (!v) {
            Line(name, "nil");
            return;
        }
        std::string s = "{";
        // Two digits for each byte and the two braces, so a large picture does not make the string
        // grow again and again.
        s.reserve(v->Bytes().size() * 2 + 2);
        for (char ch : v->Bytes()) {
            auto u = static_cast<unsigned char>(ch);
            s += kHex[u >> 4];
            s += kHex[u & 15];
        }
        Line(name, s + "}");
    }
    void PipelineRef(const char* name, TppDBPipeline*& v) override { Line(name, v ? NameToken(v->Name) : "nil"); }
    void GroupRef(const char* name, TppGroup*& v) override { Line(name, v ? NameToken(v->Name()) : "nil"); }
    // Saves just the name of the region. Components are written side by side in their band, and
    // the reader ties them together again once they all exist.
    void RegionOf(const char* name, TppComponent& c) override {
        Line(name, c.Region() ? NameToken(c.Region()->Name()) : "nil");
    }
    // Tells groups from pipelines by their run-time type, as the property may point at either;
    // anything else, null included, is written as nil.
    void ObjectRef(const char* name, TObject*& v) override {
        if (auto* g = dynamic_cast<TppGroup*>(v))
            Line(name, NameToken(g->Name()));
        else if (auto* p = dynamic_cast<TppDBPipeline*>(v))
            Line(name, NameToken(p->Name));
        else
            Line(name, "nil");
    }

protected:
    void EnumValue(const char* name, int& ordinal, std::span<const std::string_view> names) override {
        // A value no name stands for (a routine's "no such type" stored by mistake) fails the save,
        // which leaves the old file, instead of reading past the names.
        if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= names.size())
            throw ETemplateFormatError(std::string("Cannot save the template: property ") + name + " holds " +
                                       std::to_string(ordinal) + ", which is no value of its kind.");
        // The name is saved and not the number, and the reader finds the ordinal again by that
        // name.
        Line(name, std::string(names[static_cast<std::size_t>(ordinal)]));
    }
    // Bit i stands for names[i]: with three names, the value 5 (bits 0 and 2) lists the first and
    // the third. No bits give [].
    void SetValue(const char* name, std::uint8_t& bits, std::span<const std::string_view> names) override {
        std::string s = "[";
        bool first = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!(bits & (1u << i))) continue;
            if (!first) s += ", ";
            s += names[i];
            first = false;
        }
        Line(name, s + "]");
    }
    bool HandlerName(const char* name, std::string& handler) override {
        // No line at all for an event without a named handler, so nothing has to be looked up on
        // loading. The answer false says that no name was read.
        if (!handler.empty()) Line(name, handler);
        return false;
    }
    const TppHandlerTable& Handlers() const override { throw Exception("no handlers while writing"); }
    [[noreturn]] void Fail(const std::string& what) override { throw Exception(what); }

private:
    void Indent() { out.append(static_cast<std::size_t>(indent), ' '); }
    void Line(const char* name, const std::string& value) {
        Indent();
        out += name;
        // The parser splits at the first occurrence of this separator, blanks included. A property
        // name must therefore not contain it, while a value may.
        out += " = ";
        out += value;
        out += '\n';
    }
};

// The blocks follow the band's own list, back to front, and the reader creates the components in
// the order of the blocks. Writing them in another order would change which object covers which.
void WriteComponents(Writer& w, const TppBand& band) {
    for (TppComponent* c : band.Objects()) {
        w.Open(c->ClassName(), c->Name());
        // The same method describes the properties for saving and loading, so the two sides cannot
        // drift apart in names.
        c->DefineProperties(w);
        w.Close();
    }
}

void WriteBand(Writer& w, TppBand* band) {
    // An absent band leaves no block. Since loading starts from a report without bands, it is
    // absent again afterwards.
    if (band == nullptr) return;
    w.Open(band->ClassName(), band->Name());
    band->DefineProperties(w);
    WriteComponents(w, *band);
    w.Close();
}

// --- reading ---

class FormatError {
public:
    // Made once for a load and shared by parser and reader, so both need to give just a line
    // number and a reason.
    FormatError(std::string source, std::int64_t offset) : source_(std::move(source)), offset_(offset) {}
    [[noreturn]] void Raise(int line, const std::string& what) const {
        std::string msg = "Report template " + source_ + " cannot be read at offset " + std::to_string(offset_);
        if (line > 0) msg += ", line " + std::to_string(line);
        throw ETemplateFormatError(msg + ": " + what);
    }

private:
    std::string source_;
    std::int64_t offset_;
};

// Turns the text into a tree of blocks in one pass, knowing nothing of classes or properties;
// their names are judged later by the reader. It keeps a view of the text and a reference to the
// error maker, so both must outlive it. The finished tree holds copies and does not need the text.
class Parser {
public:
    Parser(std::string_view text, const FormatError& err) : text_(text), err_(err) {}

    Block Parse() {
        std::string_view first;
        if (!NextLine(first) || first != kFirstLine)
            err_.Raise(0, "it does not begin with \"" + std::string(kFirstLine) + "\" (not a template of this engine)");
        std::string_view line;
        if (!NextContent(line)) err_.Raise(line_no_, "the template holds no report");
        Block root = ParseBlock(line);
        if (NextContent(line)) err_.Raise(line_no_, "text after the end of the report");
        return root;
    }

private:
    // Cuts at LF and drops one CR before it, so both kinds of line end are read, and the last line
    // needs no end. After such a last line pos_ is one past the size, hence >= in the test. The
    // line count stays put at the end of the text, so an error there names the last line.
    bool NextLine(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = end + 1;
        ++line_no_;
        return true;
    }
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    }
    // Blank lines are passed over and outer blanks cut. Quoted values keep theirs, since the
    // quotes enclose them.
    bool NextContent(std::string_view& line) {
        while (NextLine(line)) {
            line = Trim(line);
            if (!line.empty()) return true;
        }
        return false;
    }

    std::string ParseName(std::string_view s, int line) {
        std::string out;
        if (!NameFrom(s, out)) err_.Raise(line, "bad object name " + std::string(s));
        return out;
    }

    // Called with the trimmed "object" line already read, and reads on through its own "end". A
    // nested object is read by a further call that takes its own "end" along, so the next "end"
    // seen here is ours.
    Block ParseBlock(std::string_view header, int depth = 0) {
        // The design nests four deep (report, group, band, component); deeper is no template of ours
        // and must not run the parser out of stack.
        if (depth > 4) err_.Raise(line_no_, "objects nested too deep");
        Block b;
        // Taken before more is read, while the counter still stands on the header line.
        b.line = line_no_;
        if (!header.starts_with("object ")) err_.Raise(line_no_, "\"object\" expected, found " + std::string(header));
        std::string_view rest = Trim(header.substr(7));
        // The class ends at the first blank and the rest is the name, so a quoted name may hold
        // blanks itself.
        std::size_t sp = rest.find(' ');
        if (sp == std::string_view::npos) err_.Raise(line_no_, "object without a name");
        b.class_name = std::string(rest.substr(0, sp));
        b.name = ParseName(Trim(rest.substr(sp + 1)), line_no_);
        std::string_view line;
        while (true) {
            if (!NextContent(line))
                err_.Raise(line_no_, "the block of " + b.class_name + " " + b.name + " (line " + std::to_string(b.line) +
                                         ") ends before its \"end\" (truncated)");
            if (line == "end") return b;
            if (line.starts_with("object ")) {
                b.children.push_back(ParseBlock(line, depth + 1));
                continue;
            }
            // The first separator counts, so a property whose text is "a = b" keeps its value
            // whole.
            std::size_t eq = line.find(" = ");
            if (eq == std::string_view::npos) err_.Raise(line_no_, "property line expected, found " + std::string(line));
            b.props.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 3)), line_no_, false});
        }
    }

public:
    // A name as NameToken writes it (a bare word or a quoted text) into out; false when it is neither.
    static bool NameFrom(std::string_view s, std::string& out) {
        // The closing quote must be the last character; anything after it makes the name
        // malformed.
        if (!s.empty() && s.front() == '"') return Unquote(s, out) == s.size();
        for (char ch : s)
            if (!IsNameChar(ch)) return false;
        out = std::string(s);
        return true;
    }
    // Reads a quoted text at the start of s into out; the characters used, 0 when malformed.
    static std::size_t Unquote(std::string_view s, std::string& out) {
        // The count includes both quotes: for "a", "b" it is 3, and the caller goes on from there.
        // The shortest good text, two quotes, counts 2, so 0 can stand for failure. On failure out
        // may hold part of the text and must not be used.
        if (s.empty() || s.front() != '"') return 0;
        out.clear();
        for (std::size_t i = 1; i < s.size(); ++i) {
            char ch = s[i];
            if (ch == '"') return i + 1;
            if (ch != '\\') {
                out += ch;
                continue;
            }
            // Steps onto the character after the backslash; a text that ends there is malformed.
            if (++i >= s.size()) return 0;
            switch (s[i]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'x': {
                    // Both digits must lie inside the text before from_chars may look at them.
                    if (i + 2 >= s.size()) return 0;
                    unsigned v = 0;
                    auto r = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
                    // Both digits must be used up: \x1B gives 27, while \x1G stops after the 1 and
                    // is refused.
                    if (r.ptr != s.data() + i + 3) return 0;
                    out += static_cast<char>(v);
                    // Moves onto the second digit; the loop's own step then goes past it.
                    i += 2;
                    break;
                }
                default: return 0;
            }
        }
        // The text ended before a closing quote.
        return 0;
    }

private:
    std::string_view text_;
    const FormatError& err_;
    std::size_t pos_ = 0;
    int line_no_ = 0;
};

// The loading side of the filer. Each property call looks for its line in the current block and
// decodes it; without a line the variable keeps the value it had. Links to other objects are
// queued as fixups, because their targets may come later in the text. SetBlock must come before
// the property calls of an object, CheckAllUsed after them, and RunFixups once when the whole tree
// is built.
class Reader : public TppFiler {
public:
    Reader(TppReport& report, const FormatError& err) : report_(report), err_(err) {}
    bool Reading() const override { return true; }

    void SetBlock(Block& b) { block_ = &b; }
    // Whatever no property call asked for is an error and not skipped in silence. A line given
    // twice ends here as well, since a call takes just one of them.
    void CheckAllUsed() {
        for (const Prop& p : block_->props)
            if (!p.used) err_.Raise(p.line, "unknown property " + p.name + " of " + block_->class_name);
    }
    void RunFixups() {
        for (auto& f : fixups_) f();
    }

    void Single(const char* name, float& v) override {
        if (const Prop* p = Take(name)) {
            // from_chars ignores the locale, as the writer does. The whole value must be used up,
            // so 1.5x is refused and not read as 1.5.
            const std::string& s = p->value;
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            // Infinities and NaN are no sizes or positions: later arithmetic on them is undefined.
            if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) Bad(*p);
        }
    }
    void Integer(const char* name, std::int64_t& v) override {
        if (const Prop* p = Take(name)) {
            const std::string& s = p->value;
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            // Both tests are needed: a number too large is used up to its last digit and shows
            // just in the error code, while 12x shows just in the end position.
            if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad(*p);
        }
    }
    void Boolean(const char* name, bool& v) override {
        if (const Prop* p = Take(name)) {
            if (p->value == "True")
                v = true;
            else if (p->value == "False")
                v = false;
            else
                Bad(*p);
        }
    }
    void Text(const char* name, std::string& v) override {
        if (const Prop* p = Take(name)) {
            // The counted length must be the whole value, so text after the closing quote is
            // refused.
            if (Parser::Unquote(p->value, v) != p->value.size()) Bad(*p);
        }
    }
    void Lines(const char* name, std::vector<std::string>& v) override {
        const Prop* p = Take(name);
        if (p == nullptr) return;
        std::string_view s = p->value;
        if (s.size() < 2 || s.front() != '(' || s.back() != ')') Bad(*p);
        s = s.substr(1, s.size() - 2);
        // Collected apart and moved over at the end, so v changes only when the whole list was
        // good.
        std::vector<std::string> lines;
        while (!s.empty()) {
            std::string item;
            // For ("a", "b") the first round uses 3 characters, then the comma and blank go, and
            // the second round reads "b".
            std::size_t used = Parser::Unquote(s, item);
            if (used == 0) Bad(*p);
            lines.push_back(std::move(item));
            s.remove_prefix(used);
            if (s.empty()) break;
            if (!s.starts_with(", ")) Bad(*p);
            s.remove_prefix(2);
            // A separator promises another item, so a list that ends in one is refused.
            if (s.empty()) Bad(*p);
        }
        v = std::move(lines);
    }
    void Color(const char* name, TColor& v) override {
        if (const Prop* p = Take(name)) {
            const std::string& s = p->value;
            // A lone $ is refused here, before from_chars gets an empty range.
            if (s.size() < 2 || s.front() != '$') Bad(*p);
            auto r = std::from_chars(s.data() + 1, s.data() + s.size(), v, 16);
            if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Bad(*p);
        }
    }
    void Picture(const char* name, std::shared_ptr<const TppPicture>& v) override {
        const Prop* p = Take(name);
        if (p == nullptr) return;
        const std::string& s = p->value;
        if (s == "nil") {
            v.reset();
            return;
        }
        // Two braces and two digits for each byte make an even length; {0A1B} has 6 characters and
        // gives 2 bytes.
        if (s.size() < 2 || s.front() != '{' || s.back() != '}' || s.size() % 2 != 0) Bad(*p);
        std::string bytes;
        bytes.reserve(s.size() / 2);
        // Starts behind the opening brace and stops before the closing one.
        for (std::size_t i = 1; i + 1 < s.size(); i += 2) {
            unsigned b = 0;
            auto r = std::from_chars(s.data() + i, s.data() + i + 2, b, 16);
            if (r.ptr != s.data() + i + 2) Bad(*p);
            bytes += static_cast<char>(b);
        }
        // The picture code knows nothing of the template, so its error is raised again with the
        // line of the property.
        try {
            v = TppPicture::FromBytes(std::move(bytes), "picture " + std::string(name));
        } catch (const Exception& e) {
            err_.Raise(p->line, e.what());
        }
    }
    void PipelineRef(const char* name, TppDBPipeline*& v) override {
        Ref(name, v, "pipeline", [this](const std::string& t) { return report_.FindPipeline(t); });
    }
    void GroupRef(const char* name, TppGroup*& v) override {
        Ref(name, v, "group", [this](const std::string& t) { return report_.FindGroup(t); });
    }
    void RegionOf(const char* name, TppComponent& c) override {
        const Prop* p = Take(name);
        if (p == nullptr) return;
        std::string target = RefName(*p);
        // A component just created lies in no region, so nil needs no fixup.
        if (target.empty()) return;
        int line = p->line;
        // The component is held by reference until the fixups run. It belongs to the report, so it
        // is still there, and by then regions later in the text exist as well.
        fixups_.push_back([this, &c, target, line] {
            auto* region = dynamic_cast<TppRegion*>(report_.FindComponent(target));
            if (region == nullptr) err_.Raise(line, "unknown region " + target);
            // SetRegion takes a component into the band of its region. Without this test a wrong
            // name would quietly move the component into another band instead of failing the load.
            if (region->Band() != c.Band()) err_.Raise(line, "region " + target + " is in another band");
            // SetRegion raises when a region would lie inside itself or its own child; the error
            // then gets the line of the property.
            try {
                c.SetRegion(region);
            } catch (const Exception& e) {
                err_.Raise(line, e.what());
            }
        });
    }
    void ObjectRef(const char* name, TObject*& v) override {
        // Groups are searched first, so a group hides a pipeline of the same name. The return type
        // is stated because the two searches answer different pointer types.
        Ref(name, v, "group or pipeline", [this](const std::string& t) -> TObject* {
            if (TppGroup* g = report_.FindGroup(t)) return g;
            return report_.FindPipeline(t);
        });
    }

protected:
    // Names must match in case too. The ordinal is the place in the list, so the list must stand
    // in the order of the enum's values.
    void EnumValue(const char* name, int& ordinal, std::span<const std::string_view> names) override {
        const Prop* p = Take(name);
        if (p == nullptr) return;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == p->value) {
                ordinal = static_cast<int>(i);
                return;
            }
        Bad(*p);
    }
    void SetValue(const char* name, std::uint8_t& bits, std::span<const std::string_view> names) override {
        const Prop* p = Take(name);
        if (p == nullptr) return;
        std::string_view s = p->value;
        if (s.size() < 2 || s.front() != '[' || s.back() != ']') Bad(*p);
        s = s.substr(1, s.size() - 2);
        // Built apart, so an unknown name leaves the old bits alone. The first and the third name
        // give 1 + 4 = 5.
        std::uint8_t result = 0;
        while (!s.empty()) {
            std::size_t comma = s.find(", ");
            // For the last item comma is npos, and substr then takes all that remains.
            std::string_view item = s.substr(0, comma);
            bool found = false;
            for (std::size_t i = 0; i < names.size() && !found; ++i)
                if (names[i] == item) {
                    result |= static_cast<std::uint8_t>(1u << i);
                    found = true;
                }
            if (!found) Bad(*p);
            s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 2);
        }
        bits = result;
    }
    bool HandlerName(const char* name, std::string& handler) override {
        const Prop* p = Take(name);
        if (p == nullptr) return false;
        // A handler name is written without quotes, so anything but a plain word is refused.
        for (char ch : p->value)
            if (!IsNameChar(ch)) Bad(*p);
        handler = p->value;
        current_ = p;
        return true;
    }
    // Load gives the fresh report a copy of the real report's handlers, so names resolve as they
    // would there.
    const TppHandlerTable& Handlers() const override { return report_.Handlers; }
    [[noreturn]] void Fail(const std::string& what) override {
        // Points at the property taken last, which is the one being judged when a shared part of
        // the filer finds a value bad.
        err_.Raise(current_ != nullptr ? current_->line : block_->line, what + " in " + block_->class_name + " " + block_->name);
    }

private:
    // Finds a property by exact name wherever it stands in the block, so the fixed order of the
    // writer is not required on reading. The used mark it sets is what CheckAllUsed goes by.
    const Prop* Take(const char* name) {
        for (Prop& p : block_->props)
            if (!p.used && p.name == name) {
                p.used = true;
                current_ = &p;
                return &p;
            }
        return nullptr;
    }
    // A link by name, set once the whole tree stands; nil is none.
    template <class T, class Find>
    void Ref(const char* name, T*& v, const char* kind, Find find) {
        const Prop* p = Take(name);
        if (p == nullptr) return;
        std::string target = RefName(*p);
        int line = p->line;
        // The field is held by reference and must stay where it is until RunFixups. The property
        // name is copied into prop, because a caller may pass the characters of a temporary
        // string; kind is a literal and can stay a pointer.
        fixups_.push_back([this, &v, target, line, kind, find, prop = std::string(name)] {
            // Here nil clears the link, whatever the class set by default; a name that is not
            // found fails the load.
            v = target.empty() ? nullptr : find(target);
            if (!target.empty() && v == nullptr)
                err_.Raise(line, std::string("unknown ") + kind + " " + target + " in " + prop);
        });
    }
    [[noreturn]] void Bad(const Prop& p) { err_.Raise(p.line, "bad value " + p.value + " of " + p.name); }
    std::string RefName(const Prop& p) {
        // Compared before any quotes are undone, so an object really named nil, written in quotes,
        // is still found.
        if (p.value == "nil") return {};
        std::string out;
        if (!Parser::NameFrom(p.value, out)) Bad(p);
        return out;
    }

    TppReport& report_;
    const FormatError& err_;
    Block* block_ = nullptr;
    const Prop* current_ = nullptr;
    // Hold references into the report being built, so they must run while it still stands.
    std::vector<std::function<void()>> fixups_;
};

}  // namespace tpptemplate_detail

// --- the filer's shared parts ---

void TppFiler::Integer(const char* name, int& value) {
    // Goes through 64 bits so that 3000000000 is seen as out of range and not cut to a wrong int.
    // Without a line in the template v keeps the old value, which passes the test.
    std::int64_t v = value;
    Integer(name, v);
    if (v < INT32_MIN || v > INT32_MAX) Fail(std::string("value out of range for ") + name);
    value = static_cast<int>(v);
}

// Writes and reads the parts as separate properties with a dotted name, prefix Font giving
// Font.Name, Font.Size and so on. Each name is a temporary string that lives until its call
// returns, so a filer that needs it longer must copy it.
void TppFiler::Font(const char* prefix, TppFont& font) {
    std::string p(prefix);
    Text((p + ".Name").c_str(), font.Name);
    Single((p + ".Size").c_str(), font.Size);
    Color((p + ".Color").c_str(), font.Color);
    Set<TppFontStyles, TppFontStyle>((p + ".Style").c_str(), font.Style);
    Enum((p + ".Pitch").c_str(), font.Pitch);
    Integer((p + ".PixelsPerInch").c_str(), font.PixelsPerInch);
}

void TppFiler::Brush(const char* prefix, TBrush& brush) {
    std::string p(prefix);
    Enum((p + ".Style").c_str(), brush.Style);
    Color((p + ".Color").c_str(), brush.Color);
}

void TppFiler::Pen(const char* prefix, TPen& pen) {
    std::string p(prefix);
    Enum((p + ".Style").c_str(), pen.Style);
    Color((p + ".Color").c_str(), pen.Color);
    Integer((p + ".Width").c_str(), pen.Width);
}

// --- the template ---

namespace tpptemplate_detail {

// Writes the bands of the report itself first, then each group with its two bands. Groups go out
// by index and the reader adds them in that order, which keeps their nesting.
std::string WriteReport(TppReport& report) {
    Writer w;
    w.out = std::string(kFirstLine) + "\n";
    w.Open("TppReport", report.Name);
    report.DefineProperties(w);
    WriteBand(w, report.PageStyle());
    WriteBand(w, report.TitleBand());
    WriteBand(w, report.HeaderBand());
    WriteBand(w, report.DetailBand());
    WriteBand(w, report.SummaryBand());
    WriteBand(w, report.FooterBand());
    for (int i = 0; i < report.GroupCount(); ++i) {
        TppGroup* g = report.Groups(i);
        w.Open("TppGroup", g->Name());
        g->DefineProperties(w);
        WriteBand(w, g->HeaderBand());
        WriteBand(w, g->FooterBand());
        w.Close();
    }
    w.Close();
    // A member of a local object is not moved by itself on return; without std::move the whole
    // text would be copied.
    return std::move(w.out);
}

}  // namespace tpptemplate_detail

// Builds the design of the block tree into a report that has none.
class TppTemplateReader {
public:
    TppTemplateReader(TppReport& report, const tpptemplate_detail::FormatError& err)
        : report_(report), err_(err), filer_(report, err) {}

    // Builds in three steps: the report's own properties, the bands and groups in the order of the
    // text, and last the links between objects. The links must wait because a property may name a
    // group that comes later.
    void Read(tpptemplate_detail::Block& root) {
        if (root.class_name != "TppReport") err_.Raise(root.line, "the template's first object is not a report");
        report_.Name = root.name;
        Properties(root, [&] { report_.DefineProperties(filer_); });
        for (auto& child : root.children) {
            if (child.class_name == "TppGroup")
                Group(child);
            else
                Band(child, NewBand(child));
        }
        Guard(root.line, [&] { filer_.RunFixups(); });
    }

private:
    template <class F>
    void Guard(int line, F&& f) {
        // The model's own errors, such as a name already taken, know no place in the text. They
        // are raised again here with the line of the block.
        try {
            f();
        } catch (const ETemplateFormatError&) {
            // This one already carries source, offset and line; raising it again would put that
            // beginning in the message twice.
            throw;
        } catch (const Exception& e) {
            err_.Raise(line, e.what());
        }
    }
    template <class F>
    void Properties(tpptemplate_detail::Block& b, F&& define) {
        // The filer knows one block at a time, so the properties of an object must be finished and
        // checked before its nested blocks are read.
        filer_.SetBlock(b);
        Guard(b.line, define);
        filer_.CheckAllUsed();
    }

    TppBand* NewBand(const tpptemplate_detail::Block& b) {
        const std::string& c = b.class_name;
        TppBand* band = nullptr;
        if (c == "TppPageStyle") band = Once(report_.PageStyle(), b);
        else if (c == "TppTitleBand") band = Once(report_.TitleBand(), b);
        else if (c == "TppHeaderBand") band = Once(report_.HeaderBand(), b);
        else if (c == "TppDetailBand") band = Once(report_.DetailBand(), b);
        else if (c == "TppSummaryBand") band = Once(report_.SummaryBand(), b);
        else if (c == "TppFooterBand") band = Once(report_.FooterBand(), b);
        else if (IsComponentClassRegistered(c)) err_.Raise(b.line, "a " + c + " outside any band");
        else err_.Raise(b.line, "unknown class " + c + " in the report");
        // Replaces the default name that the band got when it was added.
        band->SetName(b.name);
        return band;
    }
    // The band of that kind, added to the report; a second one raises.
    template <class B>
    B* Once(const B* existing, const tpptemplate_detail::Block& b) {
        // AddBand answers the band already there on a second add, so without this test a second
        // block would be read over the first one. The band's class comes from the accessor's type,
        // so what is added is of the kind that was looked for.
        if (existing != nullptr) err_.Raise(b.line, "a second " + b.class_name);
        return report_.AddBand<B>();
    }

    void Band(tpptemplate_detail::Block& b, TppBand* band) {
        Properties(b, [&] { band->DefineProperties(filer_); });
        for (auto& child : b.children) {
            if (!IsComponentClassRegistered(child.class_name))
                err_.Raise(child.line, "unknown class " + child.class_name);
            TppComponent* c = nullptr;
            // Creation and naming may both raise, the latter for a name used before, and both
            // errors belong to the child's line.
            Guard(child.line, [&] {
                c = report_.CreateComponent(child.class_name, band);
                c->SetName(child.name);
            });
            // Even a region has no nested blocks: what it holds stands beside it in the band and
            // names it in a property.
            if (!child.children.empty()) err_.Raise(child.children.front().line, "a component holds no objects");
            Properties(child, [&] { c->DefineProperties(filer_); });
        }
    }

    void Group(tpptemplate_detail::Block& b) {
        // A new group comes with its header and footer bands, so the blocks below fill these two
        // and do not create any.
        TppGroup* g = report_.AddGroup();
        g->SetName(b.name);
        Properties(b, [&] { g->DefineProperties(filer_); });
        // Each kind may come once. A second header fails the condition and falls through to the
        // error; a band without a block keeps its defaults.
        bool header = false;
        bool footer = false;
        for (auto& child : b.children) {
            TppBand* band = nullptr;
            if (child.class_name == "TppGroupHeaderBand" && !header) {
                band = g->HeaderBand();
                header = true;
            } else if (child.class_name == "TppGroupFooterBand" && !footer) {
                band = g->FooterBand();
                footer = true;
            } else {
                err_.Raise(child.line, "unexpected " + child.class_name + " in group " + b.name);
            }
            band->SetName(child.name);
            Band(child, band);
        }
    }

    TppReport& report_;
    const tpptemplate_detail::FormatError& err_;
    // One filer for the whole tree, so the links queued by all its blocks are in one list when
    // RunFixups is called.
    tpptemplate_detail::Reader filer_;
};

// All that can refuse the template comes before SwapDesign, so a bad text raises and leaves the
// present design as it was.
void TppTemplate::Load(Stream& stream, const std::string& source) {
    stream.SetPosition(0);
    OnLoadStart(this, stream);
    // Read after OnLoadStart, so a handler that looks at the leading bytes and sets Offset from
    // them is followed.
    std::int64_t offset = Offset;
    tpptemplate_detail::FormatError err("\"" + source + "\"", offset);
    std::int64_t size = stream.Size();
    // An offset equal to the size passes and leaves an empty text, which the parser then refuses
    // for its missing first line.
    if (offset < 0 || offset > size) err.Raise(0, "the offset lies outside the " + std::to_string(size) + " bytes");
    stream.SetPosition(offset);
    std::string text = stream.ReadAll();

    tpptemplate_detail::Parser parser(text, err);
    tpptemplate_detail::Block root = parser.Parse();

    TppReport fresh;
    // A new report starts with header, detail and footer bands; with these in place the first
    // header block would be refused as a second one.
    fresh.RemoveAllDesign();
    // The design names its handlers and pipelines, and the fixups look pipelines up in the fresh
    // report, so it needs those of the real one. The report's own DataPipeline is registered too,
    // so that a link to it is found by name.
    fresh.Handlers = report_.Handlers;
    fresh.pipelines_ = report_.pipelines_;
    fresh.RegisterPipeline(report_.DataPipeline);
    // The reader is a temporary and gone after this statement, so its queued references do not
    // reach beyond the swap.
    TppTemplateReader(fresh, err).Read(root);
    report_.SwapDesign(fresh);
    OnLoadEnd(this);
}

void TppTemplate::LoadFromFile() {
    FileStream file(FileName, fmOpenRead);
    Load(file, FileName);
}

void TppTemplate::LoadFromFile(const std::string& file_name) {
    // Set before loading, so the name stays changed even when the load fails.
    FileName = file_name;
    LoadFromFile();
}

// The file name serves just the error messages here; nothing is opened.
void TppTemplate::LoadFromStream(Stream& stream) { Load(stream, FileName.empty() ? "(stream)" : FileName); }

// Builds the whole result in memory, so an error while writing comes before a file or stream is
// touched.
std::string TppTemplate::SaveBytes() {
    // Comes before Offset is looked at, so a handler may still set it.
    OnSaveStart(this);
    if (Offset < 0) throw Exception("Template offset " + std::to_string(Offset) + " is negative");
    std::string text = tpptemplate_detail::WriteReport(report_);
    MemoryStream ms;
    ms.SetSize(Offset);  // the bytes before the offset start as zeros for OnSaveEnd to fill
    // With Offset 16 the bytes 0 to 15 are left for the handler and the first line of the template
    // starts at byte 16.
    ms.SetPosition(Offset);
    ms.WriteString(text);
    // Called after the text is in place, so a handler can see the final size when it fills the
    // leading bytes.
    OnSaveEnd(this, ms);
    const auto& bytes = ms.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

void TppTemplate::SaveToFile() {
    if (FileName.empty()) throw Exception("The template has no file name to save to");
    // Must be complete before the file is replaced: when a property cannot be saved, the exception
    // leaves here and the old file remains.
    std::string bytes = SaveBytes();
    ReplaceFileAtomically(FileName, bytes);
}

void TppTemplate::SaveToFile(const std::string& file_name) {
    FileName = file_name;
    SaveToFile();
}

void TppTemplate::SaveToStream(Stream& stream) {
    // Made before the stream is moved or written, so a failed save leaves its content alone.
    std::string bytes = SaveBytes();
    stream.SetPosition(0);
    stream.WriteString(bytes);
    // Cuts off the rest of a longer old content: 300 new bytes over 500 old ones would otherwise
    // leave 200 stale bytes, which the parser reports as text after the end of the report.
    stream.SetSize(static_cast<std::int64_t>(bytes.size()));
}

}  // namespace qv
