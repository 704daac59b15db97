// libFuzzer target: any bytes as a parameter expression, with the variables a program may have
// set. A crash, a sanitizer report or an unsound result is a finding: a value without an error
// is finite and the same when computed again, an error has a code with a text, and an error
// gives 0.
#include "translator/expression.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void finding(const char* what, const std::string& text)
{
    std::fprintf(stderr, "expression finding: %s [%s]\n", what, text.substr(0, 200).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    mvx::TExpression ex;
    ex.Constants().SetValue("a", 2.5L);
    ex.Constants().SetValue("1", -1e300L);  // "#1" in a program
    ex.Constants().SetValue("big", 1e4000L);
    const bool parsed = ex.Parse(text);
    const long double v = ex.Evaluate();
    const int code = ex.ErrorCode();
    if (parsed && code == 0 && !std::isfinite(v)) finding("a value without an error is not finite", text);
    if (code != 0) {
        if (v != 0.0L) finding("an error gave a value", text);
        const std::string why = mvx::EvalErrorText(code);
        if (why.empty() || why.rfind("StringMath", 0) == 0) finding("an error code has no text", text);
        return 0;
    }
    const long double again = ex.Evaluate();
    if (ex.ErrorCode() != 0 || !(again == v || (std::isnan(again) && std::isnan(v))))
        finding("computing again gave another result", text);
    return 0;
}
