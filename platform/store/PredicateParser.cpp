/*
 * Turns a predicate format text and its argument list into a Predicate tree, or into an error that
 * carries a position. Work runs in two passes: the lexer first splits the whole text into tokens
 * and numbers the `%` arguments, then a recursive descent parser walks the tokens once, without
 * stepping back, and builds the tree bottom-up. Both passes stop at their first failure, which
 * `parse` wraps into the Error the caller gets. An expression in parentheses may turn out to be
 * one side of a comparison, so the upper grammar levels pass around an Item that holds either a
 * predicate or an expression.
 */
#include "PredicateParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

namespace pf::predicate_parser {

using namespace predicate_values;

namespace {

// Keywords have no kind of their own: AND, CONTAINS, NIL and the letters inside `[cd]` all arrive
// as Ident, and the parser decides by position and `isKeyword` what they mean. A new keyword
// therefore needs no change here.
enum class Tok {
    End,
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Comma,
    Dot,
    Equal,    // == or =
    NotEqual, // != or <>
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Bang,   // !
    AndAnd, // &&
    OrOr,   // ||
    Amp,    // &
    Minus,
    Number,
    String,
    Ident,
    EscapedIdent, // #name: never a keyword
    Variable,     // $NAME
    Argument,     // %@ %K %d ...
};

// `pos` is the offset of the token's first character in the format text and is what error messages
// report. `argKind` and `argIndex` are set for Argument tokens only; the other kinds keep 0 and
// -1.
struct Token {
    Tok kind = Tok::End;
    qsizetype pos = 0;
    QString text;     // identifier, variable name, string value, number text
    char argKind = 0; // '@', 'K', 'd' (integers), 'f'
    qsizetype argIndex = -1;
};

struct ParseFailure {
    qsizetype pos = 0;
    QString message;
};

// '@' counts as a letter so that a key step such as `@count` is read as one identifier. `lexName`
// takes it out again for variables.
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@';
}

bool isIdentPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@';
}

// Holds a reference to the text, so the text must outlive the lexer. One object serves one `run`,
// because the read position and the argument counter are not reset.
class Lexer {
public:
    explicit Lexer(const QString &text) : s(text) {}

    // Fills tokens; on failure sets `failure`.
    bool run(std::vector<Token> &tokens, std::optional<ParseFailure> &failure)
    {
        while (true) {
            while (i < s.size() && s[i].isSpace())
                ++i;
            Token t;
            t.pos = i;
            // End is pushed even for an empty text, so a successful run never leaves an empty
            // token list. `Parser::peek` and `Parser::next` rely on that.
            if (i >= s.size()) {
                t.kind = Tok::End;
                tokens.push_back(std::move(t));
                return true;
            }
            if (!lexToken(t, failure))
                return false;
            tokens.push_back(std::move(t));
        }
    }

private:
    // Reads one token at `i`, which `run` has checked to be inside the text. Operators go first,
    // so '-' and '.' are always tokens of their own here: "-5" gives Minus and Number, and ".5"
    // gives Dot and Number.
    bool lexToken(Token &t, std::optional<ParseFailure> &failure)
    {
        if (lexOperator(t))
            return true;
        const QChar c = s[i];
        switch (c.unicode()) {
        // "||" was already taken by `lexOperator`, so a bar that gets here stands alone.
        case u'|':
            failure = ParseFailure{i, QStringLiteral("'|' is not an operator; did you mean '||'?")};
            return false;
        case u'\'':
        case u'"':
            return lexString(t, failure);
        case u'$':
            return lexName(t, Tok::Variable, failure);
        case u'#':
            return lexName(t, Tok::EscapedIdent, failure);
        case u'%':
            if (!lexArgument(t, failure))
                return false;
            // One counter serves all argument kinds in text order: in "%K == %@" the key takes
            // argument 0 and the value argument 1. A `%@` inside quotes is consumed by `lexString`
            // as plain text and takes no argument.
            t.argIndex = m_argCount++;
            return true;
        default:
            break;
        }
        // `isDigit` also accepts digits of other scripts, which the number code can't read. The
        // ASCII test lets them drop through to the "unexpected character" failure.
        if (c.isDigit() && c.unicode() < 0x80) {
            lexNumber(t);
            return true;
        }
        if (isIdentStart(c)) {
            const qsizetype start = i;
            while (i < s.size() && isIdentPart(s[i]))
                ++i;
            t.kind = Tok::Ident;
            t.text = s.mid(start, i - start);
            return true;
        }
        failure = ParseFailure{i, QStringLiteral("unexpected character '%1'").arg(c)};
        return false;
    }

    // Punctuation and comparison operators, the longer spelling first.
    bool lexOperator(Token &t)
    {
        // The first match wins, so each two-character spelling must stay ahead of its
        // one-character prefix. With "<" before "<=", the text "a <= 1" would give Less and then
        // Equal.
        static const struct {
            const char *text;
            Tok kind;
        } operators[] = {
            {"==", Tok::Equal},    {"=>", Tok::GreaterEqual}, {"=<", Tok::LessEqual},    {"!=", Tok::NotEqual},
            {"<>", Tok::NotEqual}, {"<=", Tok::LessEqual},    {">=", Tok::GreaterEqual}, {"&&", Tok::AndAnd},
            {"||", Tok::OrOr},     {"(", Tok::LParen},        {")", Tok::RParen},        {"{", Tok::LBrace},
            {"}", Tok::RBrace},    {"[", Tok::LBracket},      {"]", Tok::RBracket},      {",", Tok::Comma},
            {".", Tok::Dot},       {"-", Tok::Minus},         {"=", Tok::Equal},         {"!", Tok::Bang},
            {"<", Tok::Less},      {">", Tok::Greater},       {"&", Tok::Amp},
        };
        const QStringView rest = QStringView(s).mid(i);
        for (const auto &op : operators) {
            const QLatin1String text(op.text);
            if (rest.startsWith(text)) {
                t.kind = op.kind;
                i += text.size();
                return true;
            }
        }
        return false;
    }

    // $NAME (a variable) or #name (a key that may be a reserved word).
    bool lexName(Token &t, Tok kind, std::optional<ParseFailure> &failure)
    {
        const bool variable = kind == Tok::Variable;
        ++i;
        const qsizetype start = i;
        // A variable name neither starts with nor contains '@', while a `#` key may do both. The
        // loop below stops at the same character, so "$a@b" gives the variable `a` followed by the
        // identifier `@b`.
        if (i >= s.size() || !isIdentStart(s[i]) || (variable && s[i] == u'@')) {
            failure = ParseFailure{t.pos, variable ? QStringLiteral("a variable needs a name after '$'")
                                                   : QStringLiteral("a key name must follow '#'")};
            return false;
        }
        while (i < s.size() && isIdentPart(s[i]) && !(variable && s[i] == u'@'))
            ++i;
        t.kind = kind;
        t.text = s.mid(start, i - start);
        return true;
    }

    // Stores the unescaped value without its quotes. Either quote character may open the text and
    // only the same one closes it, so the other can appear inside unescaped. An unclosed text is
    // reported at its opening quote, not at the end of the format.
    bool lexString(Token &t, std::optional<ParseFailure> &failure)
    {
        const QChar quote = s[i];
        ++i;
        QString value;
        while (true) {
            if (i >= s.size()) {
                failure = ParseFailure{t.pos, QStringLiteral("the quoted text is not closed")};
                return false;
            }
            const QChar c = s[i];
            if (c == quote) {
                ++i;
                break;
            }
            // A doubled '%' stands for one, so '100%%' gives the text 100%. A single '%' inside
            // quotes is kept as it is.
            if (c == u'%' && i + 1 < s.size() && s[i + 1] == u'%') {
                value += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (c != u'\\') {
                value += c;
                ++i;
                continue;
            }
            const qsizetype escapePos = i;
            ++i;
            if (i >= s.size()) {
                failure = ParseFailure{escapePos, QStringLiteral("the quoted text ends in an escape")};
                return false;
            }
            const QChar e = s[i++];
            // The escape table is consulted first; the switch below handles only what is not found
            // there. `i` already points behind the escape letter.
            const auto *escape = std::find_if(std::begin(kTextEscapes), std::end(kTextEscapes),
                                              [&](const TextEscape &x) { return x.letter == e.unicode(); });
            if (escape != std::end(kTextEscapes)) {
                value += QChar(escape->character);
                continue;
            }
            switch (e.unicode()) {
            case u'\'':
                value += e;
                break;
            case u'u': {
                // `i` is at the first digit here, so the four digits take up `i` to `i + 3`, and a
                // text that ends exactly after them still passes.
                if (i + 4 > s.size()) {
                    failure = ParseFailure{escapePos, QStringLiteral("\\u needs four hexadecimal digits")};
                    return false;
                }
                bool ok = false;
                const uint code = s.mid(i, 4).toUInt(&ok, 16);
                // `toUInt` skips surrounding blanks, so `ok` alone would accept fewer than four
                // real digits. Each of the four characters is therefore checked as well.
                bool allHex = true;
                for (qsizetype k = i; k < i + 4; ++k)
                    allHex = allHex && isxdigit(s[k].unicode() < 0x80 ? int(s[k].unicode()) : 0);
                if (!ok || !allHex) {
                    failure = ParseFailure{escapePos, QStringLiteral("\\u needs four hexadecimal digits")};
                    return false;
                }
                value += QChar(char16_t(code));
                i += 4;
                break;
            }
            default:
                failure = ParseFailure{escapePos, QStringLiteral("unknown escape '\\%1'").arg(e)};
                return false;
            }
        }
        t.kind = Tok::String;
        t.text = value;
        return true;
    }

    // The length variants all become kind 'd': arguments arrive as QVariant and carry their own
    // type, so the width in the spelling has no effect. The spelling is kept in `text` for error
    // messages. `lexToken` assigns the index after success.
    bool lexArgument(Token &t, std::optional<ParseFailure> &failure)
    {
        static const struct {
            const char *spec;
            char kind;
        } specs[] = {
            {"%@", '@'},  {"%K", 'K'}, {"%lld", 'd'}, {"%llu", 'd'}, {"%ld", 'd'},
            {"%lu", 'd'}, {"%d", 'd'}, {"%i", 'd'},   {"%f", 'f'},
        };
        for (const auto &sp : specs) {
            const QLatin1String spec(sp.spec);
            if (QStringView(s).mid(i).startsWith(spec)) {
                t.kind = Tok::Argument;
                t.argKind = sp.kind;
                t.text = spec;
                i += spec.size();
                return true;
            }
        }
        if (i + 1 < s.size() && s[i + 1] == u'%')
            failure = ParseFailure{i, QStringLiteral("a literal '%' belongs inside quoted text")};
        else
            failure = ParseFailure{i, QStringLiteral("unknown format argument")};
        return false;
    }

    // Collects the spelling only; `numberValue` judges range and validity later. A bare "0x" is
    // thus a Number token here and fails in the parser. The sign is not part of the token.
    void lexNumber(Token &t)
    {
        const qsizetype start = i;
        t.kind = Tok::Number;
        // Hexadecimal is handled before the decimal rules because 'e' is a digit there: "0x1e5" is
        // one integer, not a number with an exponent.
        if (s[i] == u'0' && i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
            i += 2;
            while (i < s.size() && s[i].unicode() < 0x80 && isxdigit(int(s[i].unicode())))
                ++i;
            t.text = s.mid(start, i - start);
            return;
        }
        auto digits = [&] {
            while (i < s.size() && s[i].unicode() >= u'0' && s[i].unicode() <= u'9')
                ++i;
        };
        digits();
        // A dot makes a fraction only when a digit follows ("1.5"), so that
        // a key path step after a number stays possible to report properly.
        if (i + 1 < s.size() && s[i] == u'.' && s[i + 1].unicode() >= u'0' && s[i + 1].unicode() <= u'9') {
            ++i;
            digits();
        }
        // The exponent is taken only when a digit follows it, optionally after a sign. `j` looks
        // ahead without moving `i`, so "1e" ends as the number 1 and leaves `e` to become an
        // identifier.
        if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
            qsizetype j = i + 1;
            if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
                ++j;
            if (j < s.size() && s[j].unicode() >= u'0' && s[j].unicode() <= u'9') {
                i = j;
                digits();
            }
        }
        t.text = s.mid(start, i - start);
    }

    const QString &s;
    qsizetype i = 0;
    qsizetype m_argCount = 0;
};

// Either a predicate or, inside parentheses, an expression still waiting for
// its comparison: "(mediaType & 2049) > 0".
using Item = std::variant<Predicate, Expression>;

// The call chain mirrors the binding strength: OR chain, AND chain, NOT, primary, then a
// comparison with its two expressions. When a parse method returns nothing, `fail` has already
// been called; the exception is `parseOperator`, which also returns nothing when there is simply
// no operator. The token list must end in End, and the argument list is held by reference and must
// outlive the parser.
class Parser {
public:
    Parser(std::vector<Token> tokens, const QVariantList &arguments) : m_tokens(std::move(tokens)), m_args(arguments) {}

    std::optional<Predicate> run()
    {
        if (peek().kind == Tok::End)
            return fail(peek().pos, QStringLiteral("the predicate is empty")), std::nullopt;
        auto item = parseChain(Level::Or);
        if (!item)
            return std::nullopt;
        // Catches input that is complete but goes on, such as "a == 1 b" or a stray ')' as in "a
        // == 1)".
        if (peek().kind != Tok::End)
            return fail(peek().pos, QStringLiteral("unexpected text after the predicate")), std::nullopt;
        if (auto *p = std::get_if<Predicate>(&*item))
            return *p;
        return fail(m_lastExpressionPos, QStringLiteral("expected a comparison")), std::nullopt;
    }

    ParseFailure failure() const { return m_failure.value_or(ParseFailure{}); }

private:
    // Looking past the end yields the final End token, so callers need no bounds check.
    const Token &peek(size_t ahead = 0) const
    {
        const size_t k = std::min(m_pos + ahead, m_tokens.size() - 1);
        return m_tokens[k];
    }
    // Never moves past End. The returned reference, like the one from `peek`, stays valid after
    // further calls because the token vector does not change once the parser is built.
    const Token &next()
    {
        const Token &t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size())
            ++m_pos;
        return t;
    }
    // Only the first failure is kept, so an outer level that also reports a problem while
    // unwinding can't replace the more exact position found deeper down.
    void fail(qsizetype pos, const QString &message)
    {
        if (!m_failure)
            m_failure = ParseFailure{pos, message};
    }
    // Matches without regard to case, but only for plain identifiers. Quoted text and `#` names
    // such as `#and` are therefore never keywords.
    bool isKeyword(const Token &t, const char *word) const
    {
        return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Bounds the recursion, and with it stack use, at the places where the grammar can nest
    // without limit: NOT, parentheses and braces. The counter goes up even when the limit is
    // exceeded and the destructor always takes it down, so the two stay balanced. The guard must
    // be a named local that lives through the nested parse call.
    struct DepthGuard {
        Parser &p;
        bool ok;
        DepthGuard(Parser &parser, qsizetype pos) : p(parser), ok(++parser.m_depth <= kMaxNesting)
        {
            if (!ok)
                p.fail(pos, QStringLiteral("the predicate is nested too deeply"));
        }
        ~DepthGuard() { --p.m_depth; }
    };

    // Demands a predicate where an expression would make no sense, such as next to AND. `pos` is
    // where the operand began. An empty item passes through silently, since its failure is already
    // recorded.
    std::optional<Predicate> asPredicate(std::optional<Item> item, qsizetype pos)
    {
        if (!item)
            return std::nullopt;
        if (auto *p = std::get_if<Predicate>(&*item))
            return *p;
        fail(pos, QStringLiteral("expected a comparison"));
        return std::nullopt;
    }

    // OR binds looser than AND; each level reads a flat list of operands.
    enum class Level { Or, And };

    bool joins(Level level, const Token &t) const
    {
        if (level == Level::Or)
            return isKeyword(t, "OR") || t.kind == Tok::OrOr;
        return isKeyword(t, "AND") || t.kind == Tok::AndAnd;
    }

    // An operand of OR is a whole AND chain, which gives AND the tighter binding: "a == 1 OR b ==
    // 2 AND c == 3" becomes an Or of `a == 1` and an And of the other two.
    std::optional<Item> parseOperand(Level level) { return level == Level::Or ? parseChain(Level::And) : parseNot(); }

    std::optional<Item> parseChain(Level level)
    {
        const qsizetype startPos = peek().pos;
        auto first = parseOperand(level);
        // Without a connective the operand goes up unchanged, even as a bare expression. That is
        // how the content of "(a & 1)" travels through both chain levels back to `parsePrimary`.
        if (!first || !joins(level, peek()))
            return first;
        auto p = asPredicate(first, startPos);
        if (!p)
            return std::nullopt;
        // Operands of one level gather in a single list, so "a == 1 OR b == 2 OR c == 3" is one Or
        // with three parts. A long chain costs loop turns here rather than recursion depth.
        QList<Predicate> parts{*p};
        while (joins(level, peek())) {
            next();
            const qsizetype pos = peek().pos;
            auto sub = asPredicate(parseOperand(level), pos);
            if (!sub)
                return std::nullopt;
            parts.append(*sub);
        }
        return Item(level == Level::Or ? Predicate::orPredicateWithSubpredicates(parts)
                                       : Predicate::andPredicateWithSubpredicates(parts));
    }

    // NOT takes a complete comparison but no AND or OR: "NOT a == 1 AND b == 2" is an And whose
    // first part is the Not. Repeated NOTs recurse into this method, and each one uses up a
    // nesting level.
    std::optional<Item> parseNot()
    {
        if (isKeyword(peek(), "NOT") || peek().kind == Tok::Bang) {
            const qsizetype pos = next().pos;
            DepthGuard guard(*this, pos);
            if (!guard.ok)
                return std::nullopt;
            const qsizetype innerPos = peek().pos;
            auto inner = asPredicate(parseNot(), innerPos);
            if (!inner)
                return std::nullopt;
            return Item(Predicate::notPredicateWithSubpredicate(*inner));
        }
        return parsePrimary();
    }

    // What an opening parenthesis encloses is unknown until it has been read, so the content is
    // parsed as a full OR chain and its result type decides. In "(mediaType & 2049) > 0" the chain
    // returns an expression, and `parseTail` then reads "> 0".
    std::optional<Item> parsePrimary()
    {
        const Token &t = peek();
        if (isKeyword(t, "TRUEPREDICATE")) {
            next();
            return Item(Predicate::truePredicate());
        }
        if (isKeyword(t, "FALSEPREDICATE")) {
            next();
            return Item(Predicate::falsePredicate());
        }
        if (t.kind == Tok::LParen) {
            const qsizetype pos = next().pos;
            DepthGuard guard(*this, pos);
            if (!guard.ok)
                return std::nullopt;
            auto inner = parseChain(Level::Or);
            if (!inner)
                return std::nullopt;
            if (peek().kind != Tok::RParen)
                return fail(peek().pos, QStringLiteral("expected ')'")), std::nullopt;
            next();
            // A predicate in parentheses is complete; only an expression still needs an operator
            // after the ')'.
            if (auto *p = std::get_if<Predicate>(&*inner))
                return Item(*p);
            return parseTail(std::get<Expression>(*inner), pos);
        }
        const qsizetype pos = t.pos;
        auto e = parseUnary();
        if (!e)
            return std::nullopt;
        return parseTail(*e, pos);
    }

    // After a left-hand expression: more key path steps, '&', then either a
    // comparison operator with its right side, or (inside parentheses) nothing.
    std::optional<Item> parseTail(Expression e, qsizetype startPos)
    {
        // Needed for a left side that came from parentheses, as in "(a).b & 4 == 4". After
        // `parseUnary` the key steps are already consumed, so only a '&' chain can still follow.
        auto extended = parsePostfixAndBits(e);
        if (!extended)
            return std::nullopt;
        e = *extended;
        auto op = parseOperator();
        // An empty `op` means either no operator or broken options after one. Parsing ends at the
        // first failure, so a set `m_failure` can only stem from the call just made.
        if (m_failure)
            return std::nullopt;
        if (!op) {
            m_lastExpressionPos = startPos;
            // The ')' is left in place for `parsePrimary`, which consumes it and then looks for
            // the operator outside.
            if (peek().kind == Tok::RParen)
                return Item(e);
            fail(peek().pos, QStringLiteral("expected a comparison operator"));
            return std::nullopt;
        }
        // The right side is an expression only, so comparisons don't chain: "a < b < c" ends after
        // `b`, and `run` rejects the rest.
        auto right = parseExpression();
        if (!right)
            return std::nullopt;
        return Item(Predicate::comparison(e, op->first, *right, op->second));
    }

    // Only looks the token up and consumes nothing, so `parseOperator` can leave a token that is
    // no operator for its caller to judge.
    std::optional<PredicateOperator> operatorOf(const Token &t) const
    {
        static const struct {
            Tok kind;
            PredicateOperator op;
        } symbols[] = {
            {Tok::Equal, PredicateOperator::EqualTo},
            {Tok::NotEqual, PredicateOperator::NotEqualTo},
            {Tok::Less, PredicateOperator::LessThan},
            {Tok::LessEqual, PredicateOperator::LessThanOrEqualTo},
            {Tok::Greater, PredicateOperator::GreaterThan},
            {Tok::GreaterEqual, PredicateOperator::GreaterThanOrEqualTo},
        };
        static const struct {
            const char *word;
            PredicateOperator op;
        } words[] = {
            {"CONTAINS", PredicateOperator::Contains},
            {"BEGINSWITH", PredicateOperator::BeginsWith},
            {"ENDSWITH", PredicateOperator::EndsWith},
            {"LIKE", PredicateOperator::Like},
            {"IN", PredicateOperator::In},
        };
        for (const auto &symbol : symbols) {
            if (t.kind == symbol.kind)
                return symbol.op;
        }
        for (const auto &word : words) {
            if (isKeyword(t, word.word))
                return word.op;
        }
        return std::nullopt;
    }

    // Reads an operator and its optional `[c]`, `[d]` or `[cd]`. Options are accepted after any
    // operator, including "==[c]". The result is empty without a failure when the next token is no
    // operator.
    std::optional<std::pair<PredicateOperator, ComparisonOptions>> parseOperator()
    {
        const std::optional<PredicateOperator> op = operatorOf(peek());
        if (!op)
            return std::nullopt;
        next();
        ComparisonOptions options = NoComparisonOptions;
        if (peek().kind == Tok::LBracket) {
            const qsizetype pos = next().pos;
            const Token &m = peek();
            if (m.kind != Tok::Ident) {
                fail(m.pos, QStringLiteral("expected the options c, d or cd"));
                return std::nullopt;
            }
            for (QChar c : m.text) {
                const QChar lc = c.toLower();
                const unsigned bit = lc == u'c'   ? unsigned(CaseInsensitive)
                                     : lc == u'd' ? unsigned(DiacriticInsensitive)
                                                  : 0u;
                // Each letter may appear once, in either order and case: "cd" and "DC" both set
                // the two bits, while "cc" fails because the bit is already there.
                if (!bit || (options & bit)) {
                    fail(m.pos, QStringLiteral("unknown comparison option '%1'").arg(m.text));
                    return std::nullopt;
                }
                options |= bit;
            }
            next();
            if (peek().kind != Tok::RBracket) {
                // Reported at the opening '[' rather than at the token found instead of ']'. A
                // list written as "[c, d]" ends up here too, since the options must be a single
                // word.
                fail(pos, QStringLiteral("the comparison options are not closed with ']'"));
                return std::nullopt;
            }
            next();
        }
        return std::make_pair(*op, options);
    }

    // Key steps, then a '&' chain, after an expression that is already read.
    std::optional<Expression> parsePostfixAndBits(const Expression &e)
    {
        auto stepped = parseKeySteps(e);
        if (!stepped)
            return std::nullopt;
        return parseBitwiseAnd(*stepped);
    }

    std::optional<Expression> parseExpression()
    {
        auto e = parseUnary();
        if (!e)
            return std::nullopt;
        return parseBitwiseAnd(*e);
    }

    // "& b & c ..." after `first`, gathered into one flat chain.
    std::optional<Expression> parseBitwiseAnd(const Expression &first)
    {
        // '&' binds tighter than the comparison operators, unlike in C: "flags & 4 == 4" compares
        // the result of `flags & 4` with 4.
        if (peek().kind != Tok::Amp)
            return first;
        QList<Expression> operands{first};
        while (peek().kind == Tok::Amp) {
            next();
            auto operand = parseUnary();
            if (!operand)
                return std::nullopt;
            operands.append(*operand);
        }
        return Expression::bitwiseAnd(operands);
    }

    // ".key.key ..." after an expression. The steps are gathered first and
    // joined once, so a long key path costs time in proportion to its length.
    std::optional<Expression> parseKeySteps(const Expression &e)
    {
        if (peek().kind != Tok::Dot)
            return e;
        QString steps;
        while (peek().kind == Tok::Dot) {
            next();
            const Token &k = peek();
            // Reserved words are not checked after a dot, so "a.in" works without '#'. Only the
            // first key of a path needs the escape.
            if (k.kind != Tok::Ident && k.kind != Tok::EscapedIdent) {
                fail(k.pos, QStringLiteral("expected a key after '.'"));
                return std::nullopt;
            }
            if (!steps.isEmpty())
                steps += QLatin1Char('.');
            steps += next().text;
        }
        // Keeps paths in one piece where possible: "(a.b).c" becomes the path `a.b.c`, and
        // "SELF.title" becomes plain `title`. Other expressions become the base of a new path, as
        // in "$x.name"; further steps after "($x.name)" extend that path and keep `$x` as the
        // base.
        switch (e.kind()) {
        case Expression::Kind::KeyPath:
            if (e.hasBase())
                return Expression::keyPath(e.base(), e.keyPath() + QLatin1Char('.') + steps);
            return Expression::keyPath(e.keyPath() + QLatin1Char('.') + steps);
        case Expression::Kind::EvaluatedObject:
            return Expression::keyPath(steps);
        default:
            return Expression::keyPath(e, steps);
        }
    }

    // A minus is only a sign on a number literal; there is no negation of keys or variables. The
    // sign goes into `numberValue` because the smallest qint64 has a magnitude that would not fit
    // as a positive qint64.
    std::optional<Expression> parseUnary()
    {
        std::optional<Expression> e;
        if (peek().kind == Tok::Minus) {
            const qsizetype pos = next().pos;
            if (peek().kind != Tok::Number) {
                fail(pos, QStringLiteral("'-' must be followed by a number"));
                return std::nullopt;
            }
            auto v = numberValue(next(), true);
            if (!v)
                return std::nullopt;
            e = Expression::constant(*v);
        } else {
            e = parseAtom();
        }
        if (!e)
            return std::nullopt;
        return parseKeySteps(*e);
    }

    // Integers without a sign come back as quint64 and negative ones as qint64. Decimal integers
    // that fit neither become doubles, while hexadecimal ones that don't fit are a failure.
    std::optional<QVariant> numberValue(const Token &t, bool negative)
    {
        const QByteArray text = t.text.toLatin1();
        const char *b = text.constData();
        const char *end = b + text.size();
        // A bare "0x" is too short for this branch. It falls through to the decimal code, which
        // stops at the 'x' and reports an invalid number.
        if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X')) {
            quint64 u = 0;
            auto r = std::from_chars(b + 2, end, u, 16);
            if (r.ec != std::errc() || r.ptr != end) {
                fail(t.pos, QStringLiteral("the hexadecimal number is not valid"));
                return std::nullopt;
            }
            if (negative) {
                if (u > quint64(std::numeric_limits<qint64>::max()) + 1) {
                    fail(t.pos, QStringLiteral("the number is too large"));
                    return std::nullopt;
                }
                // The subtraction wraps in unsigned arithmetic, so it is well defined even for the
                // magnitude 9223372036854775808, where negating a qint64 would overflow. For 5 it
                // gives 2^64 - 5, which converts to -5.
                return QVariant::fromValue<qint64>(qint64(0 - u));
            }
            return QVariant::fromValue<quint64>(u);
        }
        const bool integral = !text.contains('.') && !text.contains('e') && !text.contains('E');
        if (integral) {
            quint64 u = 0;
            auto r = std::from_chars(b, end, u, 10);
            if (r.ec == std::errc() && r.ptr == end) {
                if (!negative)
                    return QVariant::fromValue<quint64>(u);
                // A larger magnitude is no error here: control drops to the double conversion
                // below, as it does for 18446744073709551616, which overflowed quint64 above.
                if (u <= quint64(std::numeric_limits<qint64>::max()) + 1)
                    return QVariant::fromValue<qint64>(qint64(0 - u));
            }
        }
        double d = 0;
        auto r = std::from_chars(b, end, d);
        // `from_chars` gives the same error for too large and too small and leaves `d` untouched,
        // so the sign of the exponent decides: "1e999" reads as infinity and "1e-999" as 0.
        if (r.ec == std::errc::result_out_of_range) {
            const qsizetype ePos = std::max(text.indexOf('e'), text.indexOf('E'));
            const bool tiny = ePos >= 0 && ePos + 1 < text.size() && text[ePos + 1] == '-';
            d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (r.ec != std::errc() || r.ptr != end) {
            fail(t.pos, QStringLiteral("the number is not valid"));
            return std::nullopt;
        }
        return QVariant::fromValue<double>(negative ? -d : d);
    }

    // Reads one operand without sign or key steps; `parseUnary` adds those. `t` stays usable after
    // `next`, since tokens are never moved.
    std::optional<Expression> parseAtom()
    {
        const Token &t = peek();
        switch (t.kind) {
        case Tok::Number: {
            auto v = numberValue(next(), false);
            if (!v)
                return std::nullopt;
            return Expression::constant(*v);
        }
        case Tok::String:
            return Expression::constant(next().text);
        case Tok::Variable:
            return Expression::variable(next().text);
        case Tok::EscapedIdent:
            return Expression::keyPath(next().text);
        case Tok::Ident: {
            if (isKeyword(t, "NIL") || isKeyword(t, "NULL")) {
                next();
                return Expression::constant(QVariant());
            }
            if (isKeyword(t, "TRUE") || isKeyword(t, "YES")) {
                next();
                return Expression::constant(true);
            }
            if (isKeyword(t, "FALSE") || isKeyword(t, "NO")) {
                next();
                return Expression::constant(false);
            }
            if (isKeyword(t, "SELF")) {
                next();
                return Expression::evaluatedObject();
            }
            // The words with a value of their own were handled above, so what is left cannot start
            // an operand. To use such a word as a key, write it with '#', which takes the
            // EscapedIdent case and skips this check.
            if (isReservedWord(t.text)) {
                fail(t.pos, QStringLiteral("unexpected '%1'").arg(t.text));
                return std::nullopt;
            }
            return Expression::keyPath(next().text);
        }
        case Tok::Argument:
            return argument(next());
        case Tok::LBrace:
            return parseAggregate();
        // A parenthesis that opens the left side goes to `parsePrimary`; this case serves right
        // sides, '&' operands and list elements. Only an expression may stand here, so "a == (b ==
        // 1)" fails at the inner "==".
        case Tok::LParen: {
            const qsizetype pos = next().pos;
            DepthGuard guard(*this, pos);
            if (!guard.ok)
                return std::nullopt;
            auto e = parseExpression();
            if (!e)
                return std::nullopt;
            if (peek().kind != Tok::RParen) {
                fail(peek().pos, QStringLiteral("expected ')'"));
                return std::nullopt;
            }
            next();
            return e;
        }
        case Tok::End:
            fail(t.pos, QStringLiteral("the predicate ends too early"));
            return std::nullopt;
        default:
            fail(t.pos, QStringLiteral("expected a key, a value or a variable"));
            return std::nullopt;
        }
    }

    // "{a, b, ...}"
    std::optional<Expression> parseAggregate()
    {
        const qsizetype pos = next().pos;
        DepthGuard guard(*this, pos);
        if (!guard.ok)
            return std::nullopt;
        QList<Expression> elements;
        // The empty list needs its own test because the loop below expects an element first. For
        // the same reason a trailing comma, as in "{1, }", is a failure.
        if (peek().kind == Tok::RBrace) {
            next();
            return Expression::constant(QVariantList());
        }
        while (true) {
            auto e = parseExpression();
            if (!e)
                return std::nullopt;
            elements.append(*e);
            if (peek().kind == Tok::Comma) {
                next();
                continue;
            }
            if (peek().kind == Tok::RBrace) {
                next();
                break;
            }
            fail(peek().pos, QStringLiteral("expected ',' or '}'"));
            return std::nullopt;
        }
        return Expression::aggregate(elements);
    }

    // Turns an argument into an expression directly, so its content is never read as predicate
    // syntax: quotes or operators inside a text argument stay plain characters.
    std::optional<Expression> argument(const Token &t)
    {
        if (t.argIndex < 0 || t.argIndex >= m_args.size()) {
            fail(t.pos, QStringLiteral("no argument for %1").arg(t.text));
            return std::nullopt;
        }
        const QVariant &arg = m_args[t.argIndex];
        switch (t.argKind) {
        // The text is taken whole as a key path, so "a.b" gives two steps and reserved words need
        // no '#'. Only the exact spelling "SELF" means the object itself, whereas in the format
        // text any case does.
        case 'K': {
            if (arg.typeId() != QMetaType::QString || arg.toString().isEmpty()) {
                fail(t.pos, QStringLiteral("the argument for %K must be a key path"));
                return std::nullopt;
            }
            const QString path = arg.toString();
            if (path == QLatin1String("SELF"))
                return Expression::evaluatedObject();
            return Expression::keyPath(path);
        }
        case 'd': {
            auto n = toNumber(arg);
            if (!n) {
                fail(t.pos, QStringLiteral("the argument for %1 must be a number").arg(t.text));
                return std::nullopt;
            }
            if (n->kind == Number::Double) {
                // The conversion to qint64 is undefined for NaN, infinity and values out of range.
                // The limit lies slightly below 2^63 (about 9.223e18), so whatever passes converts
                // cleanly; fractions are cut toward zero, 3.9 to 3 and -3.9 to -3.
                if (!std::isfinite(n->d) || std::fabs(n->d) >= 9.2e18) {
                    fail(t.pos, QStringLiteral("the argument for %1 is out of range").arg(t.text));
                    return std::nullopt;
                }
                return Expression::constant(QVariant::fromValue<qint64>(qint64(n->d)));
            }
            // A Bool is rewritten as an integer so that it does not enter the tree as a truth
            // value. Other integer arguments keep their own type, signed or unsigned.
            return Expression::constant(arg.typeId() == QMetaType::Bool ? QVariant::fromValue<qint64>(n->i) : arg);
        }
        case 'f': {
            // `toNumber` serves only as the test for a number here; the value itself comes from
            // the QVariant conversion.
            auto n = toNumber(arg);
            if (!n) {
                fail(t.pos, QStringLiteral("the argument for %f must be a number"));
                return std::nullopt;
            }
            return Expression::constant(arg.toDouble());
        }
        default:
            return Expression::constant(arg);
        }
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    const QVariantList &m_args;
    std::optional<ParseFailure> m_failure;
    int m_depth = 0;
    qsizetype m_lastExpressionPos = 0;
};

// Quotes at most the first 200 characters of the format in the message, while the position still
// counts from the start of the full text. The same position goes into the user info, so callers
// need not take it out of the message.
Error makeError(const QString &format, const ParseFailure &f)
{
    Error e = Error::make(kPredicateErrorDomain, PredicateParseError,
                          QStringLiteral("Unable to parse the predicate \"%1\" at position %2: %3")
                              .arg(format.left(200))
                              .arg(f.pos)
                              .arg(f.message));
    e.userInfo.insert(kPredicateErrorPositionKey, qint64(f.pos));
    return e;
}

} // namespace

// `format` and `arguments` are only referenced by the lexer and the parser, both of which end with
// this call. The length limit is tested before any work, and its failure reports the limit itself
// as the position.
Result<Predicate> parse(const QString &format, const QVariantList &arguments)
{
    if (format.size() > kMaxFormatLength)
        return makeError(
            format, ParseFailure{kMaxFormatLength,
                                 QStringLiteral("the predicate is longer than %1 characters").arg(kMaxFormatLength)});
    std::vector<Token> tokens;
    std::optional<ParseFailure> failure;
    Lexer lexer(format);
    // The whole text is split before parsing starts, so a bad character near the end is reported
    // even when a grammar mistake comes earlier: "a == == $" fails at the '$'.
    if (!lexer.run(tokens, failure))
        return makeError(format, *failure);
    Parser parser(std::move(tokens), arguments);
    auto p = parser.run();
    if (!p)
        return makeError(format, parser.failure());
    return *p;
}

} // namespace pf::predicate_parser
