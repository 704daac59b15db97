// Evaluator: values and error codes of parameter expressions, precedence, token list.
#include "translator/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using mvx::TExpression;

constexpr long double kPi = 3.14159265358979323846264338327950288L;

// One row of the table: the text to parse, the value expected when Error is 0, and the expected
// error code.
struct ExprCase {
    const char* Text;
    long double Value;  // expected when Error is 0
    int Error;
};

// Prints only the expression text, so a failing parameter is named by its input.
std::ostream& operator<<(std::ostream& os, const ExprCase& c) { return os << '"' << c.Text << '"'; }

class ExpressionCase : public ::testing::TestWithParam<ExprCase> {};

// Evaluate runs even when Parse failed, so every error row also checks that the result is 0.
TEST_P(ExpressionCase, ValueOrError)
{
    const ExprCase& c = GetParam();
    TExpression ex;
    const bool parsed = ex.Parse(c.Text);
    const long double v = ex.Evaluate();
    if (c.Error == 0) {
        EXPECT_TRUE(parsed);
        EXPECT_EQ(ex.ErrorCode(), 0);
        // The tolerance is relative with a floor of 1. A value of 1500 allows 1.5e-9, while 0.002
        // allows an absolute 1e-12.
        EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.Value),
                    1e-12 * std::max(1.0, std::fabs(static_cast<double>(c.Value))));
    } else {
        EXPECT_EQ(ex.ErrorCode(), c.Error);
        EXPECT_EQ(static_cast<double>(v), 0.0) << "an error never yields a value";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExpressionCase, ::testing::Values(
    ExprCase{"2+3*4", 14, 0},
    ExprCase{"2^3^2", 64, 0},          // left-associative
    ExprCase{"-2^2", 4, 0},            // unary minus binds tightest
    ExprCase{"2^-1", 0.5, 0},
    ExprCase{"10-4+3", 9, 0},
    ExprCase{"7/2*2", 7, 0},
    ExprCase{"2pi", 2 * kPi, 0},
    ExprCase{"3(1+1)", 6, 0},
    ExprCase{"(1+1)(2)", 4, 0},
    ExprCase{"1.5e3", 1500, 0},
    ExprCase{"2e-3", 0.002, 0},
    ExprCase{"1,5", 1.5, 0},
    ExprCase{"--3", 3, 0},
    ExprCase{"5+-2", 3, 0},
    ExprCase{"7%3", 1, 0},
    ExprCase{"mod(7;3)", 1, 0},
    ExprCase{"-7%3", 2, 0},
    ExprCase{"5%0", 0, 100},
    ExprCase{"5 mod 3", 0, 9},
    ExprCase{"somme(1;2;3)", 6, 0},
    ExprCase{"max(2;5)", 5, 0},
    ExprCase{"logn(2;8)", 3, 0},
    ExprCase{"sqrt(0)", 0, 0},
    ExprCase{"sqrt(-1)", 0, 103},
    ExprCase{"ln(0)", 0, 103},
    ExprCase{"x+1", 0, 4},
    ExprCase{"1+(2", 0, 6},
    ExprCase{"", 0, 0}));

INSTANTIATE_TEST_SUITE_P(Precedence, ExpressionCase, ::testing::Values(
    ExprCase{"-3^2", 9, 0},
    ExprCase{"2*-3^2", 18, 0},
    ExprCase{"-(3^2)", -9, 0},
    ExprCase{"2-3*4", -10, 0},
    ExprCase{"2*3^2", 18, 0},
    ExprCase{"8/2/2", 2, 0},
    ExprCase{"2(3)4", 24, 0},
    ExprCase{"2 pi", 2 * kPi, 0},
    ExprCase{"PI", kPi, 0},
    ExprCase{"1-(-2)", 3, 0},
    ExprCase{"+-+3", -3, 0},
    ExprCase{"2^-+1", 0.5, 0},
    ExprCase{"[1+2]*{2}", 6, 0},
    ExprCase{"somme(somme(1;2);3)", 6, 0},
    ExprCase{"somme(5)", 5, 0},
    ExprCase{"max(1+2;-1)", 3, 0}));

INSTANTIATE_TEST_SUITE_P(ExponentMark, ExpressionCase, ::testing::Values(
    ExprCase{"1.5E+3", 1500, 0},
    ExprCase{"2e3e1", 2e4, 0},    // 2 * 10^3 * 10^1
    ExprCase{"exp(0)", 1, 0},     // "exp" is a function, not a mark
    ExprCase{"2e", 0, 8},         // mark with nothing after it
    ExprCase{"e3", 0, 8},         // mark with nothing before it
    ExprCase{"e_1", 0, 4}));      // a name, unknown

INSTANTIATE_TEST_SUITE_P(BadText, ExpressionCase, ::testing::Values(
    ExprCase{"2+", 0, 8},
    ExprCase{"*2", 0, 8},
    ExprCase{"+", 0, 8},
    ExprCase{"2*/3", 0, 8},
    ExprCase{"sin", 0, 9},
    ExprCase{"sin 3", 0, 9},
    ExprCase{"sin+3", 0, 9},
    ExprCase{"(", 0, 6},
    ExprCase{")1(", 0, 13},
    ExprCase{";1", 0, 13},
    ExprCase{"1)+(2", 0, 6},   // balanced count, reversed order
    ExprCase{"1;2", 0, 6},     // separator outside any bracket
    ExprCase{"(1+)", 0, 11},
    ExprCase{"max(1;)", 0, 11},
    ExprCase{"max(;1)", 0, 12},
    ExprCase{"1;", 0, 12},
    ExprCase{"1..2", 0, 5},
    ExprCase{".", 0, 5},
    ExprCase{"1$", 0, 1},
    ExprCase{"max(1;2;3)", 0, 10},  // would leave a stray value
    ExprCase{"sin(1;2)", 0, 10},
    ExprCase{"sin()", 0, 10}));

INSTANTIATE_TEST_SUITE_P(Functions, ExpressionCase, ::testing::Values(
    ExprCase{"cos(0)", 1, 0},
    ExprCase{"sin(pi/2)", 1, 0},
    ExprCase{"tan(0)", 0, 0},
    ExprCase{"log(1000)", 3, 0},
    ExprCase{"log(-1)", 0, 103},
    ExprCase{"asin(1)", kPi / 2, 0},
    ExprCase{"acos(2)", 0, 103},
    ExprCase{"atan(1)", kPi / 4, 0},
    ExprCase{"sqr(3)", 9, 0},
    ExprCase{"int(-2.7)", -2, 0},
    ExprCase{"frac(-2.75)", -0.75, 0},
    ExprCase{"abs(-3)", 3, 0},
    ExprCase{"ceil(-2.5)", -2, 0},
    ExprCase{"floor(-2.5)", -3, 0},
    ExprCase{"fix(2.7)", 2, 0},
    ExprCase{"fup(2.1)", 3, 0},
    ExprCase{"ldexp(1;3)", 8, 0},
    ExprCase{"lnxp1(0)", 0, 0},
    ExprCase{"lnxp1(-1)", 0, 103},
    ExprCase{"min(2;5)", 2, 0},
    ExprCase{"round(2.5)", 2, 0},
    ExprCase{"round(3.5)", 4, 0},
    ExprCase{"round(-2.5)", -2, 0},
    ExprCase{"neg(3)", -3, 0},
    ExprCase{"logn(1;8)", 0, 102},
    ExprCase{"logn(-2;8)", 0, 102},
    ExprCase{"logn(2;0)", 0, 102},
    ExprCase{"(-8)^0.5", 0, 101},
    ExprCase{"(-2)^3", -8, 0},
    ExprCase{"1/0", 0, 100},
    ExprCase{"5%-1", 0, 100}));

// Results that are not finite numbers, and conversions to integers out of range.
INSTANTIATE_TEST_SUITE_P(InvalidOperation, ExpressionCase, ::testing::Values(
    ExprCase{"0^-1", 0, 104},
    ExprCase{"exp(100000)", 0, 104},
    ExprCase{"10^5000", 0, 104},
    ExprCase{"sqr(1e3000)", 0, 104},
    ExprCase{"floor(1e10)", 0, 104},
    ExprCase{"ceil(-1e10)", 0, 104},
    ExprCase{"round(1e19)", 0, 104},
    ExprCase{"ldexp(1;1e10)", 0, 104},
    ExprCase{"ldexp(1;20000)", 0, 104}));

// A literal of 309 digits or more once evaluated to +inf without an error.
TEST(Expression, LiteralsBeyondADoubleAreRefused)
{
    const struct {
        std::string text;
        int error;
    } rows[] = {
        {"1" + std::string(308, '0'), 0},
        {"1" + std::string(309, '0'), mvx::EvalBadNumber},
        {std::string(400, '9'), mvx::EvalBadNumber},
        {"-" + std::string(400, '9') + "*0", mvx::EvalBadNumber},
        {"#a+" + std::string(1000, '7') + ".5", mvx::EvalBadNumber},
        {"0." + std::string(400, '0') + "1", 0},  // tiny: zero, a number all the same
    };
    for (const auto& r : rows) {
        TExpression ex;
        // Defines "a" so that the "#a" row fails only because of its long literal.
        ex.Constants().SetValue("a", 1.0L);
        ex.Parse(r.text);
        const long double v = ex.Evaluate();
        EXPECT_EQ(ex.ErrorCode(), r.error) << r.text.substr(0, 20) << "... (" << r.text.size() << ")";
        EXPECT_TRUE(std::isfinite(static_cast<double>(v)));
    }
}

// After an evaluation error, Result() holds 0 as well as the value Evaluate returned.
TEST(Expression, ResultAfterUnknownNameIsZero)
{
    TExpression ex;
    ASSERT_TRUE(ex.Parse("x+1"));
    EXPECT_EQ(static_cast<double>(ex.Evaluate()), 0.0);
    EXPECT_EQ(ex.ErrorCode(), 4);
    EXPECT_EQ(static_cast<double>(ex.Result()), 0.0);
}

// Parse has already set code 6, and Evaluate keeps it rather than running.
TEST(Expression, EvaluateAfterFailedParseKeepsTheError)
{
    TExpression ex;
    EXPECT_FALSE(ex.Parse("1+(2"));
    EXPECT_EQ(static_cast<double>(ex.Evaluate()), 0.0);
    EXPECT_EQ(ex.ErrorCode(), 6);
}

// The lookup ignores case, so "Depth", "DEPTH" and "#depth" all read the same value. The value set
// once stays for later parses.
TEST(Expression, VariablesAreCaseInsensitiveAndPersist)
{
    TExpression ex;
    ex.Constants().SetValue("Depth", 6.0L);
    ASSERT_TRUE(ex.Parse("-DEPTH*2"));
    EXPECT_EQ(static_cast<double>(ex.Evaluate()), -12.0);
    ASSERT_TRUE(ex.Parse("#depth+1"));  // the "#" form names the same parameter
    EXPECT_EQ(static_cast<double>(ex.Evaluate()), 7.0);
}

// The parsed form is kept, and each Evaluate reads the current value of "a". The parse even
// happens before "a" is defined.
TEST(Expression, EvaluateCanRepeat)
{
    TExpression ex;
    ASSERT_TRUE(ex.Parse("a*2"));
    ex.Constants().SetValue("a", 1.0L);
    EXPECT_EQ(static_cast<double>(ex.Evaluate()), 2.0);
    ex.Constants().SetValue("a", 4.0L);
    EXPECT_EQ(static_cast<double>(ex.Evaluate()), 8.0);
}

// With a 53-bit double, 1+2^-60 rounds to 1 and the difference would be 0.
TEST(Expression, LongDoublePrecision)
{
    TExpression ex;
    ASSERT_TRUE(ex.Parse("(1+2^-60)-1"));
    EXPECT_GT(ex.Evaluate(), 0.0L) << "64-bit mantissa keeps 2^-60";
}

TEST(Expression, ErrorTexts)
{
    EXPECT_EQ(mvx::EvalErrorText(1), "Caractère inconnu");
    EXPECT_EQ(mvx::EvalErrorText(6), "Nombre différent de parenthèses ouvrantes et fermantes");
    EXPECT_EQ(mvx::EvalErrorText(10), "Pas assez de paramètres");
    EXPECT_EQ(mvx::EvalErrorText(13), "Symbole interdit en début d'expression");
    EXPECT_EQ(mvx::EvalErrorText(100), "Division par zéro");
    EXPECT_EQ(mvx::EvalErrorText(104), "Op invalide");
}

// FindOperator returns 0 for an unknown name. The operand count -1 marks a function that takes any
// number of arguments, as somme(5) and somme(1;2;3) both show.
TEST(Expression, OperatorLookup)
{
    EXPECT_EQ(mvx::FindOperator("somme"), 33);
    EXPECT_EQ(mvx::FindOperator("neg"), 8);
    EXPECT_EQ(mvx::FindOperator("sqr"), 19);
    EXPECT_EQ(mvx::FindOperator("sqrt"), 18);
    EXPECT_EQ(mvx::FindOperator("nope"), 0);
    EXPECT_EQ(mvx::OperatorPriority(8), 4);
    EXPECT_EQ(mvx::OperatorPriority(1), 3);
    EXPECT_EQ(mvx::OperatorTable(33).Operands, -1);
}

// Add and Push both append and return the new index, so At(i) gives the values in the order they
// went in. Pop takes the last one, and on an empty list it returns a token of kind None.
TEST(Pile, ListAndStackOperations)
{
    mvx::TPile p;
    auto num = [](long double v) { return mvx::ExprToken{v, 0, mvx::TokenKind::Number, {}}; };
    EXPECT_EQ(p.Add(num(0)), 0);
    EXPECT_EQ(p.Push(num(1)), 1);
    EXPECT_EQ(p.Add(num(2)), 2);
    ASSERT_EQ(p.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<double>(p.At(i).Value), i);
    EXPECT_EQ(static_cast<double>(p.Pop().Value), 2.0);
    EXPECT_EQ(p.Count(), 2);
    p.Clear();
    EXPECT_EQ(p.Pop().Kind, mvx::TokenKind::None);
}

// A new table already holds PI at index 0. Adding a name that is already known, in any case,
// returns its index and keeps the old value, and Reset goes back to PI alone.
TEST(Constante, TableOperations)
{
    mvx::TConstante t;
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Find("PI"), 0);
    EXPECT_EQ(t.Add("Feed", 2.0L), 1);
    EXPECT_EQ(t.Add("FEED", 9.0L), 1);  // known: value unchanged
    long double v = 0;
    ASSERT_TRUE(t.GetValue("feed", v));
    EXPECT_EQ(static_cast<double>(v), 2.0);
    t.SetValue("feed", 3.0L);
    ASSERT_TRUE(t.GetValue("Feed", v));
    EXPECT_EQ(static_cast<double>(v), 3.0);
    EXPECT_FALSE(t.GetValue("x", v));
    t.Reset();
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Find("feed"), -1);
}

}  // namespace
