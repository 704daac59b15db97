// Request text, reply parsing and number writers of the controller API, without a network.
#include "golden_requests.h"
#include "link/api.h"
#include "link/apitable.h"
#include "link/apiwire.h"
#include "base/numtext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <algorithm>
#include <set>

using namespace mvx;
using api::Value;

namespace {

TEST(ApiTable, HasEverySlotOnceWithTheUsedOnesMarked)
{
    api::InstallSocketApi();
    // InstallSocketApi can be called twice; the table must still have the same rows afterwards.
    api::InstallSocketApi();  // a second install changes nothing
    ASSERT_TRUE(api::ApiInstalled());
    const auto& t = api::FunctionTable();
    ASSERT_EQ(t.size(), 239u);
    std::set<std::string> names;
    int used = 0;
    // Each row's slot must equal its index, and names must be non-empty and unique (the set must
    // reach 239). This ties slot numbers used elsewhere to fixed names.
    for (int i = 0; i < 239; ++i) {
        EXPECT_EQ(t[i].slot, i);
        EXPECT_FALSE(t[i].name.empty());
        names.insert(t[i].name);
        used += t[i].used ? 1 : 0;
    }
    EXPECT_EQ(names.size(), 239u);
    EXPECT_EQ(used, 59);
    EXPECT_EQ(api::Function(23).name, "GroupMoveAbsolute");
    EXPECT_EQ(api::Function(160).name, "PositionerMaximumVelocityAndAccelerationGet");
    EXPECT_EQ(api::Function(238).name, "TZTrackingUserMaximumZZZTargetDifferenceSet");
}

TEST(ApiTable, EveryGoldenRequestIsBuiltByteForByte)
{
    for (const auto& g : test::goldenRequests()) {
        const api::ApiFunction* f = api::FindFunction(g.function);
        ASSERT_NE(f, nullptr) << g.function;
        const auto b = api::BuildRequest(*f, g.args);
        EXPECT_EQ(b.error, 0) << g.function << ": " << b.why;
        EXPECT_EQ(b.text, g.expected) << g.function;
    }
    // RequestBytes adds the line terminator "\n\r" to the request text. BuildRequest itself writes
    // no line breaks, as the next tests check.
    EXPECT_EQ(link::RequestBytes("KillAll()"), std::string("KillAll()\n\r"));
}

TEST(ApiTable, EveryCalledFunctionHasAGoldenRequest)
{
    std::set<std::string> golden;
    for (const auto& g : test::goldenRequests()) golden.insert(g.function);
    for (const auto& f : api::FunctionTable())
        if (f.used && !f.local) {
            EXPECT_TRUE(golden.count(f.name)) << f.name;
        }
}

// Arguments of the right kinds for any row (count 2 for lists).
std::vector<Value> sampleArgs(const api::ApiFunction& f)
{
    std::vector<Value> a;
    for (const auto& in : f.inputs) {
        // List inputs get 2 × perCount values, integers or doubles by kind. Together with the
        // Count values of 2 below, each list matches a count of 2.
        if (in.perCount) {
            if (in.kind == api::InKind::Int)
                a.emplace_back(std::vector<long long>(2 * in.perCount, 1));
            else
                a.emplace_back(std::vector<double>(2 * in.perCount, 1.5));
            continue;
        }
        // Scalar inputs are emitted repeat times. Any kind not listed gets the double 0.5.
        for (int k = 0; k < in.repeat; ++k) {
            switch (in.kind) {
            case api::InKind::Name:
            case api::InKind::Text: a.emplace_back(std::string("G1")); break;
            case api::InKind::Char: a.emplace_back(std::string("X")); break;
            case api::InKind::Names: a.emplace_back(std::string("A;B")); break;
            case api::InKind::GatheringTypes: a.emplace_back(std::string("A B")); break;
            case api::InKind::Bool: a.emplace_back(true); break;
            case api::InKind::Count:
            case api::InKind::CountSent: a.emplace_back(2LL); break;
            case api::InKind::Int:
            case api::InKind::Unsigned:
            case api::InKind::IntNotSent: a.emplace_back(3LL); break;
            default: a.emplace_back(0.5); break;
            }
        }
    }
    return a;
}

TEST(ApiTable, EveryRowBuildsAWellFormedRequestWithOnePlaceholderPerOutput)
{
    // Placeholders whose value the program does not read.
    const std::set<int> oneUnread = {42, 94, 202};
    for (const auto& f : api::FunctionTable()) {
        // Local rows build no request.
        if (f.local) continue;
        const auto args = sampleArgs(f);
        const auto b = api::BuildRequest(f, args);
        ASSERT_EQ(b.error, 0) << f.name << ": " << b.why;
        EXPECT_EQ(b.text.rfind(f.name, 0), 0u) << b.text;
        EXPECT_EQ(b.text.back(), ')') << b.text;
        // Exactly one '(' shows that the built text is a single call.
        EXPECT_EQ(std::count(b.text.begin(), b.text.end(), '('), 1) << b.text;
        const auto stars = std::count(b.text.begin(), b.text.end(), '*');
        std::size_t outputs = 0;
        // List outputs count 2 × perCount placeholders, because sampleArgs sends a count of 2.
        for (const auto& o : f.outputs) outputs += o.perCount ? 2 * o.perCount : o.repeat;
        EXPECT_EQ(static_cast<std::size_t>(stars), outputs + (oneUnread.count(f.slot) ? 1 : 0)) << b.text;
        // The request text must hold no line break: only RequestBytes adds the terminator.
        EXPECT_EQ(b.text.find_first_of("\r\n"), std::string::npos);
    }
}

TEST(ApiTable, RequestsOfUnusedSlotsFollowTheirRows)
{
    // Rows for slots the program never calls; the exact spacing and number formats of each row's
    // template are pinned byte for byte.
    struct Row {
        const char* function;
        std::vector<Value> args;
        const char* expected;
    } rows[] = {
        {"GroupHomeSearchAndRelativeMove", {Value(std::string("G")), Value(2LL), Value(std::vector<double>{0.5, 12.5})},
         "GroupHomeSearchAndRelativeMove(G,0.5000000000000,12.5000000000000)"},
        {"GroupJogParametersGet", {Value(std::string("G")), Value(2LL)},
         "GroupJogParametersGet(G,double *,double *,double *,double *)"},
        {"GroupVelocityCurrentGet", {Value(std::string("G")), Value(2LL)}, "GroupVelocityCurrentGet(G,2, double *, double *)"},
        {"PositionerCorrectorSR1AccelerationSet",
         {Value(std::string("P")), Value(true), Value(1.0), Value(2.0), Value(3.0), Value(4.0), Value(5.0), Value(6.0), Value(7.0)},
         "PositionerCorrectorSR1AccelerationSet(P,True,1.0000,2.0000,3.0000,4.0000,5.0000,6.0000,7.0000)"},
        {"GroupPositionPCORawEncoderGet", {Value(std::string("X")), Value(1.0), Value(2.0)},
         "GroupPositionPCORawEncoderGet(X,1.0000,2.0000 , double *, double *)"},
        {"GatheringExternalConfigurationSet", {Value(3LL), Value(std::string("A"))}, "GatheringExternalConfigurationSet(A)"},
        {"ElapsedTimeGet", {}, "ElapsedTimeGet(double *)"},
        {"PositionerDriverStatusStringGet", {Value(7LL)}, "PositionerDriverStatusStringGet(7 , char * )"},
    };
    for (const auto& r : rows) {
        const auto b = api::BuildRequest(*api::FindFunction(r.function), r.args);
        EXPECT_EQ(b.error, 0) << r.function << ": " << b.why;
        EXPECT_EQ(b.text, r.expected);
    }
}

TEST(ApiTable, ArgumentsThatWouldChangeTheRequestAreRefused)
{
    // Each row's arguments would change the call's meaning or bytes on the wire; each must give
    // kErrorBadInput together with a reason.
    struct Row {
        const char* function;
        std::vector<Value> args;
    } rows[] = {
        {"GroupHomeSearch", {Value(std::string("XY)\n\rKillAll("))}},
        {"GroupHomeSearch", {Value(std::string("X,Y"))}},
        {"GroupHomeSearch", {Value(std::string("XY\r"))}},
        {"TCLScriptExecute", {Value(std::string("a.tcl")), Value(std::string("T")), Value(std::string("1\n2"))}},
        {"TCLScriptKill", {Value(std::string("T)"))}},
        {"GPIOAnalogGet", {Value(2LL), Value(std::string("A"))}},                  // fewer names than the count
        {"GPIOAnalogGet", {Value(1LL), Value(std::string("A,double *"))}},
        {"GPIOAnalogGet", {Value(13LL), Value(std::string("a;b;c;d;e;f;g;h;i;j;k;l;m"))}},
        {"GroupMoveAbsolute", {Value(std::string("XY")), Value(2LL), Value(std::vector<double>{1.0})}},
        {"GatheringConfigurationSet", {Value(1LL), Value(std::string("A,B"))}},
        {"GatheringConfigurationSet", {Value(1LL), Value(std::string(256, 'A'))}},
        {"GPIODigitalSet", {Value(std::string("D")), Value(-1LL), Value(0LL)}},
        // A zero would end the request early on the controller's side, a bracket start another
        // call; a number that is not finite is no position or speed at all.
        {"GroupHomeSearch", {Value(std::string("XY\0KillAll", 10))}},
        {"GroupInitialize", {Value(std::string("G(1"))}},
        {"GroupKill", {Value(std::string("G\x1b"))}},
        {"GPIODigitalGet", {Value(std::string("GPIO1(.DO "))}},
        {"GPIOAnalogGet", {Value(1LL), Value(std::string("GPIO2.ADC(1"))}},
        {"TCLScriptExecute", {Value(std::string("a.tcl")), Value(std::string("T")), Value(std::string("1\0002", 3))}},
        {"GroupMoveAbsolute", {Value(std::string("XY")), Value(2LL), Value(std::vector<double>{1.0, HUGE_VAL})}},
        {"GroupMoveRelative", {Value(std::string("XY")), Value(2LL), Value(std::vector<double>{std::nan(""), 1.0})}},
        {"PositionerSGammaParametersSet",
         {Value(std::string("XY.X")), Value(-HUGE_VAL), Value(1.0), Value(0.005), Value(0.05)}},
    };
    for (const auto& r : rows) {
        const auto b = api::BuildRequest(*api::FindFunction(r.function), r.args);
        EXPECT_EQ(b.error, api::kErrorBadInput) << r.function << " accepted " << b.text;
        EXPECT_FALSE(b.why.empty());
    }
    // Refused before anything is sent: no connection is needed to get the code.
    EXPECT_EQ(api::GroupHomeSearch(-1, "XY)\n\rKillAll("), api::kErrorBadInput);
    // A comma is fine in script arguments (only line breaks are refused there).
    const auto ok = api::BuildRequest(*api::FindFunction("TCLScriptExecute"),
                                      std::vector<Value>{Value(std::string("a.tcl")), Value(std::string("T")), Value(std::string("1 2"))});
    EXPECT_EQ(ok.error, 0);
}

// One value with the text that each of the five number writers must produce for it.
struct WriterRow {
    double value;
    const char* f13;
    const char* f6;
    const char* f4;
    const char* e13;
    const char* g;
};

// Runs the writer test once for each locale name given below.
class NumberWriters : public ::testing::TestWithParam<const char*> {};

TEST_P(NumberWriters, WriteTheSameBytesInAnyLocale)
{
    // A locale that is not installed is skipped, not failed. Under "fr_FR.UTF-8" the C library's
    // decimal separator is a comma, yet the writers must still produce '.'.
    if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << GetParam() << " not installed";
    const WriterRow rows[] = {
        {12.5, "12.5000000000000", "12.500000", "12.5000", "12.5000000000000", "12.5"},
        {1.0 / 3, "0.3333333333330", "0.333333", "0.3333", "0.3333333333333", "0.333333333333333"},
        {-2.5, "-2.5000000000000", "-2.500000", "-2.5000", "-2.5000000000000", "-2.5"},
        {0.0, "0.0000000000000", "0.000000", "0.0000", "0.0000000000000", "0"},
        {-1e-20, "0.0000000000000", "0.000000", "0.0000", "0.0000000000000", "-1E-20"},
        {123456.789, "123456.7890000000000", "123456.789000", "123456.7890", "123456.7890000000000", "123456.789"},
        {0.1 + 0.2, "0.3000000000000", "0.300000", "0.3000", "0.3000000000000", "0.3"},
        {1e13, "1E13", "1E13", "1E13", "10000000000000.0000000000000", "10000000000000"},
        {2.25e-7, "0.0000002250000", "0.000000", "0.0000", "0.0000002250000", "2.25E-7"},
        {100, "100.0000000000000", "100.000000", "100.0000", "100.0000000000000", "100"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(link::WriteF13(r.value), r.f13) << r.value;
        EXPECT_EQ(link::WriteF6(r.value), r.f6) << r.value;
        EXPECT_EQ(link::WriteF4(r.value), r.f4) << r.value;
        EXPECT_EQ(link::WriteE13(r.value), r.e13) << r.value;
        EXPECT_EQ(link::WriteG(r.value), r.g) << r.value;
    }
    // The locale is put back to "C" for later tests. EXPECT failures do not return early, so this
    // line is always reached once the locale was set.
    std::setlocale(LC_ALL, "C");
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberWriters, ::testing::Values("C", "fr_FR.UTF-8"));

// count tells the parser how many values a list output holds; it is 0 for rows without lists.
api::ParsedReply parse(const char* function, std::string_view reply, int count = 0)
{
    return api::ParseReply(*api::FindFunction(function), reply, count);
}

// The outputs as text: "-" for one left unchanged, T / F for booleans.
std::string shown(const api::ParsedReply& p)
{
    std::string out;
    for (const auto& o : p.outputs) {
        if (!out.empty()) out += "|";
        // An output left unset shows as "-". Values are joined with '|', so a row lists its
        // outputs in order.
        if (!o) out += "-";
        else if (auto* d = std::get_if<double>(&*o)) out += num::general(*d);
        else if (auto* i = std::get_if<long long>(&*o)) out += num::integer(*i);
        else if (auto* b = std::get_if<bool>(&*o)) out += *b ? "T" : "F";
        else if (auto* s = std::get_if<std::string>(&*o)) out += *s;
    }
    return out;
}

// A reply is taken whole and strict, or the call fails and no output is written. A code that
// refuses the call is the controller's answer: outputs only where the row writes them anyway.
TEST(ReplyParsing, OnlyWholeRepliesThatReadStrictlyAreTaken)
{
    constexpr int kNotWhole = api::kErrorReplyNotWhole;
    constexpr int kBad = api::kErrorReplyBad;
    // For each reply: the count for list outputs, the code expected back, and the outputs as
    // shown() writes them.
    struct Row {
        const char* function;
        const char* reply;
        int count;
        int code;
        const char* outputs;
    } rows[] = {
        // Taken.
        {"PositionerSGammaParametersGet", "0,1.5,2,3e-3,-4,EndOfAPI", 0, 0, "1.5|2|0.003|-4"},
        {"PositionerSGammaParametersGet", "0,1.5,2,3e-3,-4,EndOfAPI\r\n", 0, 0, "1.5|2|0.003|-4"},
        {"PositionerSGammaParametersGet", "-17,1,2,3,4,EndOfAPI", 0, -17, ""},
        {"PositionerSGammaParametersGet", "-17,EndOfAPI", 0, -17, ""},
        {"PositionerErrorGet", "-5,42,EndOfAPI", 0, -5, "42"},  // written whatever the code
        {"PositionerErrorGet", "-5,EndOfAPI", 0, -5, ""},
        {"GroupStatusGet", "0,12,EndOfAPI", 0, 0, "12"},
        {"GPIODigitalGet", "0,65535,EndOfAPI", 0, 0, "65535"},
        {"ErrorStringGet", "0,Text, with comma,EndOfAPI", 0, 0, "Text"},  // a lone text ends at a comma
        {"ErrorStringGet", "0,,EndOfAPI", 0, 0, ""},
        {"GroupPositionCurrentGet", "0,1.5,-2,3,EndOfAPI", 3, 0, "1.5|-2|3"},
        {"GroupPositionCurrentGet", "0,EndOfAPI", 0, 0, ""},
        {"GPIOAnalogGet", "0,1.25,2,EndOfAPI", 2, 0, "1.25|2"},
        {"PositionerCorrectorPIPositionGet", "0,1,1,2,3,EndOfAPI", 0, 0, "T|1|2|3"},
        {"PositionerCorrectorPIPositionGet", "0,False,1,2,3,EndOfAPI", 0, 0, "F|1|2|3"},
        {"PositionerCorrectorSR1AccelerationGet", "0,True,1,2,3,4,5,6,7,EndOfAPI", 0, 0, "T|1|2|3|4|5|6|7"},
        {"PositionerTimeFlasherGet", "0,1,2,3,true,EndOfAPI", 0, 0, "1|2|3|T"},
        // Twelve doubles asked for, eleven kept: the twelfth must read too.
        {"PositionerCorrectorPIDFFAccelerationGet", "0,1,1,2,3,4,5,6,7,8,9,10,11,12,EndOfAPI", 0, 0,
         "T|1|2|3|4|5|6|7|8|9|10|11"},
        {"TCLScriptExecuteAndWait", "0,a,b,c,EndOfAPI", 0, 0, "a,b,c"},  // the whole answer
        {"TCLScriptExecuteAndWait", "0,Script says API here,EndOfAPI", 0, 0, "Script says API here"},
        {"TCLScriptExecuteAndWait", "1,invalid command name \"x\",EndOfAPI", 0, 1, "invalid command name \"x\""},
        {"TCLScriptExecuteAndWait", "-3,fail,EndOfAPI", 0, -3, ""},
        {"KillAll", "0,EndOfAPI", 0, 0, ""},
        {"KillAll", "-22,EndOfAPI", 0, -22, ""},
        // Not whole: cut by a close or a time-out.
        {"GroupPositionCurrentGet", "0,1.5,-2,3", 3, kNotWhole, ""},
        {"GroupPositionCurrentGet", "0,20,2", 3, kNotWhole, ""},
        {"GroupInitialize", "0,End", 0, kNotWhole, ""},
        {"KillAll", "0", 0, kNotWhole, ""},
        {"KillAll", "0,EndOfAPI garbage", 0, kNotWhole, ""},
        {"TCLScriptExecuteAndWait", "0,no end marker", 0, kNotWhole, ""},
        // Whole but not what the request asks for.
        {"GroupPositionCurrentGet", "0,abc,def,ghi,EndOfAPI", 3, kBad, ""},
        {"GroupPositionCurrentGet", "0,1,2,EndOfAPI", 3, kBad, ""},
        {"GroupPositionCurrentGet", "0,1,2,3,4,EndOfAPI", 3, kBad, ""},
        {"GroupPositionCurrentGet", "0,1,2,1e999,EndOfAPI", 3, kBad, ""},
        {"GroupPositionCurrentGet", "0,1,2,3x,EndOfAPI", 3, kBad, ""},
        {"GroupStatusGet", "0,12.5,EndOfAPI", 0, kBad, ""},
        {"GroupStatusGet", "0,,EndOfAPI", 0, kBad, ""},
        {"DoubleGlobalArrayGet", "0,2.5xyz,EndOfAPI", 0, kBad, ""},
        {"PositionerUserTravelLimitsGet", "0,-10,x,EndOfAPI", 0, kBad, ""},
        {"PositionerHardwareStatusGet", "0,x12,EndOfAPI", 0, kBad, ""},
        {"PositionerCorrectorPIPositionGet", "0,10,1,2,3,EndOfAPI", 0, kBad, ""},
        {"GPIOAnalogGet", "0,1.25,bad,EndOfAPI", 2, kBad, ""},
        {"GPIOAnalogGainGet", "0,4,x,EndOfAPI", 2, kBad, ""},
        {"KillAll", "0,1,EndOfAPI", 0, kBad, ""},
        {"KillAll", "abc,EndOfAPI", 0, kBad, ""},
        {"KillAll", "0 abc,EndOfAPI", 0, kBad, ""},
        {"KillAll", "99999999999,EndOfAPI", 0, kBad, ""},
        {"KillAll", "0EndOfAPI", 0, kBad, ""},
        {"KillAll", "EndOfAPI", 0, kBad, ""},
        {"KillAll", "0,EndOfAPI,1,EndOfAPI", 0, kBad, ""},
        {"TCLScriptExecuteAndWait", "1 x,half,EndOfAPI", 0, kBad, ""},
        // Nothing came.
        {"PositionerSGammaParametersGet", "", 0, api::kErrorEmptyReply, ""},
    };
    for (const Row& r : rows) {
        const api::ParsedReply p = parse(r.function, r.reply, r.count);
        EXPECT_EQ(p.code, r.code) << r.function << " " << r.reply;
        EXPECT_EQ(shown(p), r.outputs) << r.function << " " << r.reply;
        // A reply that is refused as malformed or incomplete must also carry a reason text.
        if (r.code == kBad || r.code == kNotWhole) {
            EXPECT_FALSE(p.problem.empty()) << r.reply;
        }
    }
}

// The reason says what was wrong, so the message that reports the call can show it.
TEST(ReplyParsing, ARefusedReplySaysWhy)
{
    // Field numbers count from 1, and the leading code is field 1, so "abc" is field 3.
    EXPECT_EQ(parse("GroupPositionCurrentGet", "0,1,abc,3,EndOfAPI", 3).problem,
              "field 3 \"abc\" of the reply is not a number");
    EXPECT_EQ(parse("GroupPositionCurrentGet", "0,1,2,EndOfAPI", 3).problem,
              "the reply holds 2 fields where the request asks for 3: \"0,1,2,EndOfAPI\"");
    EXPECT_EQ(parse("GroupStatusGet", "0,x,EndOfAPI").problem, "field 2 \"x\" of the reply is not an integer");
    EXPECT_EQ(parse("KillAll", "0,End").problem, "the reply does not end with EndOfAPI: \"0,End\"");
}

TEST(LocalSlots, AnswerWithoutAController)
{
    EXPECT_EQ(api::LibraryVersionGet(), "NO DLL USED");
    // Slot 3 succeeds without a connection, even with socket -1.
    EXPECT_EQ(api::Call(3, -1, std::vector<Value>{Value(1LL)}).code, 0);
    // The test expects these three slots to return -2 without any controller.
    for (int slot : {58, 59, 60}) EXPECT_EQ(api::Call(slot, 0, std::vector<Value>{}).code, -2);
    EXPECT_EQ(api::Call(1, 5, std::vector<Value>{Value(5LL), Value(1.0)}).code, -1);  // slot 5 not open
    EXPECT_EQ(link::SocketOpen("127.0.0.1", 1, 1.0), -1);  // nothing listens on port 1
    // The test expects empty reply text from SendCommand on socket 7.
    EXPECT_EQ(link::SendCommand(7, "KillAll()"), "");
}

}  // namespace
