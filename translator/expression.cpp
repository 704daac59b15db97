/*
 * Parse turns infix text into a postfix token list in four steps. Tokenize lower-cases the text
 * and cuts it into numbers, names, operators, functions, brackets and separators. CheckSyntax
 * makes signs unary or drops them and inserts implicit products. CheckArguments matches functions
 * against their argument counts and appends the count for somme, and ToRPN reorders the tokens by
 * priority. Evaluate then runs Compute over that list, pushing numbers and name values and letting
 * Apply replace operands by their result. Fail keeps only the first error code, and the steps stop
 * once one is set. mOutput and mOpStack are scratch lists swapped into mTokens.
 */
#include "expression.h"

#include "base/numtext.h"
#include "base/texts.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace mvx {

namespace {

// Priority and operand count per code, in code order.
constexpr std::array<OperatorRow, 34> kOperatorRows{{
    {0, 0},                                  // 0 none
    {3, 2}, {2, 2}, {2, 2}, {1, 2}, {1, 2},  // ^ * / + -
    {2, 2}, {2, 2},                          // % mod
    {4, 1},                                  // neg
    {0, 1}, {0, 1}, {0, 1},                  // cos sin tan
    {0, 1}, {0, 1},                          // log ln
    {0, 1}, {0, 1}, {0, 1},                  // asin acos atan
    {0, 1}, {0, 1}, {0, 1},                  // exp sqrt sqr
    {0, 2},                                  // logn
    {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},  // int frac abs ceil floor
    {0, 2},                                  // ldexp
    {0, 1},                                  // lnxp1
    {0, 2}, {0, 2},                          // max min
    {0, 1}, {0, 1}, {0, 1},                  // round fix fup
    {0, -1},                                 // somme
}};

// Maps a name in the text to its code, for FindOperator.
struct NamedOperator {
    std::string_view Name;
    std::uint8_t Code;
};

// Each name appears once, so the direction of FindOperator's search does not change its result.
// Tokenize looks up only runs of letters, digits, '_' and '#', so the symbol entries are never
// matched through it. A word such as "neg" becomes a one-argument function.
constexpr NamedOperator kNames[] = {
    {"neg", OpNeg},     {"^", OpPow},      {"*", OpMul},     {"/", OpDiv},     {"+", OpAdd},
    {"-", OpSub},       {"%", OpPercent},  {"mod", OpMod},   {"cos", OpCos},   {"sin", OpSin},
    {"tan", OpTan},     {"log", OpLog},    {"ln", OpLn},     {"asin", OpAsin}, {"acos", OpAcos},
    {"atan", OpAtan},   {"exp", OpExp},    {"sqrt", OpSqrt}, {"sqr", OpSqr},   {"logn", OpLogn},
    {"int", OpInt},     {"frac", OpFrac},  {"abs", OpAbs},   {"ceil", OpCeil}, {"floor", OpFloor},
    {"ldexp", OpLdexp}, {"lnxp1", OpLnxp1}, {"max", OpMax},  {"min", OpMin},   {"round", OpRound},
    {"fix", OpFix},     {"fup", OpFup},    {"somme", OpSomme},
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only and independent of the locale; other bytes pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerText(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Text stays empty: only Name tokens carry one.
ExprToken makeOperator(std::uint8_t code) { return ExprToken{0.0L, code, TokenKind::Operator, {}}; }
ExprToken makeNumber(long double v) { return ExprToken{v, 0, TokenKind::Number, {}}; }
ExprToken makeKind(TokenKind kind) { return ExprToken{0.0L, 0, kind, {}}; }

// These are the tokens that end a value. A number, name, function or open bracket right after one
// of them gets an implicit product in CheckSyntax.
bool isValueLike(TokenKind k)
{
    return k == TokenKind::Number || k == TokenKind::CloseBracket || k == TokenKind::Name;
}

// Halves go to the even neighbour.
long double roundHalfEven(long double x)
{
    // 2.5 gives f 2 and d 0.5, and 2 is even, so the result is 2. 3.5 gives 4. For -2.5, f is -3,
    // which is odd, so the result is -2.
    const long double f = std::floor(x);
    const long double d = x - f;
    if (d < 0.5L) return f;
    if (d > 0.5L) return f + 1.0L;
    return std::fmod(f, 2.0L) == 0.0L ? f : f + 1.0L;
}

bool fitsInt32(long double v)
{
    // Both ends are included, so the extreme int32 values themselves pass.
    return v >= static_cast<long double>(std::numeric_limits<std::int32_t>::min()) &&
           v <= static_cast<long double>(std::numeric_limits<std::int32_t>::max());
}

bool fitsInt64(long double v)
{
    // 2^63 is exactly representable; the range is [-2^63, 2^63).
    return v >= -9223372036854775808.0L && v < 9223372036854775808.0L;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string EvalErrorText(int code)
{
    // Codes below 10 get a leading zero: 6 looks up "StringMath06", and 104 looks up
    // "StringMath104".
    std::string key = "StringMath";
    if (code < 10) key += '0';
    key += num::integer(code);
    return texts::get(key);
}

const OperatorRow& OperatorTable(std::uint8_t code)
{
    // A code past the table falls back to row 0, with priority 0 and no operands.
    return kOperatorRows[code < kOperatorRows.size() ? code : 0];
}

std::uint8_t FindOperator(std::string_view name)
{
    // An exact, case-sensitive match; Tokenize passes lower-cased text.
    for (auto it = std::rbegin(kNames); it != std::rend(kNames); ++it)
        if (it->Name == name) return it->Code;
    return OpNone;
}

std::uint8_t OperatorPriority(std::uint8_t code) { return OperatorTable(code).Priority; }

// ---------------------------------------------------------------------------------------------

int TPile::Add(ExprToken token)
{
    mItems.push_back(std::move(token));
    // Returns the index of the token just added.
    return Count() - 1;
}

ExprToken TPile::Pop()
{
    // An empty list yields a default token of kind None instead of failing.
    if (mItems.empty()) return {};
    ExprToken t = std::move(mItems.back());
    mItems.pop_back();
    return t;
}


// ---------------------------------------------------------------------------------------------

int TConstante::Find(std::string_view name) const
{
    // The name is lower-cased before the lookup, so "PI" finds "pi".
    const auto it = mIndex.find(lowerText(name));
    return it == mIndex.end() ? -1 : it->second;
}

bool TConstante::GetValue(std::string_view name, long double& value) const
{
    const int i = Find(name);
    if (i < 0) return false;
    value = mValues[static_cast<std::size_t>(i)];
    return true;
}

void TConstante::SetValue(std::string_view name, long double value)
{
    const int i = Find(name);
    if (i >= 0) {
        mValues[static_cast<std::size_t>(i)] = value;
        return;
    }
    // An unknown name is added rather than refused.
    Add(name, value);
}

int TConstante::Add(std::string_view name, long double value)
{
    std::string key = lowerText(name);
    // Count() is read before the push, so it is the index the new name will get. A duplicate
    // returns the existing index and keeps its value.
    const auto [it, added] = mIndex.emplace(key, Count());
    if (!added) return it->second;
    mNames.push_back(std::move(key));
    mValues.push_back(value);
    return Count() - 1;
}

void TConstante::Reset()
{
    mNames.clear();
    mValues.clear();
    mIndex.clear();
    // After Reset only "pi" is left, so every parameter set earlier is forgotten.
    Add("pi", 3.14159265358979323846264338327950288L);
}

// ---------------------------------------------------------------------------------------------

bool TExpression::Parse(std::string_view text)
{
    mError = 0;
    mTokens.Clear();
    mStack.clear();
    mParsed = true;
    Tokenize(text);
    // The later steps run only while no error is set and something was read. An empty or all-space
    // text stays valid, with no tokens.
    if (mError == 0 && mTokens.Count() > 0 && CheckSyntax()) ToRPN();
    mParsed = mError == 0;
    // A failed parse leaves no tokens, so Evaluate has nothing half-checked to run.
    if (!mParsed) mTokens.Clear();
    return mParsed;
}

long double TExpression::Evaluate()
{
    // mError is not reset on this path, so the parse error stays readable.
    if (!mParsed) return 0.0L;
    mError = 0;
    mStack.clear();
    // An empty expression evaluates to 0 without an error.
    if (mTokens.Count() == 0) return 0.0L;
    Compute();
    if (mError != 0) return 0.0L;
    return Result();
}

// After a successful Compute the stack holds exactly one value, so front and back agree.
long double TExpression::Result() const { return mStack.empty() ? 0.0L : mStack.front(); }

void TExpression::Tokenize(std::string_view text)
{
    // A lowered copy, so names and function names match regardless of case. Being a copy also lets
    // sign folding rewrite the next character.
    std::string s = lowerText(text);
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && mError == 0) {
        const char c = s[i];
        if (isLetter(c) || c == '#') {
            // Exponent mark, told from the next character alone (scanning the whole run first
            // would read "1e1e1e..." again and again): "e" on its own, or "e" before a digit or
            // "#". 2e-3 reads as 2 * 10 ^ -3.
            if (c == 'e') {
                const char next = i + 1 < n ? s[i + 1] : ' ';
                // "2e3" yields 2, *, 10, ^, 3, that is 2000. In "exp" the "x" is a letter, so the
                // whole word goes on to the name run. An "e" followed by anything but a letter or
                // '_' is always read as this mark, never as a name.
                if (!(isLetter(next) || next == '_') || isDigit(next) || next == '#') {
                    mTokens.Add(makeOperator(OpMul));
                    mTokens.Add(makeNumber(10.0L));
                    mTokens.Add(makeOperator(OpPow));
                    i += 1;
                    continue;
                }
            }
            std::size_t j = i;
            while (j < n && (isLetter(s[j]) || isDigit(s[j]) || s[j] == '_' || s[j] == '#')) ++j;
            const std::string_view name(s.data() + i, j - i);
            // Only a whole run equal to a function name makes a function.
            if (const std::uint8_t code = FindOperator(name); code != OpNone) {
                mTokens.Add(ExprToken{0.0L, code, TokenKind::Function, {}});
            } else {
                // "#12" and "12" name the same parameter: assignments store names without "#".
                std::size_t h = 0;
                while (h < name.size() && name[h] == '#') ++h;
                mTokens.Add(ExprToken{0.0L, 0, TokenKind::Name, std::string(name.substr(h))});
            }
            i = j;
            continue;
        }
        switch (c) {
        // '%' is the same floored remainder as "mod" in Apply, not a percentage.
        case '%': mTokens.Add(makeOperator(OpPercent)); ++i; continue;
        case '*': mTokens.Add(makeOperator(OpMul)); ++i; continue;
        case '/': mTokens.Add(makeOperator(OpDiv)); ++i; continue;
        case '^': mTokens.Add(makeOperator(OpPow)); ++i; continue;
        // Only the kind is kept, so the three shapes are interchangeable and "(1]" passes.
        case '(': case '[': case '{': mTokens.Add(makeKind(TokenKind::OpenBracket)); ++i; continue;
        case ')': case ']': case '}': mTokens.Add(makeKind(TokenKind::CloseBracket)); ++i; continue;
        case ';': mTokens.Add(makeKind(TokenKind::Separator)); ++i; continue;
        // Only the space is skipped; a tab or other whitespace ends in EvalUnknownChar.
        case ' ': ++i; continue;
        case '+':
        case '-':
            if (i + 1 < n && (s[i + 1] == '+' || s[i + 1] == '-')) {
                // Two signs fold into one: -+ and +- give -, -- and ++ give +.
                if (c == '-') s[i + 1] = s[i + 1] == '+' ? '-' : '+';
                // The current sign is skipped, and the rewritten next one is read on the following
                // turn. A run of signs therefore folds pairwise from the left: "3--2" reads as 3 +
                // 2.
                ++i;
                continue;
            }
            mTokens.Add(makeOperator(c == '+' ? OpAdd : OpSub));
            ++i;
            continue;
        default: break;
        }
        if (isDigit(c) || c == '.') {
            std::size_t j = i;
            std::string number;
            int dots = 0;
            bool digits = false;
            // A comma counts as a decimal point, so "1,5" is 1.5; arguments are separated by ';'
            // instead.
            while (j < n && (isDigit(s[j]) || s[j] == '.' || s[j] == ',')) {
                const char d = s[j] == ',' ? '.' : s[j];
                if (d == '.') ++dots; else digits = true;
                number += d;
                ++j;
            }
            // "1.2.3", "." and ".," are refused here.
            if (dots > 1 || !digits) {
                Fail(EvalBadNumber);
                return;
            }
            if (number.front() == '.') number.insert(number.begin(), '0');
            // ".5" becomes "0.5" and "5." becomes "5.0" before the strict parse.
            if (number.back() == '.') number += '0';
            const auto v = num::parseStrict(number);
            // 309 digits and more are beyond a double: no number, not an infinity.
            if (!v || !std::isfinite(*v)) {
                Fail(EvalBadNumber);
                return;
            }
            mTokens.Add(makeNumber(static_cast<long double>(*v)));
            i = j;
            continue;
        }
        Fail(EvalUnknownChar);
        return;
    }
}

bool TExpression::CheckSyntax()
{
    int depth = 0;
    for (int i = 0; i < mTokens.Count(); ++i) {
        // Only the totals are compared here. A close before its open is caught later, by the
        // last-token check or in ToRPN.
        if (mTokens.At(i).Kind == TokenKind::OpenBracket) ++depth;
        if (mTokens.At(i).Kind == TokenKind::CloseBracket) --depth;
    }
    if (depth != 0) {
        Fail(EvalBrackets);
        return false;
    }

    // One pass into a new list: signs made unary or dropped, implicit products inserted. Each
    // token is looked at against the one kept before it, so the work stays linear.
    TPile& out = mOutput;
    out.Clear();
    for (int j = 0; j < mTokens.Count() && mError == 0; ++j) {
        ExprToken t = mTokens.At(j);
        if (out.Count() == 0) {
            // First token: a leading sign is unary.
            if (t.Kind == TokenKind::Operator) {
                // A leading "-3" becomes neg 3 and a leading "+3" loses its sign; any other
                // leading operator fails.
                if (t.Code == OpSub) t.Code = OpNeg;
                else if (t.Code == OpAdd) continue;
                else Fail(EvalMisplacedOperator);
            } else if (t.Kind == TokenKind::CloseBracket || t.Kind == TokenKind::Separator) {
                Fail(EvalBadStart);
            }
            if (mError == 0) out.Add(std::move(t));
            continue;
        }
        // This is the kind of the last token kept, so a dropped '+' does not count: in "2*+3" the
        // 3 follows the '*'.
        const TokenKind prev = out.At(out.Count() - 1).Kind;
        switch (t.Kind) {
        case TokenKind::Number:
        case TokenKind::Name:
            if (isValueLike(prev)) out.Add(makeOperator(OpMul));  // implicit product: 2pi, (1)2
            else if (prev == TokenKind::Function) Fail(EvalFunctionNeedsBracket);
            break;
        case TokenKind::Operator:
            if (prev == TokenKind::Operator || prev == TokenKind::OpenBracket || prev == TokenKind::Separator) {
                // A sign after an operator, an open bracket or a separator is unary, as in "2*-3",
                // "(-1)" and "max(1;-2)".
                if (t.Code == OpSub) t.Code = OpNeg;
                else if (t.Code == OpAdd) continue;
                else Fail(EvalMisplacedOperator);
            } else if (prev == TokenKind::Function) {
                Fail(EvalFunctionNeedsBracket);
            }
            break;
        case TokenKind::Function:
        case TokenKind::OpenBracket:
            // "2(3)" and "2cos(0)" become 2*(3) and 2*cos(0).
            if (isValueLike(prev)) out.Add(makeOperator(OpMul));
            break;
        case TokenKind::CloseBracket:
            // "(1+)" and "(1;)" fail here.
            if (prev == TokenKind::Operator || prev == TokenKind::Separator) Fail(EvalCloseAfterOperator);
            else if (prev == TokenKind::Function) Fail(EvalFunctionNeedsBracket);
            break;
        case TokenKind::Separator:
            if (prev == TokenKind::Operator || prev == TokenKind::OpenBracket || prev == TokenKind::Separator)
                Fail(EvalMisplacedSeparator);
            else if (prev == TokenKind::Function)
                Fail(EvalFunctionNeedsBracket);
            break;
        default: break;
        }
        if (mError == 0) out.Add(std::move(t));
    }
    if (mError != 0) return false;
    std::swap(mTokens, out);
    // "+" or "++" leaves nothing: Tokenize folds "++" to '+', and a leading '+' is dropped.
    if (mTokens.Count() == 0) {  // signs only
        Fail(EvalMisplacedOperator);
        return false;
    }

    // The list must end on a number, a name or a close bracket.
    switch (mTokens.At(mTokens.Count() - 1).Kind) {
    case TokenKind::Operator: Fail(EvalMisplacedOperator); return false;
    case TokenKind::Function: Fail(EvalFunctionNeedsBracket); return false;
    case TokenKind::OpenBracket: Fail(EvalBrackets); return false;
    case TokenKind::Separator: Fail(EvalMisplacedSeparator); return false;
    default: break;
    }

    return CheckArguments();
}

// Every function against its bracket, in one pass over the list: a fixed-count function given
// the wrong number of arguments would leave stray values on the stack (max(1;2;3)) or take one
// from outside its brackets; "somme" gets its count as a last argument (somme(1;2;3) becomes
// somme(1;2;3;3)).
bool TExpression::CheckArguments()
{
    const int n = mTokens.Count();
    // For each open bracket: its close and its argument count; -1 while unmatched.
    std::vector<int> close(static_cast<std::size_t>(n), -1);
    std::vector<int> arguments(static_cast<std::size_t>(n), 0);
    // Kept in step with open: there is one separator count per unclosed bracket, so a separator
    // raises only the innermost bracket's count.
    std::vector<int> open;        // indices of the open brackets not closed yet
    std::vector<int> separators;  // separators seen directly inside each of them
    for (int i = 0; i < n; ++i) {
        const TokenKind k = mTokens.At(i).Kind;
        if (k == TokenKind::OpenBracket) {
            open.push_back(i);
            separators.push_back(0);
        } else if (k == TokenKind::Separator && !separators.empty()) {
            ++separators.back();
        } else if (k == TokenKind::CloseBracket && !open.empty()) {
            const auto o = static_cast<std::size_t>(open.back());
            close[o] = i;
            // "()" counts 0 arguments, and "(1;2;3)" has two separators, so it counts 3.
            arguments[o] = i == open.back() + 1 ? 0 : separators.back() + 1;
            open.pop_back();
            separators.pop_back();
        }
    }

    // Fixed counts first, then the variable ones, each in list order.
    bool variable = false;
    // f + 1 < n holds because the last token cannot be a function once CheckSyntax has passed.
    for (int f = 0; f + 1 < n; ++f) {
        const ExprToken& t = mTokens.At(f);
        if (t.Kind != TokenKind::Function) continue;
        const int operands = OperatorTable(t.Code).Operands;
        // Variable-count functions are checked in the second pass.
        if (operands < 0) {
            variable = true;
            continue;
        }
        if (mTokens.At(f + 1).Kind != TokenKind::OpenBracket) continue;
        const auto o = static_cast<std::size_t>(f + 1);
        if (close[o] < 0) {
            Fail(EvalBrackets);
            return false;
        }
        // Too many arguments fail with the same code as too few: "max(1;2;3)" has 3 against 2.
        if (arguments[o] != operands) {
            Fail(EvalTooFewValues);
            return false;
        }
    }
    if (!variable) return true;

    // Close bracket index -> count to insert before it.
    std::vector<int> countBefore(static_cast<std::size_t>(n), -1);
    for (int f = 0; f < n; ++f) {
        const ExprToken& t = mTokens.At(f);
        if (t.Kind != TokenKind::Function || OperatorTable(t.Code).Operands >= 0) continue;
        if (f + 1 >= n || mTokens.At(f + 1).Kind != TokenKind::OpenBracket) {
            Fail(EvalFunctionNeedsBracket);
            return false;
        }
        const auto o = static_cast<std::size_t>(f + 1);
        if (close[o] < 0) {
            Fail(EvalBrackets);
            return false;
        }
        // Keyed by the closing bracket's index in the current list, and every index read below is
        // from that same list. Nested calls therefore each get their own count.
        countBefore[static_cast<std::size_t>(close[o])] = arguments[o];
    }
    TPile& out = mOutput;
    out.Clear();
    for (int i = 0; i < n; ++i) {
        // "somme()" has 0 arguments and becomes "somme(;0)", which evaluates to 0.
        if (const int c = countBefore[static_cast<std::size_t>(i)]; c >= 0) {
            out.Add(makeKind(TokenKind::Separator));
            out.Add(makeNumber(static_cast<long double>(c)));
        }
        out.Add(mTokens.At(i));
    }
    std::swap(mTokens, out);
    return true;
}

void TExpression::ToRPN()
{
    // Reused between parses: a conversion parses many short expressions.
    TPile& output = mOutput;
    TPile& stack = mOpStack;
    output.Clear();
    stack.Clear();
    for (int i = 0; i < mTokens.Count(); ++i) {
        const ExprToken& t = mTokens.At(i);
        switch (t.Kind) {
        case TokenKind::Number:
        case TokenKind::Name: output.Add(t); break;
        case TokenKind::Operator:
            // Ties pop too: every operator is left-associative, "^" included.
            while (stack.Count() > 0 && stack.At(stack.Count() - 1).Kind == TokenKind::Operator &&
                   OperatorPriority(stack.At(stack.Count() - 1).Code) >= OperatorPriority(t.Code))
                output.Add(stack.Pop());
            // Because ties pop, "2^3^2" becomes 2 3 ^ 2 ^, that is 64. With neg above ^, "-2^2"
            // becomes 2 neg 2 ^, that is 4.
            stack.Push(t);
            break;
        case TokenKind::Function:
        // A function waits on the stack under its bracket. Operators never pop it, since the
        // operator loop stops at any kind other than Operator.
        case TokenKind::OpenBracket: stack.Push(t); break;
        case TokenKind::CloseBracket:
            while (stack.Count() > 0 && stack.At(stack.Count() - 1).Kind != TokenKind::OpenBracket)
                output.Add(stack.Pop());
            if (stack.Count() == 0) {
                Fail(EvalBrackets);
                return;
            }
            stack.Pop();
            // A function comes right after its arguments: "cos(0)+1" becomes 0 cos 1 +.
            if (stack.Count() > 0 && stack.At(stack.Count() - 1).Kind == TokenKind::Function)
                output.Add(stack.Pop());
            break;
        // A separator flushes the operators of the finished argument but keeps the bracket:
        // "max(1+2;3)" becomes 1 2 + 3 max.
        case TokenKind::Separator:
            while (stack.Count() > 0 && stack.At(stack.Count() - 1).Kind != TokenKind::OpenBracket)
                output.Add(stack.Pop());
            if (stack.Count() == 0) {
                Fail(EvalBrackets);
                return;
            }
            break;
        default: break;
        }
    }
    while (stack.Count() > 0) {
        // An open bracket still on the stack was never closed.
        if (stack.At(stack.Count() - 1).Kind == TokenKind::OpenBracket) {
            Fail(EvalBrackets);
            return;
        }
        output.Add(stack.Pop());
    }
    // mTokens now holds the postfix list, which Evaluate runs again on each call.
    std::swap(mTokens, output);
}

void TExpression::Compute()
{
    mStack.clear();
    for (int i = 0; i < mTokens.Count() && mError == 0; ++i) {
        const ExprToken& t = mTokens.At(i);
        switch (t.Kind) {
        case TokenKind::Number: mStack.push_back(t.Value); break;
        case TokenKind::Name: {
            long double v = 0.0L;
            // Names are looked up at evaluation time, so a value set after Parse is used, and an
            // unknown name fails only now.
            if (!mConstants.GetValue(t.Text, v)) {
                Fail(EvalUnknownName);
                return;
            }
            mStack.push_back(v);
            break;
        }
        case TokenKind::Operator:
        case TokenKind::Function: Apply(t); break;
        default: break;
        }
    }
    // The whole list must leave exactly one value on the stack.
    if (mError == 0 && mStack.size() != 1) Fail(EvalTooFewValues);
}

void TExpression::Apply(const ExprToken& token)
{
    const int operands = OperatorTable(token.Code).Operands;
    // Only fixed counts are checked here; somme checks its own values below.
    if (operands > 0 && mStack.size() < static_cast<std::size_t>(operands)) {
        Fail(EvalTooFewValues);
        return;
    }
    auto pop = [this] {
        const long double v = mStack.back();
        mStack.pop_back();
        return v;
    };

    long double r = 0.0L;
    if (operands < 0) {  // somme: the count comes last
        if (mStack.empty()) {
            Fail(EvalTooFewValues);
            return;
        }
        // The count is rounded half to even and must be non-negative and within int64. A NaN fails
        // the !(c >= 0) test.
        const long double c = roundHalfEven(pop());
        if (!(c >= 0.0L) || !fitsInt64(c)) {
            Fail(EvalInvalidOp);
            return;
        }
        auto count = static_cast<std::size_t>(c);
        // Adds up to count values from the top and stops early if the stack empties.
        for (; count > 0 && !mStack.empty(); --count) r += pop();
    } else if (operands == 1) {
        const long double x = pop();
        switch (token.Code) {
        case OpNeg: r = -x; break;
        case OpCos: r = std::cos(x); break;
        case OpSin: r = std::sin(x); break;
        case OpTan: r = std::tan(x); break;
        case OpLog:
        case OpLn:
            // Zero and negative arguments fail with EvalDomain instead of giving an infinity or a
            // NaN.
            if (x <= 0.0L) return Fail(EvalDomain);
            r = token.Code == OpLog ? std::log10(x) : std::log(x);
            break;
        case OpAsin:
        case OpAcos:
            if (x < -1.0L || x > 1.0L) return Fail(EvalDomain);
            r = token.Code == OpAsin ? std::asin(x) : std::acos(x);
            break;
        case OpAtan: r = std::atan(x); break;
        case OpExp: r = std::exp(x); break;
        case OpSqrt:
            if (x < 0.0L) return Fail(EvalDomain);
            r = std::sqrt(x);
            break;
        case OpSqr: r = x * x; break;
        case OpInt: r = std::trunc(x); break;
        case OpFrac: r = x - std::trunc(x); break;
        case OpAbs: r = std::fabs(x); break;
        case OpCeil:
        case OpFup:
        case OpFloor:
        case OpFix:
            // Here fup rounds like ceil and fix like floor, and the result must fit a 32-bit int.
            r = (token.Code == OpCeil || token.Code == OpFup) ? std::ceil(x) : std::floor(x);
            if (!fitsInt32(r)) return Fail(EvalInvalidOp);
            break;
        case OpLnxp1:
            if (x <= -1.0L) return Fail(EvalDomain);
            r = std::log1p(x);
            break;
        case OpRound:
            r = roundHalfEven(x);
            // round keeps the wider 64-bit range; round(2.5) is 2.
            if (!fitsInt64(r)) return Fail(EvalInvalidOp);
            break;
        default: return Fail(EvalInvalidOp);
        }
    } else {
        // The right operand is on top, so it is popped first: "8-3" gives a = 8 and b = 3.
        const long double b = pop();
        const long double a = pop();
        switch (token.Code) {
        case OpPow:
            // A negative base needs a whole exponent: (-2)^3 is -8, while (-8)^0.5 fails.
            if (a < 0.0L && b != std::trunc(b)) return Fail(EvalFractionalExponent);
            r = std::pow(a, b);
            break;
        case OpMul: r = a * b; break;
        case OpDiv:
            if (b == 0.0L) return Fail(EvalDivisionByZero);
            r = a / b;
            break;
        case OpAdd: r = a + b; break;
        case OpSub: r = a - b; break;
        case OpPercent:
        case OpMod:
            // A floored remainder with a positive divisor, so the result lies in [0, b). For
            // example, -7 mod 3 is -7 - 3 * floor(-2.33), that is 2.
            if (b <= 0.0L) return Fail(EvalDivisionByZero);
            r = a - b * std::floor(a / b);
            break;
        case OpLogn: {
            // logn(a;b) is the base-a logarithm of b, so logn(2;8) is 3. Base 1 has ln 0 and
            // fails.
            if (a <= 0.0L || b <= 0.0L) return Fail(EvalBadLogn);
            const long double lb = std::log(a);
            if (lb == 0.0L) return Fail(EvalBadLogn);
            r = std::log(b) / lb;
            break;
        }
        case OpLdexp: {
            // ldexp(a;b) is a * 2^b with b rounded half to even, so ldexp(3;2) is 12.
            const long double n = roundHalfEven(b);
            if (!fitsInt32(n)) return Fail(EvalInvalidOp);
            r = std::ldexp(a, static_cast<int>(n));
            break;
        }
        case OpMax: r = a > b ? a : b; break;
        case OpMin: r = a < b ? a : b; break;
        default: return Fail(EvalInvalidOp);
        }
    }
    // Overflow, 0^-1 and the like: never let an infinity or a NaN reach a coordinate.
    if (!std::isfinite(r)) return Fail(EvalInvalidOp);
    mStack.push_back(r);
}

}  // namespace mvx
