#pragma once
// The controller API function table: 239 slots read from the checked-in data file
// (api_functions.tsv, built into the library) and one marshaller that builds every request and
// parses every reply from a row's input and output kinds.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mvx::api {

inline constexpr int kSlotCount = 239;

// Result codes of the link itself (the controller's own codes are small negative numbers).
inline constexpr int kErrorEmptyReply = -2;    // nothing came back within the time-out
inline constexpr int kErrorNoSocket = -1;      // no pooled connection was given
inline constexpr int kErrorBadInput = -1000;   // an argument would change the request; nothing sent
// A reply is taken only whole (its last field "EndOfAPI") and read strictly; anything else fails
// the call with one of these, and no output is written.
inline constexpr int kErrorReplyCut = -1002;       // the connection closed before the reply was whole
inline constexpr int kErrorReplyNotWhole = -1003;  // part of a reply at the time-out
inline constexpr int kErrorReplyBad = -1004;       // a field the request asks for does not read as its kind
inline constexpr int kErrorReplyTooLong = -1005;   // kMaxReplyBytes passed without the end
inline constexpr int kErrorNotSent = -1006;        // the request could not go out: no connection
inline constexpr int kErrorNoAnswer = -1007;       // a long call was given up: the controller stopped answering

// No connection or no usable reply: whether the controller acted on the request is not known.
bool IsLinkFailure(int code);
// The program's own text for one of its codes above (empty for the controller's codes).
std::string LinkErrorText(int code);

enum class InKind {
    Name, Text, Int, Unsigned, Bool, Char, F13, F6, F4, E13, G,
    LocalDouble, Count, CountSent, IntNotSent, Names, GatheringTypes
};
enum class OutKind {
    Text, ScriptAnswer, StrictDouble, LenientDouble, LenientInt, StrictInt, LocalInt,
    BoolNoZero, BoolRue, BoolOneOrRue
};

struct ApiInput {
    InKind kind;
    int repeat = 1;      // fixed number of values
    int perCount = 0;    // 1: a list of n values, 2: a list of 2n values (one vector argument)
};

struct ApiOutput {
    OutKind kind;
    int repeat = 1;
    int perCount = 0;
    bool validOnly = false;  // stored only when the field is a valid number
};

struct ApiFunction {
    int slot = -1;
    std::string name;
    std::vector<ApiInput> inputs;
    std::string trailer;
    std::vector<ApiOutput> outputs;
    bool used = false;
    bool local = false;          // answered without the controller
    bool outputsFirst = false;   // outputs written whatever the code
    bool scan = false;           // outputs read number by number after the first comma
    bool scriptAnswer = false;   // outputs also for code 1
    bool spacedLast = false;     // ", " before the last input
};

// One argument or one output value.
//   Name/Text/Names/GatheringTypes/Char: std::string; Int/Unsigned/Count/CountSent/IntNotSent:
//   long long; Bool: bool; doubles: double; lists: std::vector<double> or std::vector<long long>.
using Value = std::variant<std::monostate, long long, double, std::string, bool, std::vector<double>,
                           std::vector<long long>>;

// Fills the table once; later calls change nothing.
void InstallSocketApi();
bool ApiInstalled();

// All 239 rows, by slot.
const std::vector<ApiFunction>& FunctionTable();
const ApiFunction& Function(int slot);
const ApiFunction* FindFunction(std::string_view name);

struct BuiltRequest {
    std::string text;  // without the line end
    int error = 0;     // kErrorBadInput when an argument is refused
    std::string why;   // what was refused
};
BuiltRequest BuildRequest(const ApiFunction& f, std::span<const Value> args);

// Outputs in placeholder order, lists expanded to one value each; nullopt = left unchanged.
struct ParsedReply {
    int code = kErrorEmptyReply;
    std::vector<std::optional<Value>> outputs;
    std::string problem;  // why the reply was not taken (kErrorReplyNotWhole, kErrorReplyBad)
};
// The kinds of the fields a request asks for, one per placeholder ("char *", "double *", ...).
enum class FieldKind { Text, Double, Integer, Bool };
std::vector<FieldKind> ReplyFieldKinds(const ApiFunction& f, int count);
// Reads one whole reply: `code,field,...,EndOfAPI` (line ends and blanks after it allowed).
// Refused (kErrorReplyNotWhole) without the closing field; refused (kErrorReplyBad) when the
// code is not an integer or, for a code whose outputs are taken, when there are not exactly the
// fields the request asks for (a text may hold commas where it is the only field) or one of
// them does not read strictly as its kind: numbers by the strict parser and finite, booleans
// 0, 1, True or False. `count` is the list length n of the call (0 when the function has no list).
ParsedReply ParseReply(const ApiFunction& f, std::string_view reply, int count);

// Number of values a list input or output holds for the given args (the count argument).
int ListCount(const ApiFunction& f, std::span<const Value> args);

struct CallResult {
    int code = kErrorEmptyReply;
    std::vector<std::optional<Value>> outputs;
    std::string problem;  // what was wrong with the request or the reply, when code says so
    std::string reply;
};
// Calls a slot on a pooled connection: builds, sends, parses. Local slots answer at once.
CallResult Call(int slot, int socket, std::span<const Value> args);
CallResult Call(std::string_view name, int socket, std::span<const Value> args);

// The raw table text built into the library.
std::string_view EmbeddedTableText();

}  // namespace mvx::api
